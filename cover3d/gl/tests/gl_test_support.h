// What the GL tests share: an OpenGL context made without a display (EGL,
// Mesa's software rasterizer) for each test, the process log sent to a file
// of the test's own, small OBJ files written on the spot, and read-back
// helpers.
#pragma once

#include "core/log/log.h"
#include "platform/gl/gl_context.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace gl_test {

namespace fs = std::filesystem;

struct gl_fixture : ::testing::Test {
    test_fixtures::scoped_env no_display{"DISPLAY", nullptr};
    test_fixtures::scoped_env no_fault{"QUARLO_GL_FAULT", nullptr};
    fs::path work = test_fixtures::fresh_test_folder("quarlo_gl_");
    std::unique_ptr<platform::gl::context> context;

    void SetUp() override {
        init_logging((work / "log.txt").string());
        context = std::make_unique<platform::gl::context>();
    }
    void TearDown() override {
        context.reset();
        shutdown_logging();
        fs::remove_all(work);
    }

    // What the log holds so far.
    std::string log_text() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(work / "log.txt");
        init_logging((work / "log.txt").string());
        return text;
    }

    // Writes `text` as the file `name` in the test's folder.
    fs::path write_file(const std::string& name, const std::string& text) {
        const fs::path path = work / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// An OBJ of one square (two triangles) in the group `group`, facing +z,
// with normals and texture coordinates.
inline std::string square_obj(const std::string& group, float half = 1.0f) {
    const std::string h = std::to_string(half);
    return "g " + group + "\nv -" + h + " -" + h + " 0\nv " + h + " -" + h + " 0\nv " + h + " " +
           h + " 0\nv -" + h + " " + h +
           " 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
}

// The pixel at (x, y), y counted from the bottom row, of a bottom-up RGBA
// read-back.
inline std::vector<int> pixel_at(const std::vector<std::uint8_t>& rgba, unsigned width, unsigned x,
                                 unsigned y) {
    const std::size_t at = (std::size_t(y) * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

} // namespace gl_test
