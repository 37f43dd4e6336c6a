// The book cover renderer: the cover parameters, the view it pushes and
// pops, which maps draw, and renderers of different sizes in turn.
#include "cover3d/gl/book_cover_mapper.h"
#include "cover3d/gl/gl_mapper.h"
#include "cover3d/gl/gl_scene_loader.h"
#include "cover3d/gl/tests/gl_test_support.h"

#include "tests/fixtures/error_of.h"

#include <cmath>
#include <functional>
#include <sstream>

namespace {

// A group of one triangle whose box runs from `lo` to `hi`.
std::string box_group(const std::string& name, int first_vertex, const float lo[3],
                      const float hi[3]) {
    // The third corner lies at z 0, so the box is exactly lo to hi only while lo[2] <= 0 <= hi[2].
    // With first_vertex 4 the face line reads "f 4 6 5".
    std::ostringstream out;
    out << "g " << name << "\n";
    out << "v " << lo[0] << " " << lo[1] << " " << lo[2] << "\n";
    out << "v " << hi[0] << " " << hi[1] << " " << hi[2] << "\n";
    out << "v " << hi[0] << " " << lo[1] << " 0\n";
    // Counter-clockwise seen from +z: the face looks at the camera.
    out << "f " << first_vertex << " " << first_vertex + 2 << " " << first_vertex + 1 << "\n";
    return out.str();
}

// Scenes are built in memory around a model file written for the test. book_obj() writes the file,
// book_scene() wraps it with textures and parameters, and params_for() turns the computed cover
// parameters into one line of text that a table row can compare.
struct book_cover_renderer : gl_test::gl_fixture {
    // A model whose every named group spans x from -0.7 to 0.7, y from -1 to
    // 1 and z from -0.1 to 0.1: extents (1.4, 2, 0.2), unchanged by the fit.
    gl_test::fs::path book_obj(const std::vector<std::string>& groups) {
        const float lo[3] = {-0.7f, -1.0f, -0.1f}, hi[3] = {0.7f, 1.0f, 0.1f};
        std::string obj;
        int vertex = 1;
        for (const std::string& g : groups) {
            obj += box_group(g, vertex, lo, hi);
            // OBJ vertex numbers start at 1 and run on through the whole file, so the second group
            // begins at 4, not at 1.
            vertex += 3;
        }
        return write_file("book.obj", obj);
    }

    // A scene of that model with textures of the given sizes.
    std::shared_ptr<grap::scene>
    book_scene(const std::vector<std::string>& groups,
               const std::map<std::string, std::pair<unsigned, unsigned>>& textures,
               const std::map<std::string, std::string>& params) {
        auto s = std::make_shared<grap::scene>();
        s->name = "book_cover";
        s->objects["model"] = grap::scene::entry("obj", book_obj(groups).string());
        for (const auto& [key, size] : textures) {
            // The pixels are filled in here, four bytes each, so no picture file is written for
            // the source name. A 300 x 300 texture holds 360,000 bytes, all 90.
            auto& t = s->textures[key];
            t.source = key + ".jpg";
            t.width = size.first;
            t.height = size.second;
            t.pixels = std::make_shared<std::vector<std::uint8_t>>(
                std::size_t(size.first) * size.second * 4, 90);
        }
        for (const auto& [key, text] : params)
            s->params[key] = grap::scene::entry(text);
        return s;
    }

    static std::string params_text(const grap::cover_params& p) {
        std::ostringstream out;
        // Four significant digits keep float noise out of the comparison: 2 / 1.4 = 1.42857...
        // prints as 1.429.
        out.precision(4);
        out << "t " << p.thickness << " f " << p.binding << " d " << p.side_offset << " book "
            << p.book_scale_x << " " << p.book_scale_y << " front " << p.front_scale_x << " "
            << p.front_scale_y << " back " << p.back_scale_x << " " << p.back_scale_y << " spine "
            << p.spine_scale_z << " " << p.spine_scale_y;
        return out.str();
    }

