// The model reader on small files: faces and their corner forms, groups,
// materials, failures with their lines, fitting and measuring.
#include "cover3d/tests/glm_checks.h"

#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace glm_test;

// Feeds short OBJ texts, the fixture "materials.obj" and a path that does not exist to the model
// reader, then compares the models and the console text with fixed values. The main test walks a
// table: each row's input goes through `read_model`, which fills a `console`, and the row's check
// gets both the model and those lines. A model that was read then passes through `expect_sound` as
// well. Vertex, texture and normal indices count from 1 as in the OBJ format, while the triangle
// lists of groups count from 0.
const fs::path fixtures = fs::path(test_paths::source_dir()) / "cover3d" / "tests" / "fixtures";
// These are vertices 1 to 3 of the rows that use them, so the next `v` line a row appends becomes
// vertex 4.
const std::string triangle_vertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

std::vector<int> vertex_indices(const glm_triangle& t) {
    return {t.vindices[0], t.vindices[1], t.vindices[2]};
}

std::vector<std::string> group_names(const glm_model* m) {
    std::vector<std::string> out;
    // Following `next` from the head keeps the list's own order, so the checks compare the order
    // of the groups as well as their names.
    for (const glm_group* g = m->groups; g; g = g->next)
        out.push_back(g->name);
    return out;
}

const glm_group* group(glm_model* m, const std::string& name) {
    return _glmLookupGroup(m, name);
}

// One row of the table. The input is chosen by `relative` first, then by an empty `obj`, and only
// then is the text itself written out, so a relative row's `obj` is not looked at.
struct reader_case {
    const char* name;
    std::string obj; // the file's text; empty: the fixture "materials.obj"
    // Read as "materials.obj" from the fixtures' folder as the current one.
    bool relative;
    // Gets a null model when the read failed, which the failure rows expect. An ASSERT in here
    // leaves only this function, so the rows after it still run.
    std::function<void(glm_model*, const console&)> check;
};

