// Helpers of the model reader's tests: files written on the spot, the
// reader's console lines, and what every model the reader returns must hold.
#pragma once

#include "cover3d/glm_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace glm_test {

namespace fs = std::filesystem;

inline fs::path write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// What a read wrote to the standard output and the standard error.
struct console {
    std::string out;
    std::string err;
};

// Reads `path`, catching the reader's lines.
inline glm_model_ptr read_model(const fs::path& path, console* lines = nullptr) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    glm_model_ptr model(glmReadOBJ(path.string()));
    console c{::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
    if (lines)
        *lines = c;
    return model;
}

// Every index within its array, every group's triangles counted once, the
// list ending with "default"; then it can be fitted and measured.
inline void expect_sound(glm_model* m) {
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->vertices.size(), 3 * (std::size_t(m->numvertices) + 1));
    ASSERT_EQ(m->normals.size(), m->numnormals ? 3 * (std::size_t(m->numnormals) + 1) : 0u);
    ASSERT_EQ(m->texcoords.size(), m->numtexcoords ? 2 * (std::size_t(m->numtexcoords) + 1) : 0u);
    ASSERT_EQ(m->triangles.size(), m->numtriangles);
    ASSERT_EQ(m->materials.size(), m->nummaterials);
    ASSERT_GE(m->nummaterials, 1u);
    ASSERT_EQ(m->materials[0].name, "default");
    for (const glm_triangle& t : m->triangles)
        for (int i = 0; i < 3; ++i) {
            ASSERT_GE(t.vindices[i], 1);
            ASSERT_LE(unsigned(t.vindices[i]), m->numvertices);
            ASSERT_LE(unsigned(t.nindices[i]), m->numnormals);
            ASSERT_LE(unsigned(t.tindices[i]), m->numtexcoords);
            ASSERT_GE(t.nindices[i], 0);
            ASSERT_GE(t.tindices[i], 0);
        }
    unsigned groups = 0, triangles = 0;
    const glm_group* last = nullptr;
    for (const glm_group* g = m->groups; g; g = g->next, ++groups) {
        ASSERT_LE(g->numtriangles, g->triangles.size());
        for (unsigned i = 0; i < g->numtriangles; ++i)
            ASSERT_LT(g->triangles[i], m->numtriangles);
        ASSERT_LT(g->material, m->nummaterials);
        triangles += g->numtriangles;
        last = g;
    }
    ASSERT_EQ(groups, m->numgroups);
    ASSERT_EQ(triangles, m->numtriangles);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->name, "default");
    glmFitToUnit(m);
    glmExtents(m);
}

} // namespace glm_test
