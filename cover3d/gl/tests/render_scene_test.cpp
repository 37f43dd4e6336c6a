// The default book through the UI proxy's scene renderer with the 3D
// module's own loader and mapper: the picture the cover frame shows first,
// and front cover pictures of both orientations.
#include "cover3d/gl/tests/default_book_scene.h"
#include "cover3d/gl/tests/gl_test_support.h"
#include "cover3d/matrix44.h"
#include "cover3d/register_cover3d.h"
#include "layout/tests/expect_screen.h"
#include "tests/fixtures/test_paths.h"
#include "windowing/boxes/image.h"
#include "windowing/uiproxy/uiproxy.h"

#include <sstream>

namespace {

const gl_test::fs::path resources =
    gl_test::fs::path(test_paths::source_dir()) / "resources" / "res";
const gl_test::fs::path fixtures =
    gl_test::fs::path(test_paths::source_dir()) / "cover3d" / "tests" / "fixtures";

// The rotation a new 3D view starts with: a turn of 2.5 pi/14 about -y,
// then of 2.5 pi/16 about -x, as the view writes it (each number followed
// by a space).
std::string initial_rotation() {
    auto step = [](float angle, float x, float y, float z) {
        const float degrees = angle * 2.5f * 57.29577791868205f;
        return grap::rotation_matrix(degrees * 0.017453293005625408f, x, y, z);
    };
    const grap::matrix44 first = step(0.22439948f, 0, -1, 0);
    const grap::matrix44 turned = grap::multiply(step(0.19634955f, -1, 0, 0), first);
    std::ostringstream text;
    for (float value : turned)
        text << value << " ";
    return text.str();
}

// The scene the book cover frame builds for a book of 135 pages with the
// default covers.
grap::scene default_book() {
    return gl_test::default_book_scene(resources, initial_rotation());
}

// The picture as a screen of the headless desktop: premultiplied BGRA, top
// row first.
platform::win::headless::image as_screen(const pui::image& picture) {
    platform::win::headless::image screen;
    platform::image::bitmap premultiplied;
    const auto& win = dynamic_cast<const pui::image_win&>(picture);
    EXPECT_EQ(
        platform::image::convert(win.bitmap, platform::image::pixel_format::pargb32, premultiplied),
        platform::image::status::ok);
    screen.width = premultiplied.width;
    screen.height = premultiplied.height;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            screen.bgra.insert(screen.bgra.end(), premultiplied.pixel(x, y),
                               premultiplied.pixel(x, y) + 4);
    return screen;
}

// The box around the picture's pixels for which `keep` holds (R, G, B, A
// straight, rows bottom-up): {left, bottom, right, top}, or empty.
template <class P> std::vector<unsigned> box_of(const pui::image& picture, P keep) {
    std::vector<std::uint8_t> rgba;
    picture.pixels(rgba);
    const unsigned w = picture.width(), h = picture.height();
    unsigned left = w, bottom = h, right = 0, top = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (keep(gl_test::pixel_at(rgba, w, x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::min(bottom, y);
                top = std::max(top, y);
            }
    if (left > right)
        return {};
    return {left, bottom, right, top};
}

bool opaque(const std::vector<int>& p) {
    return p[3] > 0;
}

struct render_scene_test : gl_test::gl_fixture {
    bat::uiproxy proxy;
    void SetUp() override {
        gl_test::gl_fixture::SetUp();
        vqm::register_cover3d();
    }
    void TearDown() override {
        proxy.scenes.clear(); // GL objects go while the context is current
        gl_test::gl_fixture::TearDown();
    }

    // A solid picture of `w` x `h` saved as JPEG under a name without an
    // image extension, as the download cache names its files.
    std::string cache_picture(const char* name, pui::image::color c, unsigned w, unsigned h) {
        const std::string path = (work / (std::string(name) + ".unk")).string();
        auto picture = pui::make_color_image(c, w, h, 1.0f);
        EXPECT_EQ(platform::image::save_file(dynamic_cast<pui::image_win&>(*picture).bitmap, path,
                                             "image/jpeg"),
                  platform::image::status::ok);
        return path;
    }
};

TEST_F(render_scene_test, the_default_book_matches_its_picture_with_transparent_corners) {
    auto picture = proxy.render_scene("book", default_book(), 400, 600);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 400u);
    ASSERT_EQ(picture->height(), 600u);
    screen_test::expect_screen(as_screen(*picture), fixtures, "default_book_400x600.png",
                               screen_test::match::text);

    std::vector<std::uint8_t> rgba;
    picture->pixels(rgba);
    for (unsigned x : {0u, 399u})
        for (unsigned y : {0u, 599u})
            EXPECT_EQ(gl_test::pixel_at(rgba, 400, x, y)[3], 0) << x << "," << y;
    // The book stands in the middle, opaque.
    EXPECT_EQ(gl_test::pixel_at(rgba, 400, 200, 300)[3], 255);

    // Asked again unchanged, the proxy hands out the same picture.
    EXPECT_EQ(proxy.render_scene("book", default_book(), 400, 600), picture);
}

// Which way the scene's translation moves the book on the picture: its x
// to the right, its y down (the 3D view's pans count on it).
TEST_F(render_scene_test, the_translation_moves_the_book_right_and_down) {
    auto at = [&](const char* id, const char* translation) {
        grap::scene s = default_book();
        s.params["translation"] = grap::scene::entry(translation);
        auto picture = proxy.render_scene(id, s, 400, 600);
        EXPECT_TRUE(picture);
        return picture ? box_of(*picture, opaque) : std::vector<unsigned>{};
    };
    const auto still = at("still", "0 0 -4.2");
    const auto right = at("right", "0.1 0 -4.2");
    const auto down = at("down", "0 0.1 -4.2");
    ASSERT_EQ(still.size(), 4u);
    ASSERT_EQ(right.size(), 4u);
    ASSERT_EQ(down.size(), 4u);
    // {left, bottom, right, top}, rows counted from the bottom.
    EXPECT_GT(right[0], still[0] + 10);
    EXPECT_GT(right[2], still[2] + 10);
    EXPECT_LT(down[1] + 10, still[1]);
    EXPECT_LT(down[3] + 10, still[3]);
}

TEST_F(render_scene_test, portrait_and_landscape_front_pictures_give_their_own_books) {
    auto plain = proxy.render_scene("plain", default_book(), 400, 600);
    grap::scene portrait = default_book();
    portrait.textures["tex_face_cover"].source = cache_picture("portrait", {255, 0, 0}, 200, 400);
    grap::scene landscape = default_book();
    landscape.textures["tex_face_cover"].source = cache_picture("landscape", {0, 0, 255}, 400, 200);
    auto tall = proxy.render_scene("portrait", portrait, 400, 600);
    auto wide = proxy.render_scene("landscape", landscape, 400, 600);
    ASSERT_TRUE(plain && tall && wide);

    auto red = [](const std::vector<int>& p) { return p[0] > 150 && p[1] < 80 && p[2] < 80; };
    auto blue = [](const std::vector<int>& p) { return p[2] > 150 && p[0] < 80 && p[1] < 80; };
    const auto book = box_of(*plain, opaque);
    const auto tall_book = box_of(*tall, opaque);
    const auto wide_book = box_of(*wide, opaque);
    const auto red_cover = box_of(*tall, red);
    const auto blue_cover = box_of(*wide, blue);
    ASSERT_EQ(book.size(), 4u);
    ASSERT_EQ(tall_book.size(), 4u);
    ASSERT_EQ(wide_book.size(), 4u);
    ASSERT_EQ(red_cover.size(), 4u) << "the portrait picture is not on the book";
    ASSERT_EQ(blue_cover.size(), 4u) << "the landscape picture is not on the book";

    // A portrait picture narrows the whole book to its aspect.
    EXPECT_LT(tall_book[2] - tall_book[0], (book[2] - book[0]) * 9 / 10);
    // A landscape picture keeps the book and flattens the front picture.
    EXPECT_NEAR(double(wide_book[2] - wide_book[0]), double(book[2] - book[0]), 4.0);
    EXPECT_LT(blue_cover[3] - blue_cover[1], (wide_book[3] - wide_book[1]) * 7 / 10);
    EXPECT_GT(red_cover[3] - red_cover[1], (tall_book[3] - tall_book[1]) * 7 / 10);
}

} // namespace
