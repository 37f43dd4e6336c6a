// The default book model and its textures as committed: the groups the
// renderer draws, laid out as it scales and moves them, and pictures that
// load; and the script that makes them still makes the same model.
#include "cover3d/tests/glm_checks.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"
#include "windowing/boxes/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

using namespace glm_test;

// Checks the committed model and its pictures as data, with nothing drawn. The cover_model fixture
// reads the model anew for each test, demands that the reader prints nothing, and files the groups
// under their names; the tests then turn groups into boxes and compare coordinates. The picture
// tests do without the fixture and load the files by path. The last one runs the generator through
// the shell into a temporary folder and compares the result with the committed files.
const fs::path committed = fs::path(test_paths::source_dir()) / "resources" / "res";

// Starts inside out, so the first point added sets both ends. A box that got no points keeps lo
// above hi, as happens for the empty default group.
struct box3 {
    float lo[3] = {1e9f, 1e9f, 1e9f};
    float hi[3] = {-1e9f, -1e9f, -1e9f};
    void add(const float* v) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
};

// Indices count from 1 and slot 0 is no vertex, so vertex 1 begins at float 3. The pointer goes
// into the model's own array and lasts no longer than the model.
const float* vertex(const glm_model* m, int index) {
    return &m->vertices[3 * std::size_t(index)];
}

box3 bounds_of(const glm_model* m, const glm_group* g) {
    box3 b;
    for (unsigned i = 0; i < g->numtriangles; ++i)
        for (int k : m->triangles[g->triangles[i]].vindices)
            b.add(vertex(m, k));
    return b;
}

struct cover_model : ::testing::Test {
    void SetUp() override {
        console lines;
        model = read_model(committed / "book_cover.obj", &lines);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // model without a null check.
        ASSERT_NE(model, nullptr) << lines.out << lines.err;
        EXPECT_EQ(lines.out + lines.err, "");
        // The map borrows these pointers from the model's list, and a repeated name would keep
        // only its last group.
        for (const glm_group* g = model->groups; g; g = g->next)
            groups[g->name] = g;
    }
    box3 part(const std::string& name) {
        EXPECT_EQ(groups.count(name), 1u) << name;
        // A missing name gives an empty box, since operator[] would insert a null group for
        // bounds_of to follow.
        return groups.count(name) ? bounds_of(model.get(), groups[name]) : box3();
    }

    glm_model_ptr model;
    std::map<std::string, const glm_group*> groups;
};

TEST_F(cover_model, has_the_seven_parts_and_an_empty_default) {
    expect_sound(model.get());
    std::set<std::string> names;
    for (const auto& [name, g] : groups)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"book_binding_face", "book_binding_back",
                                            "book_binding", "book_side", "face_cover", "back_cover",
                                            "binding_cover", "default"}));
    EXPECT_EQ(groups["default"]->numtriangles, 0u);
    EXPECT_EQ(model->mtllibname, "");
    for (const auto& [name, g] : groups) {
        SCOPED_TRACE(name);
        if (name != "default") {
            EXPECT_GT(g->numtriangles, 0u);
        }
        // A vertex batch of 16-bit indices takes at most 65,536 corners.
        EXPECT_LE(3 * g->numtriangles, 65536u);
    }
}

TEST_F(cover_model, every_corner_has_a_normal_and_texture_coordinates_in_the_picture) {
    for (const glm_triangle& t : model->triangles)
        for (int i = 0; i < 3; ++i) {
            ASSERT_GT(t.nindices[i], 0);
            // expect_sound accepts 0 here, this test does not. Being fatal, the check also keeps
            // slot 0 from being read as a coordinate.
            ASSERT_GT(t.tindices[i], 0);
            for (int a = 0; a < 2; ++a) {
                // Two floats an entry, counted from 1: entry 1 lies at floats 2 and 3.
                const float uv = model->texcoords[2 * std::size_t(t.tindices[i]) + a];
                EXPECT_GE(uv, 0.0f);
                EXPECT_LE(uv, 1.0f);
            }
        }
}