    // The cover parameters a new renderer computes for the scene.
    std::string params_for(const std::shared_ptr<grap::scene>& s) {
        // Loader and model are new on each call, so no thickness is carried from one table row to
        // the next. The reference cast throws std::bad_cast if create() gives another kind of
        // loader.
        auto loader = grap::gl_scene_loader::create(s);
        grap::book_cover_model model(100, 100);
        return params_text(model.cover_params(dynamic_cast<grap::gl_scene_loader&>(*loader)));
    }
};

// Each row gives the whole parameter line, so a value that should have stayed at its default is
// checked along with the one that changes. The expected side offsets fit (t - 1) * 0.1, half the
// page block's depth of 0.2: t = 2 gives 0.1, t = 0.2 gives -0.08 and t = 2.8 gives 0.18.
TEST_F(book_cover_renderer, cover_parameters) {
    const std::vector<std::string> side = {"book_side"};
    // The two cover groups are the overlays that carry the front and spine pictures; rows that use
    // only book_side show what happens without them.
    const std::vector<std::string> all = {"book_side", "book_binding", "face_cover",
                                          "binding_cover"};
    auto pages = [&](const char* n) { return params_for(book_scene(side, {}, {{"page_num", n}})); };
    const std::string rest = " book 1 1 front 1 1 back 1 1 spine 1 1";
    struct row {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    };
    // The lambdas hold references to the locals above and run in the loop below, while those
    // locals still exist.
    const std::vector<row> rows = {
        {"700 pages", [&] { return pages("700"); }, "t 2 f 1 d 0.1" + rest},
        {"35 pages, clamped up", [&] { return pages("35"); }, "t 0.2 f 1 d -0.08" + rest},
        {"5000 pages, clamped down", [&] { return pages("5000"); }, "t 2.8 f 1 d 0.18" + rest},
        {"0 pages keep the thickness", [&] { return pages("0"); }, "t 1 f 1 d 0" + rest},
        {"a page count that is not an integer keeps it", [&] { return pages("12 pages"); },
         "t 1 f 1 d 0" + rest},
        {"no page count", [&] { return params_for(book_scene(side, {}, {})); },
         "t 1 f 1 d 0" + rest},
        {"side and spine of depth 0.2 at t = 2",
         [&] {
             // Doubling the page block adds 0.2 of depth; the spine, itself 0.2 deep, must grow to
             // 0.4 to cover it, hence f 2.
             return params_for(
                 book_scene({"book_side", "book_binding"}, {}, {{"page_num", "700"}}));
         },
         "t 2 f 2 d 0.1" + rest},
        {"a square front picture on a book of extents 1.4 x 2",
         [&] {
             // The picture is as wide as it is high, the book 1.4 to 2. The book is widened by 2 /
             // 1.4 = 1.429 to match, and the overlays keep scale 1.
             return params_for(book_scene(all, {{"tex_face_cover", {300, 300}}}, {}));
         },
         "t 1 f 1 d 0 book 1.429 1 front 1 1 back 1 1 spine 1 1"},
        {"a 1000 x 500 front picture",
         [&] {
             // The picture is twice as wide as high, so here the overlay shrinks instead of the
             // book growing: a width of 1.4 calls for a height of 0.7, which is 0.35 of the book's
             // 2. The back overlay follows the front.
             return params_for(book_scene(all, {{"tex_face_cover", {1000, 500}}}, {}));
         },
         "t 1 f 1 d 0 book 1 1 front 1 0.35 back 1 0.35 spine 1 1"},
        {"a front picture without its overlay group",
         [&] {
             // The same square picture as above, but the model has no face_cover group, so the
             // book is not widened.
             return params_for(book_scene(side, {{"tex_face_cover", {300, 300}}}, {}));
         },
         "t 1 f 1 d 0" + rest},
        {"a spine picture wider than the spine",
         [&] {
             // At the spine's depth of 0.2 a picture of ratio 1 to 4 is 0.8 high, and 0.8 / 2 =
             // 0.4 goes to the y scale.
             return params_for(book_scene(all, {{"tex_binding_cover", {100, 400}}}, {}));
         },
         "t 1 f 1 d 0 book 1 1 front 1 1 back 1 1 spine 1 0.4"},
        {"a spine picture narrower than the spine",
         [&] {
             // At the full height of 2 a picture of ratio 1 to 20 is 0.1 wide, half of the spine's
             // 0.2, so this time the z scale gives way.
             return params_for(book_scene(all, {{"tex_binding_cover", {20, 400}}}, {}));
         },
         "t 1 f 1 d 0 book 1 1 front 1 1 back 1 1 spine 0.5 1"},
        {"a thin page block on a shallow spine keeps the spine's depth",
         [&] {
             // Spine depth 0.05, page block 0.2 thinned to 0.04: the spine's
             // factor would come out as -2.2 and turn it inside out.
             const float lo[3] = {-0.7f, -1.0f, -0.1f}, hi[3] = {0.7f, 1.0f, 0.1f};
             // The -2.2 comes from (0.05 + 0.04 - 0.2) / 0.05: the spine would have to lose 0.16
             // of depth and has only 0.05. The expected line holds a positive f of 0.05 instead.
             const float spine_lo[3] = {-0.7f, -1.0f, -0.025f}, spine_hi[3] = {0.7f, 1.0f, 0.025f};
             auto s = book_scene(side, {}, {{"page_num", "35"}});
             // Replaces the path book_scene() stored, since its groups all share one box and this
             // case needs two different depths. The second group starts at vertex 4, after the
             // three of the first.
             s->objects["model"].text =
                 write_file("thin.obj", box_group("book_side", 1, lo, hi) +
                                            box_group("book_binding", 4, spine_lo, spine_hi))
                     .string();
             return params_for(s);
         },
         "t 0.2 f 0.05 d -0.08" + rest},
        {"a later scene of the same loader keeps the thickness",
         [&] {
             auto loader =
                 grap::gl_scene_loader::create(book_scene(side, {}, {{"page_num", "700"}}));
             auto& own = dynamic_cast<grap::gl_scene_loader&>(*loader);
             grap::book_cover_model model(100, 100);
             // The result is dropped, but the call matters: it settles the thickness at 2 for 700
             // pages before the next scene is loaded.
             model.cover_params(own);
             // On a new loader 35 pages would give t 0.2 and d -0.08; the expected line still has
             // the values of the first scene.
             loader->load(book_scene(side, {}, {{"page_num", "35"}}));
             return params_text(model.cover_params(own));
         },
         "t 2 f 1 d 0.1" + rest},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.run(), r.expected);
    }
}

