// cover_bench: the default 3D book with moby-dick's cover picture on its
// front, rendered off-screen at a size from the command line (default
// 1024 x 768), as the book cover frame shows it.
//
//   cover_bench [width height]
//
// Prints the time to make the OpenGL context, the first render through the
// UI proxy (model, textures, draw, read-back, with Mesa's shader cache off),
// and the medians of 50 renders of a turned book through the mapper
// (loader and renderer only) and through the UI proxy (which also loads
// the pictures again and makes the image). Last line:
// context_ms=… first_ms=… frame_ms=… proxy_frame_ms=…
#include "core/zip/fzip.h"
#include "cover3d/gl/tests/default_book_scene.h"
#include "cover3d/matrix44.h"
#include "cover3d/register_cover3d.h"
#include "platform/gl/gl_context.h"
#include "windowing/scene/mapper.h"
#include "windowing/uiproxy/uiproxy.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Copies the entry `name` of the archive into `out`.
void extract(const std::string& archive_path, const std::string& name, const fs::path& out) {
    tb::fzip archive(archive_path);
    tb::fzip::file entry(archive, name);
    std::ofstream file(out, std::ios::binary);
    char block[65536];
    for (;;) {
        const zip_int64_t read = zip_fread(entry.handle, block, sizeof block);
        if (read < 0)
            entry.throw_read_error();
        if (read == 0)
            break;
        file.write(block, read);
    }
}

// A turn of `angle` radians about y and a fixed tilt, as the view writes it.
std::string rotation_text(float angle) {
    const grap::matrix44 m = grap::multiply(grap::rotation_matrix(-0.35f, 1, 0, 0),
                                            grap::rotation_matrix(angle, 0, 1, 0));
    std::ostringstream text;
    for (float value : m)
        text << value << " ";
    return text.str();
}

grap::scene book_scene(const fs::path& res, const fs::path& cover) {
    grap::scene s = gl_test::default_book_scene(res, rotation_text(-0.55f));
    s.textures["tex_face_cover"].source = cover.string();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    unsigned width = 1024, height = 768;
    if (argc == 3) {
        width = unsigned(std::strtoul(argv[1], nullptr, 10));
        height = unsigned(std::strtoul(argv[2], nullptr, 10));
    }
    if (width == 0 || height == 0 || argc == 2 || argc > 3) {
        std::fprintf(stderr, "usage: cover_bench [width height]\n");
        return 2;
    }
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    const fs::path work = fs::temp_directory_path() / ("cover_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path cover = work / "cover.jpg";
    extract(std::string(QUARLO_TESTDATA_DIR) + "/epub/moby-dick.epub",
            "OPS/images/9780316000000.jpg", cover);
    const fs::path res = fs::path(QUARLO_SOURCE_DIR) / "resources" / "res";
    const grap::scene scene = book_scene(res, cover);

    auto start = clock_type::now();
    auto context = std::make_unique<platform::gl::context>();
    const double context_ms = ms_since(start);
    vqm::register_cover3d();

    int failures = 0;
    double first_ms = 0, frame_ms = 0, proxy_frame_ms = 0;
    {
        bat::uiproxy proxy;
        start = clock_type::now();
        failures += proxy.render_scene("book", scene, width, height) ? 0 : 1;
        first_ms = ms_since(start);

        // The mapper alone: a new rotation loaded, drawn and read back.
        auto loaded = std::make_shared<grap::scene>(scene);
        proxy.load_textures(loaded);
        auto loader = grap::scene_loader::create(loaded);
        auto mapper = grap::mapper::make(width, height);
        std::vector<double> frames;
        for (int i = 0; i < 50; ++i) {
            auto turned = std::make_shared<grap::scene>(scene);
            turned->params["rotation"] = grap::scene::entry(rotation_text(-0.55f + 0.01f * i));
            start = clock_type::now();
            loader->load(turned);
            bool drawn = false;
            mapper->map(*loader, [&drawn](const std::vector<std::uint8_t>&, unsigned, unsigned) {
                drawn = true;
            });
            frames.push_back(ms_since(start));
            failures += drawn ? 0 : 1;
        }
        frame_ms = median(frames);

        // Through the UI proxy, which loads the pictures of a changed scene
        // again and makes the image.
        frames.clear();
        for (int i = 0; i < 50; ++i) {
            grap::scene turned = scene;
            turned.params["rotation"] =
                grap::scene::entry(rotation_text(-0.55f - 0.01f * float(i + 1)));
            start = clock_type::now();
            failures += proxy.render_scene("book", turned, width, height) ? 0 : 1;
            frames.push_back(ms_since(start));
        }
        proxy_frame_ms = median(frames);
        proxy.scenes.clear();
    }
    context.reset();
    fs::remove_all(work);

    std::printf("size %ux%u, failed renders %d\n", width, height, failures);
    std::printf("context_ms=%.1f first_ms=%.1f frame_ms=%.1f proxy_frame_ms=%.1f\n", context_ms,
                first_ms, frame_ms, proxy_frame_ms);
    return failures ? 1 : 0;
}
