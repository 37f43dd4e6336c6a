// The scene loader: what a new description rebuilds and what it keeps, how
// params are read, and the models and textures it refuses.
#include "cover3d/gl/gl_scene_loader.h"
#include "cover3d/gl/tests/gl_test_support.h"

#include "tests/fixtures/error_of.h"

#include <functional>
#include <sstream>

namespace {

using test_fixtures::error_of;

// Helpers that turn the outcome of a load into one text, so that a table row can state all it
// expects in a single string.
struct scene_loader_test : gl_test::gl_fixture {
    gl_test::fs::path square = write_file("square.obj", gl_test::square_obj("book_side"));

    // A scene of the square model, one 2 x 2 texture with pixels, and the
    // given params.
    std::shared_ptr<grap::scene> make_scene(const std::map<std::string, std::string>& params) {
        // Each call builds a new scene with a pixel buffer of its own, so two scenes made from
        // equal params share no objects. What a reload keeps is kept because the descriptions
        // agree, not because the pointers do.
        auto s = std::make_shared<grap::scene>();
        s->name = "book_cover";
        s->objects["model"] = grap::scene::entry("obj", square.string());
        auto& texture = s->textures["tex_side"];
        texture.source = "side.jpg";
        texture.pixels = std::make_shared<std::vector<std::uint8_t>>(2 * 2 * 4, 128);
        texture.width = texture.height = 2;
        for (const auto& [key, text] : params)
            s->params[key] = grap::scene::entry(text);
        return s;
    }

    static grap::gl_scene_loader& own(std::unique_ptr<grap::scene_loader>& loader) {
        // The cast to a reference throws std::bad_cast if the loader is of another type, so a
        // wrong type cannot pass unnoticed.
        return dynamic_cast<grap::gl_scene_loader&>(*loader);
    }

    template <class A> static std::string numbers(const A& values) {
        // Default stream formatting drops trailing zeros, so 1.0f prints as 1 and 0.5f as 0.5, the
        // spelling the expected texts use.
        std::ostringstream out;
        for (std::size_t i = 0; i < values.size(); ++i)
            out << (i ? " " : "") << values[i];
        return out.str();
    }

    // What loading `s` with its model at `obj` threw, and ", logged" when
    // the log then holds `logged`.
    std::string refusal(const std::shared_ptr<grap::scene>& s, const gl_test::fs::path& obj,
                        const std::string& logged) {
        s->objects["model"].text = obj.string();
        const std::string text = error_of([&] { grap::gl_scene_loader::create(s); });
        // The log is read after the failed load and searched as a whole, since the thrown text
        // alone does not tell the reasons apart.
        return text + (log_text().find(logged) != std::string::npos ? ", logged" : "");
    }