// A push without its pop would show after one render as a changed index; a hundred renders also
// bring out small errors that add up.
TEST_F(book_cover_renderer, many_renders_leave_stacks_and_camera_as_they_were) {
    // The empty string leaves the translation parameter out altogether, so both the default
    // placing and a given one are run.
    for (const char* translation : {"", "0.2 -0.1 -4.2"}) {
        SCOPED_TRACE(translation);
        std::map<std::string, std::string> params = {
            {"rotation", "1 0 0 0 0 0 1 0 0 -1 0 0 0 0 0 1"}};
        if (*translation)
            params["translation"] = translation;
        auto loader = grap::gl_scene_loader::create(book_scene({"book_side"}, {}, params));
        auto& own = dynamic_cast<grap::gl_scene_loader&>(*loader);
        grap::book_cover_mapper renderer(40, 30);
        // Taken before the first render, because the test compares the stack with its own earlier
        // state and not with fixed numbers.
        const int depth = renderer.model_view.index;
        const grap::matrix44 top = renderer.model_view.top();
        int calls = 0;
        for (int i = 0; i < 100; ++i)
            renderer.map(own, [&calls](const std::uint8_t*, unsigned, unsigned) { ++calls; });
        EXPECT_EQ(calls, 100);
        EXPECT_EQ(renderer.model_view.index, depth);
        EXPECT_EQ(renderer.model_view.error, grap::matrix_stack::none);
        EXPECT_EQ(renderer.model_view.top(), top);
        // The camera is compared with a tolerance of 1e-4, since moving it there and back in
        // floats need not land on exactly the same values.
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(renderer.camera.origin[a], (grap::vector3{0, 0, 0})[a], 1e-4);
            EXPECT_NEAR(renderer.camera.forward[a], (grap::vector3{0, 0, -1})[a], 1e-4);
        }
    }
}

// The number of entries in sizes is the number of times the callback ran: three for "book_cover",
// one for the other name. The later maps of that scene return without handing over a picture.
TEST_F(book_cover_renderer, a_scene_of_another_name_is_drawn_on_the_first_map_only) {
    for (const char* name : {"book_cover", "menu_preview"}) {
        SCOPED_TRACE(name);
        auto s = book_scene({"book_side"}, {}, {});
        s->name = name;
        auto loader = grap::gl_scene_loader::create(s);
        grap::gl_mapper mapper(32, 24);
        std::vector<unsigned> sizes;
        for (int i = 0; i < 3; ++i)
            mapper.map(*loader,
                       [&sizes](const std::vector<std::uint8_t>& pixels, unsigned w, unsigned h) {
                           // Bytes per pixel: a 32 x 24 picture of 3,072 bytes gives 4.
                           sizes.push_back(unsigned(pixels.size()) / (w * h));
                       });
        EXPECT_EQ(sizes, std::vector<unsigned>(std::string(name) == "book_cover" ? 3 : 1, 4u));
    }
}