// Each triangle passes two sign checks: its corner order must agree with its stored normal, and
// that normal must lead away from a point inside. Together they tie the corner order to the
// outside.
TEST_F(cover_model, faces_turn_counter_clockwise_seen_from_outside) {
    for (const auto& [name, g] : groups) {
        SCOPED_TRACE(name);
        const box3 b = bounds_of(model.get(), g);
        for (unsigned i = 0; i < g->numtriangles; ++i) {
            const glm_triangle& t = model->triangles[g->triangles[i]];
            const float* p[3] = {vertex(model.get(), t.vindices[0]),
                                 vertex(model.get(), t.vindices[1]),
                                 vertex(model.get(), t.vindices[2])};
            float e1[3], e2[3], centroid[3], inside[3];
            for (int a = 0; a < 3; ++a) {
                e1[a] = p[1][a] - p[0][a];
                e2[a] = p[2][a] - p[0][a];
                centroid[a] = (p[0][a] + p[1][a] + p[2][a]) / 3;
                // A part's middle, or the book's for a flat overlay.
                const bool flat = b.hi[a] - b.lo[a] < 1e-6f;
                // On its flat axis a part's centroid and middle coincide, which would leave
                // `outward` at 0 for a normal along that axis. The origin serves instead, as the
                // layout test holds it strictly inside the book's bounds.
                inside[a] = flat ? 0.0f : (b.lo[a] + b.hi[a]) / 2;
            }
            // The cross product e1 x e2: edges (1,0,0) and (0,1,0) give (0,0,1), towards a viewer
            // who sees the corners run counter-clockwise.
            const float turn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                   e1[0] * e2[1] - e1[1] * e2[0]};
            const float* n = &model->normals[3 * std::size_t(t.nindices[0])];
            float along = 0, outward = 0;
            for (int a = 0; a < 3; ++a) {
                along += turn[a] * n[a];
                outward += (centroid[a] - inside[a]) * n[a];
            }
            EXPECT_GT(along, 0.0f) << "triangle " << g->triangles[i];
            EXPECT_GT(outward, 0.0f) << "triangle " << g->triangles[i];
        }
    }
}

TEST_F(cover_model, is_laid_out_as_the_renderer_scales_and_moves_it) {
    box3 all;
    for (unsigned i = 1; i <= model->numvertices; ++i)
        all.add(vertex(model.get(), int(i)));
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        EXPECT_LT(all.lo[a], 0.0f);
        EXPECT_GT(all.hi[a], 0.0f);
    }
    EXPECT_FLOAT_EQ(all.lo[1], -all.hi[1]);

    // The front lies towards +z, the back towards -z and the spine towards -x.
    const box3 pages = part("book_side"), spine = part("book_binding");
    const box3 front = part("book_binding_face"), back = part("book_binding_back");
    const box3 face = part("face_cover"), back_cover = part("back_cover");
    const box3 spine_cover = part("binding_cover");
    // Scaled along z about the origin: centred there, and of some depth.
    for (const box3* b : {&pages, &spine, &spine_cover}) {
        // Scaling by 2 turns -1..1 into -2..2, still centred, while 1..3 would become 2..6 and
        // drift off.
        EXPECT_FLOAT_EQ(b->lo[2], -b->hi[2]);
        EXPECT_GT(b->hi[2] - b->lo[2], 0.0f);
    }
    // The boards lie on the page block, the spine spans both boards.
    EXPECT_FLOAT_EQ(front.lo[2], pages.hi[2]);
    EXPECT_FLOAT_EQ(back.hi[2], pages.lo[2]);
    EXPECT_FLOAT_EQ(spine.hi[2], front.hi[2]);
    EXPECT_FLOAT_EQ(spine.lo[2], back.lo[2]);
    EXPECT_LT(spine.lo[0], pages.lo[0] + 1e-6f);
    // Each overlay just outside what it covers.
    EXPECT_GT(face.lo[2], front.hi[2]);
    EXPECT_LT(back_cover.hi[2], back.lo[2]);
    EXPECT_LT(spine_cover.hi[0], spine.lo[0]);
    EXPECT_FLOAT_EQ(face.lo[1], front.lo[1]);
    EXPECT_FLOAT_EQ(face.hi[0], front.hi[0]);
}

TEST(cover_textures, load_as_pictures_of_at_most_512_pixels_a_side) {
    for (const char* name : {"tex_front.jpg", "tex_side.jpg", "tex_binding.jpg"}) {
        SCOPED_TRACE(name);
        const std::string bytes = test_fixtures::read_file(committed / name);
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 3), "\xff\xd8\xff"); // JPEG
        const auto picture = pui::load_image((committed / name).string());
        EXPECT_GT(picture->width(), 0u);
        EXPECT_GT(picture->height(), 0u);
        EXPECT_LE(picture->width(), 512u);
        EXPECT_LE(picture->height(), 512u);
    }
}

TEST(cover_textures, the_script_still_makes_the_committed_model) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_cover_model_");
    // The quotes keep paths with spaces whole, and && makes a failed cd fail the command too.
    const std::string command =
        "cd '" + test_paths::source_dir() + "' && tools/make-cover-model '" + dir.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test_fixtures::read_file(dir / "book_cover.obj"),
              test_fixtures::read_file(committed / "book_cover.obj"));
    for (const char* name : {"tex_front.jpg", "tex_side.jpg", "tex_binding.jpg"}) {
        const auto made = pui::load_image((dir / name).string());
        const auto kept = pui::load_image((committed / name).string());
        // Sizes only, unlike the model's byte comparison: another JPEG encoder may give other
        // bytes for the same picture.
        EXPECT_EQ(made->width(), kept->width()) << name;
        EXPECT_EQ(made->height(), kept->height()) << name;
    }
    fs::remove_all(dir);
}

} // namespace