    // What loading `second` after `first` kept, as one text.
    std::string reload(const std::shared_ptr<grap::scene>& first,
                       const std::shared_ptr<grap::scene>& second) {
        auto loader = grap::gl_scene_loader::create(first);
        auto& l = own(loader);
        const auto model = l.models.at("model");
        const auto texture = l.textures.at("tex_side");
        const auto translation = l.translation_value;
        l.load(second);
        std::string out;
        out += l.models.at("model") == model ? "models kept" : "models rebuilt";
        out += l.textures.at("tex_side") == texture ? ", textures kept" : ", textures rebuilt";
        // The loader takes the pixels out of a scene whose textures it builds, so pixels still in
        // the second scene confirm that no texture was rebuilt from it.
        out += second->textures.at("tex_side").pixels ? ", pixels kept" : ", pixels taken";
        // This compares the value objects, not their numbers: a re-read translation of 1 2 3 is
        // reported although it prints the same. The rows with a new rotation or background count
        // on this.
        out += l.translation_value == translation ? "" : ", transform read";
        if (l.translation_value)
            out += ", translation " + numbers(l.translation_value->values);
        if (l.rotation_value)
            out += ", rotation " + numbers(l.rotation_value->values);
        if (l.color_value)
            out += ", color " + numbers(l.color_value->values);
        return out;
    }
};

// All rows run inside one test and so share its context, folder and log file, while each row makes
// its own loader or model.
TEST_F(scene_loader_test, table) {
    const std::string identity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    const std::string turned = "0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1";
    // The background's first three numbers are divided by 255 and the fourth is taken as it
    // stands: 0 0 255 0.5 is read as the color 0 0 1 0.5.
    const std::map<std::string, std::string> base = {
        {"translation", "1 2 3"}, {"rotation", identity}, {"background", "0 0 255 0.5"}};
    auto with = [&base](std::map<std::string, std::string> changes) {
        auto params = base;
        for (const auto& [key, text] : changes) {
            if (text == "(none)")
                params.erase(key);
            else
                params[key] = text;
        }
        return params;
    };
    const std::string kept_values =
        ", translation 1 2 3, rotation " + identity + ", color 0 0 1 0.5";
    // The work of a row is held as a function so that it starts inside the loop, under that row's
    // trace. The lambdas capture by reference, which holds because the locals outlive the loop.
    struct row {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"the same scene twice rebuilds nothing",
         [&] { return reload(make_scene(base), make_scene(base)); },
         "models kept, textures kept, pixels kept" + kept_values},
        {"only the rotation changed",
         [&] {
             return reload(make_scene(base), make_scene(with({{"rotation", turned}})));
         },
         "models kept, textures kept, pixels kept, transform read, translation 1 2 3, rotation " +
             turned + ", color 0 0 1 0.5"},
        {"a background of 255 0 0 1",
         [&] {
             return reload(make_scene(base), make_scene(with({{"background", "255 0 0 1"}})));
         },
         "models kept, textures kept, pixels kept, transform read, translation 1 2 3, rotation " +
             identity + ", color 1 0 0 1"},
        {"a missing translation keeps the old one",
         [&] {
             // The params differ from the first scene's, yet the expected text has no "transform
             // read": without a translation to parse, the old value object stays in place.
             return reload(make_scene(base), make_scene(with({{"translation", "(none)"}})));
         },
         "models kept, textures kept, pixels kept" + kept_values},
        {"texts that do not parse keep the old values",
         [&] {
             return reload(make_scene(base), make_scene(with({{"translation", "a b c"},
                                                              {"rotation", "1 2"},
                                                              {"background", "red"}})));
         },
         "models kept, textures kept, pixels kept" + kept_values},
        {"another texture source rebuilds the textures",
         [&] {
             auto second = make_scene(base);
             // Only the source name differs, while the pixels have equal contents; the name alone
             // makes the loader build the textures again.
             second->textures["tex_side"].source = "other.jpg";
             return reload(make_scene(base), second);
         },
         "models kept, textures rebuilt, pixels taken" + kept_values},
        {"a texture without pixels",
         [&] {
             auto first = make_scene(base);
             // The load still succeeds: the texture is left out and an error is logged, so the
             // loader ends with no textures.
             first->textures["tex_side"].pixels.reset();
             auto loader = grap::gl_scene_loader::create(first);
             const bool logged =
                 log_text().find("ERROR") != std::string::npos &&
                 log_text().find(" : grap:grap::scene_loader::set_textures: no data") !=
                     std::string::npos;
             return std::to_string(own(loader).textures.size()) + " textures" +
                    (logged ? ", no data logged" : "");
         },
         "0 textures, no data logged"},
        {"pixels that do not fill the texture's size",
         [&] {
             auto first = make_scene(base);
             // 4 x 2 pixels would need 32 bytes but the buffer holds 16, so the texture is left
             // out.
             first->textures["tex_side"].width = 4; // 2 x 2 pixels given
             auto loader = grap::gl_scene_loader::create(first);
             const bool logged =
                 log_text().find(" : grap:grap::scene_loader::set_textures: texture tex_side "
                                 "does not hold its size's pixels") != std::string::npos;
             return std::to_string(own(loader).textures.size()) + " textures" +
                    (logged ? ", logged" : "");
         },
         "0 textures, logged"},
        {"an unreadable OBJ",
         [&] {
             return refusal(make_scene(base), work / "missing.obj",
                            "GRAP-OGL:grap::obj_model::obj_model model file not found or invalid");
         },
         "grap: model not found, logged"},
        {"a group of 70,000 corners",
         [&] {
             std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng huge\n";
             // 23334 faces of 3 corners make 70002, above the limit of 65536. The file has just 3
             // vertices, so the limit counts the corners of faces and not distinct vertices.
             for (int i = 0; i < 23334; ++i)
                 obj += "f 1 2 3\n";
             return refusal(make_scene(base), write_file("huge.obj", obj),
                            "GRAP-OGL:grap::obj_model::obj_model: group \"huge\" has more than "
                            "65536 corners");
         },
         "grap: model not found, logged"},
        {"a model that cannot be read leaves the loader as it was",
         [&] {
             auto first = make_scene(base);
             auto loader = grap::gl_scene_loader::create(first);
             // The extra page_num marks the second scene, so the check of the current scene below
             // can tell which of the two the loader holds.
             auto second = make_scene(with({{"page_num", "10"}}));
             second->objects["model"].text = (work / "missing.obj").string();
             const auto model = own(loader).models.at("model");
             const std::string text = error_of([&] { loader->load(second); });
             const auto& models = own(loader).models;
             const bool kept = models.count("model") && models.at("model") == model;
             return text + (kept ? ", model kept" : "") +
                    (own(loader).current->params.count("page_num") ? "" : ", scene kept");
         },
         "grap: model not found, model kept, scene kept"},
        {"the empty default group and one square",
         [&] {
             grap::obj_model model(square.string());
             std::string out;
             // The square's one face of 4 corners becomes 2 triangles, hence 6 corners with
             // nothing shared and indices 0 to 5. Extents are 2 2 0 because the square runs from
             // -1 to 1 in x and y at z 0.
             for (const auto& [name, g] : model.groups)
                 out += name + ": " + std::to_string(g->vertices.size() / 3) + " corners, " +
                        std::to_string(g->normals.size() / 3) + " normals, " +
                        std::to_string(g->texcoords.size() / 2) + " coords, indices " +
                        numbers(g->indices) + ", extents " + numbers(g->extents) + "; ";
             return out;
         },
         "book_side: 6 corners, 6 normals, 6 coords, indices 0 1 2 3 4 5, extents 2 2 0; "
         "default: 0 corners, 0 normals, 0 coords, indices , extents 0 0 0; "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.run(), r.expected);
    }
}

} // namespace