const std::vector<reader_case>& reader_cases() {
    static const std::vector<reader_case> cases = {
        {"a square face is a fan of two triangles", triangle_vertices + "v 0 1 0\nf 1 2 3 4\n",
         false,
         [](glm_model* m, const console&) {
             ASSERT_EQ(m->numtriangles, 2u);
             // Each triangle of the fan starts at the face's first corner: 1 2 3 4 gives (1, 2, 3)
             // and then (1, 3, 4).
             EXPECT_EQ(vertex_indices(m->triangles[0]), (std::vector<int>{1, 2, 3}));
             EXPECT_EQ(vertex_indices(m->triangles[1]), (std::vector<int>{1, 3, 4}));
         }},
        {"a pentagon with v/t/n corners fans every kind of index",
         triangle_vertices + "v 0 1 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0 2\n" +
             "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n" +
             "f 1/5/1 2/4/2 3/3/3 4/2/4 5/1/5\n",
         false,
         [](glm_model* m, const console&) {
             ASSERT_EQ(m->numtriangles, 3u);
             // Five corners fan into (1, 2, 3), (1, 3, 4) and (1, 4, 5). The last one uses corners
             // 1/5/1, 4/2/4 and 5/1/5, hence texture indices 5, 2, 1. Texture numbers run against
             // the vertex numbers here so that mixing up the two would show.
             const glm_triangle& last = m->triangles[2];
             EXPECT_EQ(vertex_indices(last), (std::vector<int>{1, 4, 5}));
             EXPECT_EQ((std::vector<int>{last.tindices[0], last.tindices[1], last.tindices[2]}),
                       (std::vector<int>{5, 2, 1}));
             EXPECT_EQ((std::vector<int>{last.nindices[0], last.nindices[1], last.nindices[2]}),
                       (std::vector<int>{1, 4, 5}));
         }},
        {"1//4 corners give vertex and normal indices, no texture ones",
         triangle_vertices + "vn 1 0 0\nvn 1 0 0\nvn 1 0 0\nvn 0 1 0\nvn 0 1 0\nvn 0 1 0\n" +
             "f 1//4 2//5 3//6\n",
         false,
         [](glm_model* m, const console&) {
             ASSERT_EQ(m->numtriangles, 1u);
             const glm_triangle& t = m->triangles[0];
             EXPECT_EQ(vertex_indices(t), (std::vector<int>{1, 2, 3}));
             EXPECT_EQ((std::vector<int>{t.nindices[0], t.nindices[1], t.nindices[2]}),
                       (std::vector<int>{4, 5, 6}));
             // A corner without a texture part keeps index 0, which cannot be confused with a real
             // coordinate because those start at 1.
             EXPECT_EQ((std::vector<int>{t.tindices[0], t.tindices[1], t.tindices[2]}),
                       (std::vector<int>{0, 0, 0}));
             // Normals take three floats each and slot 0 is not a normal from the file, so normal
             // 4 starts at 12 and its y is at 13. Normals 1 to 3 point along x and would give 0
             // here.
             EXPECT_FLOAT_EQ(m->normals[3 * 4 + 1], 1.0f);
         }},
        {"without g lines every triangle is in default", triangle_vertices + "f 1 2 3\nf 3 2 1\n",
         false,
         [](glm_model* m, const console&) {
             EXPECT_EQ(group_names(m), (std::vector<std::string>{"default"}));
             EXPECT_EQ(m->groups->numtriangles, 2u);
         }},
        {"faces before the first g line go to default; the list is newest first",
         triangle_vertices +
             "f 1 2 3\ng first second\nf 1 2 3\ng other\nf 1 2 3\ng first\nf 3 2 1\n",
         false,
         [](glm_model* m, const console&) {
             // `g first second` opens a group under its first name only, and the later `g first`
             // returns to that group instead of adding another, so three groups remain.
             EXPECT_EQ(group_names(m), (std::vector<std::string>{"other", "first", "default"}));
             EXPECT_EQ(m->numgroups, 3u);
             const glm_group* first = group(m, "first");
             ASSERT_NE(first, nullptr);
             // Triangles are numbered in file order: 0 goes to default, 1 to first, 2 to other,
             // and the return to first adds 3.
             EXPECT_EQ(std::vector<unsigned>(first->triangles.begin(), first->triangles.end()),
                       (std::vector<unsigned>{1, 3}));
             EXPECT_EQ(group(m, "default")->triangles, (std::vector<unsigned>{0}));
         }},
        {"numbers after a vertex are read, and a vertex's missing ones are 0",
         "v 1 2 3 4\nv 5 6\nv 7 8 9\nvt 0.5 0.25\nf 1/1 2/1 3/1\n", false,
         [](glm_model* m, const console&) {
             ASSERT_EQ(m->numvertices, 3u);
             // Starting at 3 skips slot 0. The extra 4 of the first line must not slide into the
             // next vertex, and `v 5 6` gets z = 0.
             EXPECT_EQ(std::vector<float>(m->vertices.begin() + 3, m->vertices.end()),
                       (std::vector<float>{1, 2, 3, 5, 6, 0, 7, 8, 9}));
             // Texture coordinates take two floats each, so number 1 sits at 2 and 3, again after
             // an unused slot 0.
             EXPECT_FLOAT_EQ(m->texcoords[2], 0.5f);
             EXPECT_FLOAT_EQ(m->texcoords[3], 0.25f);
         }},
        {"materials: the library's colours, Ns 500 gives 64, an unknown name gives default", "",
         false,
         [](glm_model* m, const console& lines) {
             EXPECT_EQ(m->mtllibname, "materials.mtl");
             ASSERT_EQ(m->nummaterials, 3u);
             // Index 0 is the default material, ahead of the two from the library, which is why a
             // group can fall back to 0.
             const _GLMmaterial& d = m->materials[0];
             const _GLMmaterial& red = m->materials[1];
             const _GLMmaterial& plain = m->materials[2];
             EXPECT_EQ(d.name, "default");
             EXPECT_EQ(std::vector<float>(d.diffuse, d.diffuse + 4),
                       (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
             EXPECT_EQ(red.name, "red");
             EXPECT_EQ(std::vector<float>(red.diffuse, red.diffuse + 4),
                       (std::vector<float>{1, 0, 0, 1}));
             EXPECT_EQ(std::vector<float>(red.ambient, red.ambient + 4),
                       (std::vector<float>{0.1f, 0.2f, 0.3f, 1}));
             EXPECT_EQ(std::vector<float>(red.specular, red.specular + 4),
                       (std::vector<float>{0.4f, 0.5f, 0.6f, 1}));
             EXPECT_FLOAT_EQ(red.shininess, 64.0f);
             EXPECT_EQ(plain.name, "plain");
             EXPECT_EQ(std::vector<float>(plain.diffuse, plain.diffuse + 4),
                       (std::vector<float>{0.8f, 0.8f, 0.8f, 1}));
             EXPECT_FLOAT_EQ(plain.shininess, 0.0f);
             EXPECT_EQ(group(m, "red_part")->material, 1u);
             // An unknown material name does not fail the read: the group gets material 0 and one
             // line is printed.
             EXPECT_EQ(group(m, "lost_part")->material, 0u);
             EXPECT_EQ(lines.out, "_glmFindMaterial():  can't find material \"missing\".\n");
         }},
        {"a path without a slash finds its library in the current folder", "", true,
         [](glm_model* m, const console& lines) {
             EXPECT_EQ(m->pathname, "materials.obj");
             EXPECT_EQ(m->nummaterials, 3u);
             // A library that cannot be opened is reported in `err`, so an empty `err` shows that
             // it was found.
             EXPECT_EQ(lines.err, "");
         }},
        {"a vp line fails the read", triangle_vertices + "vp 0.5 0.5\nf 1 2 3\n", false,
         [](glm_model* m, const console& lines) {
             EXPECT_EQ(m, nullptr);
             EXPECT_EQ(lines.out, "_glmFirstPass(): Unknown token \"vp\".\n");
         }},
        {"a missing library fails the read",
         "mtllib nowhere.mtl\n" + triangle_vertices + "f 1 2 3\n", false,
         [](glm_model* m, const console& lines) {
             EXPECT_EQ(m, nullptr);
             // The message is matched in two pieces because the folder between them is a temporary
             // one whose path varies.
             EXPECT_NE(lines.err.find("_glmReadMTL() failed: can't open material file \""),
                       std::string::npos);
             EXPECT_NE(lines.err.find("nowhere.mtl\".\n"), std::string::npos);
         }},
        {"fitting: x from -2 to 6 has extent 8, scale 0.25, and runs from -1 to 1",
         "v -2 -1 -1\nv 6 1 1\nv 0 0 0\nf 1 2 3\n", false,
         [](glm_model* m, const console&) {
             EXPECT_EQ(glmExtents(m), (std::array<float, 3>{8, 2, 2}));
             // The largest extent becomes 2, so the scale is 2 / 8 = 0.25. The centre of x is (-2
             // + 6) / 2 = 2, and the third vertex's x goes from 0 to (0 - 2) * 0.25 = -0.5.
             EXPECT_FLOAT_EQ(glmFitToUnit(m), 0.25f);
             EXPECT_FLOAT_EQ(m->vertices[3], -1.0f);
             EXPECT_FLOAT_EQ(m->vertices[6], 1.0f);
             EXPECT_FLOAT_EQ(m->vertices[9], -0.5f);
             EXPECT_FLOAT_EQ(m->vertices[4], -0.25f);
             EXPECT_EQ(glmExtents(m), (std::array<float, 3>{2, 0.5f, 0.5f}));
         }},
        {"a model without vertices measures 0 and is not fitted", "# nothing\n", false,
         [](glm_model* m, const console&) {
             // The text is a comment line because an empty text would select the fixture instead.
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(glmExtents(m), (std::array<float, 3>{0, 0, 0}));
             // With an extent of 0 there is nothing to divide 2 by, so the scale reported is 1.
             EXPECT_FLOAT_EQ(glmFitToUnit(m), 1.0f);
             EXPECT_EQ(group_names(m), (std::vector<std::string>{"default"}));
             // Without a library, the one material every group starts with.
             EXPECT_EQ(m->nummaterials, 1u);
         }},
    };
    return cases;
}

// Changes the current folder for one scope. `was` is initialised before the constructor's body
// moves away, so it holds the folder to return to. The current folder is shared by the whole
// process, so the guard should live no longer than the read that needs it.
struct cwd_guard {
    explicit cwd_guard(const fs::path& to) : was(fs::current_path()) { fs::current_path(to); }
    ~cwd_guard() { fs::current_path(was); }
    fs::path was;
};

TEST(glm_reader, edge_cases) {
    // One folder serves all the rows with text; each of them writes its own `model.obj` there just
    // before reading it.
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_glm_");
    for (const reader_case& c : reader_cases()) {
        SCOPED_TRACE(c.name);
        console lines;
        glm_model_ptr model;
        if (c.relative) {
            // The guard ends with this block, so the row's check already runs in the former
            // folder.
            cwd_guard in(fixtures);
            model = read_model("materials.obj", &lines);
        } else if (c.obj.empty()) {
            model = read_model(fixtures / "materials.obj", &lines);
        } else {
            model = read_model(write_file(dir / "model.obj", c.obj), &lines);
        }
        c.check(model.get(), lines);
        // The rows that expect a failed read leave no model to examine.
        if (model)
            expect_sound(model.get());
    }
    fs::remove_all(dir);
}

TEST(glm_reader, a_missing_file_is_told_on_the_standard_error) {
    console lines;
    EXPECT_EQ(read_model("/nonexistent/quarlo/book.obj", &lines), nullptr);
    EXPECT_EQ(lines.err,
              "glmReadOBJ() failed: can't open data file \"/nonexistent/quarlo/book.obj\".\n");
}

TEST(glm_reader, the_directory_of_a_path_keeps_its_last_slash) {
    // Only a forward slash ends a directory, so "a\\b.obj" has none, and "a/" is a directory in
    // full.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b/c.obj", "a/b/"}, {"/c.obj", "/"}, {"c.obj", ""}, {"a\\b.obj", ""}, {"a/", "a/"}};
    for (const auto& [path, directory] : cases)
        EXPECT_EQ(_glmDirectory(path), directory) << path;
}

} // namespace