// Renderers share the one context: each must draw with its own viewport
// and state however they are made and used in turn.
TEST_F(book_cover_renderer, renderers_of_different_sizes_used_in_turn_each_fill_their_picture) {
    // The background has alpha 0 so that the scan at the end can tell the book from its
    // surroundings by alpha alone.
    auto s = book_scene({"book_side"}, {{"tex_side", {4, 4}}},
                        {{"background", "0 0 255 0.0"}, {"translation", "0 0 -3"}});
    auto loader = grap::gl_scene_loader::create(s);
    // Copies the picture out of the callback; the result stays empty if the mapper does not call
    // it.
    auto picture = [&](grap::gl_mapper& mapper) {
        std::vector<std::uint8_t> out;
        mapper.map(*loader, [&out](const std::vector<std::uint8_t>& pixels, unsigned, unsigned) {
            out = pixels;
        });
        return out;
    };
    // What each size draws on its own.
    std::vector<std::uint8_t> small_alone, large_alone;
    {
        // The inner blocks destroy each mapper before the next is made, so these reference
        // pictures come from a mapper with no other one alive.
        grap::gl_mapper small(64, 48);
        small_alone = picture(small);
    }
    {
        grap::gl_mapper large(160, 120);
        large_alone = picture(large);
    }
    // Now both exist at once, and the large one, made last, was the last to touch the context. The
    // first round of pictures is thrown away; the second, drawn after the other mapper has
    // rendered, must match the references byte for byte.
    grap::gl_mapper small(64, 48), large(160, 120);
    picture(small);
    picture(large);
    EXPECT_EQ(picture(small), small_alone);
    EXPECT_EQ(picture(large), large_alone);

    // The book stands in the middle of each picture.
    for (const auto& [pixels, w, h] :
         {std::tuple{small_alone, 64u, 48u}, std::tuple{large_alone, 160u, 120u}}) {
        // The bounds start inside out, so the first book pixel sets all four.
        unsigned left = w, right = 0, bottom = h, top = 0;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (gl_test::pixel_at(pixels, w, x, y)[3] != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
        // Must stop the test when no book pixel was found: top - bottom would then be 0 - h in
        // unsigned arithmetic, a huge number that passes the height check below.
        ASSERT_LT(left, right);
        // Pixel indices are centred half a pixel low: a book spanning columns 20 to 43 of 64 has
        // its middle at 31.5, not 32. The tolerance of 2 covers that and uneven edges.
        EXPECT_NEAR((left + right) / 2.0, w / 2.0, 2.0);
        EXPECT_NEAR((bottom + top) / 2.0, h / 2.0, 2.0);
        EXPECT_GT(top - bottom, h / 4);
    }
}

TEST_F(book_cover_renderer, a_mapper_checks_the_driver_as_the_surface_does) {
    struct row {
        const char* fault;
        std::string thrown;
    };
    for (const row& r :
         {row{"no_v2", "OpenGL v2 or higher is required, try updating you graphic card drivers."},
          row{"no_fbo",
              "OpenGL support for FBO is required, try updating you graphic card drivers."},
          row{"", "(no error)"}}) {
        SCOPED_TRACE(r.fault);
        test_fixtures::scoped_env fault("QUARLO_GL_FAULT", r.fault);
        // A row without a fault must construct its mapper normally, which error_of reports as "(no
        // error)".
        EXPECT_EQ(test_fixtures::error_of([] { grap::gl_mapper mapper(16, 16); }), r.thrown);
    }
    const std::string log = log_text();
    EXPECT_NE(log.find("GRAP-OGL:Unsupported OpenGL version: 1.4"), std::string::npos);
    EXPECT_NE(log.find("GRAP-OGL:Unsupported OpenGL framebuffers"), std::string::npos);
    // The prefix belongs to the search text: the line "Unsupported OpenGL version: 1.4" also
    // contains "OpenGL version: " but not directly after "GRAP-OGL:". The mapper that succeeds
    // must not log its version either.
    EXPECT_EQ(log.find("GRAP-OGL:OpenGL version: "), std::string::npos);
}

TEST_F(book_cover_renderer, a_scene_without_models_reads_back_its_background) {
    auto s = std::make_shared<grap::scene>();
    s->name = "book_cover";
    // The colour parts run from 0 to 255 but alpha from 0 to 1, so this reads back as 255, 0, 0,
    // 255.
    s->params["background"] = grap::scene::entry("255 0 0 1");
    auto loader = grap::gl_scene_loader::create(s);
    grap::gl_mapper mapper(8, 6);
    std::vector<std::uint8_t> picture;
    mapper.map(*loader, [&picture](const std::vector<std::uint8_t>& pixels, unsigned, unsigned) {
        picture = pixels;
    });
    // Stops here on a missing or short picture, before pixel_at() would index into it.
    ASSERT_EQ(picture.size(), 8u * 6 * 4);
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(gl_test::pixel_at(picture, 8, x, y), (std::vector<int>{255, 0, 0, 255}));
}

} // namespace
