/*
 * Checks how pictures are made from pixels, a colour, a bitmap handle or a file, and how they are
 * drawn, scaled, saved and loaded. Two byte orders meet here: pixels handed in and read back are
 * straight RGBA, while the drawing target holds BGRA with colours already multiplied by alpha. The
 * drawing tests paint on a small memory bitmap and compare its bytes as text. The file tests share
 * a fixture that gives each test a fresh folder and afterwards undoes logging and encoder changes,
 * which would otherwise reach later tests.
 */
#include "windowing/boxes/image.h"

#include "core/log/log.h"

#include "tests/fixtures/error_of.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace gdi = platform::gdi;
namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

// A memory context on a w x h GDI bitmap.
struct canvas {
    gdi::hdc dc = gdi::create_compatible_dc(nullptr);
    gdi::hbitmap bmp;
    // What the context held before; it has to go back in before the context and the bitmap are
    // deleted.
    gdi::hbitmap old;
    canvas(int w, int h) : bmp(gdi::create_compatible_bitmap(nullptr, w, h)) {
        old = gdi::select_object(dc, bmp);
    }
    // The order matters: GDI does not delete a bitmap that is still selected into a context, so
    // the old one is selected first.
    ~canvas() {
        gdi::select_object(dc, old);
        gdi::delete_dc(dc);
        gdi::delete_object(bmp);
    }
    // Gives the bytes in memory order, blue, green, red, alpha, so a red of 10 stands third in the
    // text.
    std::string at(int x, int y) const {
        const std::uint8_t* p = bmp->pixel(x, y);
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
               "," + std::to_string(p[3]);
    }
};

// 3 x 1 straight RGBA: magenta (the key), almost magenta, green.
bytes keyed_row() {
    return {255, 0, 255, 255, 254, 0, 255, 255, 0, 255, 0, 255};
}

TEST(pui_image, pixels_are_rgba_bottom_row_first) {
    // make_pixel_image takes the bottom row first: the top-left pixel is the
    // first one of the second row given.
    bytes rgba = {0,   0, 255, 255, 0,  255, 0,  255, // bottom row: blue, green
                  255, 0, 0,   255, 10, 20,  30, 40}; // top row: red, translucent
    auto img = pui::make_pixel_image(rgba, 2, 2);
    ASSERT_EQ(img->width(), 2u);
    bytes back;
    img->pixels(back);
    EXPECT_EQ(back, rgba);
    // Byte 8 is where the second row starts (2 pixels of 4 bytes), so these four bytes are the red
    // top-left pixel.
    EXPECT_EQ(back[8], 255);
    EXPECT_EQ(back[9], 0);
    EXPECT_EQ(back[10], 0);
    EXPECT_EQ(back[11], 255);

    // With no data the picture still has its size: 3 x 1 pixels of 4 bytes, all 12 zero.
    auto blank = pui::make_pixel_image({}, 3, 1);
    blank->pixels(back);
    EXPECT_EQ(back, bytes(12, 0));
    // Three bytes where 12 are needed: nothing is thrown, and the failure shows only in the status
    // kept by the image.
    auto wrong = pui::make_pixel_image({1, 2, 3}, 3, 1);
    EXPECT_EQ(static_cast<pui::image_win&>(*wrong).last_status,
              pui::image_status::invalid_parameter);
}

TEST(pui_image, colour_image_keeps_its_alpha_byte_but_draws_opaque) {
    auto img = pui::make_color_image({10, 20, 30}, 2, 1, 0.999f);
    auto& win = static_cast<pui::image_win&>(*img);
    // 0.999 x 255 is 254.7, cut to 254 and not rounded up. The stored bytes are BGRA, so the red
    // 10 is at index 2.
    EXPECT_EQ(win.bitmap.pixels[3], 254);
    EXPECT_EQ(win.bitmap.pixels[2], 10);
    bytes rgba;
    img->pixels(rgba);
    EXPECT_EQ(rgba, (bytes{10, 20, 30, 255, 10, 20, 30, 255}));
    canvas c(2, 1);
    ASSERT_EQ(pui::draw_image(*img, nullptr, c.dc, {0, 0, 2, 1}, 1.0f, {0, 0, 2, 1}),
              pui::image_status::ok);
    EXPECT_EQ(c.at(1, 0), "30,20,10,255");
    EXPECT_EQ(pui::make_color_image({}, 0, 4, 1.f)->width(), 0u);
}

TEST(pui_image, draw_alpha_and_colour_key) {
    auto img = pui::make_pixel_image(keyed_row(), 3, 1);
    {
        // Each case takes a canvas of its own, since pixels left by an earlier draw would show
        // through where the key leaves a pixel out.
        canvas c(3, 1);
        ASSERT_EQ(pui::draw_image(*img, nullptr, c.dc, {0, 0, 3, 1}, 1.0f, {0, 0, 3, 1}),
                  pui::image_status::ok);
        EXPECT_EQ(c.at(0, 0), "255,0,255,255");
    }
    {
        canvas c(3, 1);
        ASSERT_EQ(pui::draw_image(*img, nullptr, c.dc, {0, 0, 3, 1}, 0.5f, {0, 0, 3, 1}),
                  pui::image_status::ok);
        // Green 255 at half strength is 127.5, rounded to 128; colour and alpha agree because the
        // target is premultiplied.
        EXPECT_EQ(c.at(2, 0), "0,128,0,128");
    }
    pui::image::color key{255, 0, 255};
    {
        canvas c(3, 1);
        ASSERT_EQ(pui::draw_image(*img, &key, c.dc, {0, 0, 3, 1}, 1.0f, {0, 0, 3, 1}),
                  pui::image_status::ok);
        EXPECT_EQ(c.at(0, 0), "0,0,0,0");
        // The key matches exactly: a red of 254 instead of 255 is enough for the pixel to be
        // drawn.
        EXPECT_EQ(c.at(1, 0), "255,0,254,255");
        EXPECT_EQ(c.at(2, 0), "0,255,0,255");
    }
}

TEST(pui_image, key_alpha_gives_key_pixels_that_alpha) {
    auto img = pui::make_pixel_image(keyed_row(), 3, 1);
    pui::image::color key{255, 0, 255};
    canvas half(3, 1);
    ASSERT_EQ(pui::draw_image_keyed(*img, &key, half.dc, {0, 0, 3, 1}, 1.0f, 0.5f, {0, 0, 3, 1}),
              pui::image_status::ok);
    // The key alpha 0.5 gives 127 here, whereas the draw alpha 0.5 in the test before gives 128.
    // Pixels of other colours keep their full alpha.
    EXPECT_EQ(half.at(0, 0), "127,0,127,127"); // magenta at alpha 127, premultiplied
    EXPECT_EQ(half.at(1, 0), "255,0,254,255");
    EXPECT_EQ(half.at(2, 0), "0,255,0,255");

    canvas none(3, 1);
    ASSERT_EQ(pui::draw_image_keyed(*img, &key, none.dc, {0, 0, 3, 1}, 1.0f, 0.0f, {0, 0, 3, 1}),
              pui::image_status::ok);
    EXPECT_EQ(none.at(0, 0), "0,0,0,0"); // a plain colour key
    EXPECT_EQ(none.at(2, 0), "0,255,0,255");
}

TEST(pui_image, scale_and_handle_images) {
    // One flat colour, so that blending neighbours while scaling cannot change the values expected
    // below.
    auto img = pui::make_color_image({200, 100, 50}, 4, 4, 1.f);
    auto small = pui::scale_image(*img, 3, 2);
    ASSERT_EQ(small->width(), 3u);
    ASSERT_EQ(small->height(), 2u);
    bytes rgba;
    small->pixels(rgba);
    EXPECT_EQ(rgba[0], 200);
    EXPECT_EQ(rgba[1], 100);
    EXPECT_EQ(rgba[3], 255);

    canvas c(2, 1);
    c.bmp->pixel(1, 0)[2] = 64; // premultiplied red 64 at alpha 128
    c.bmp->pixel(1, 0)[3] = 128;
    auto snap = pui::make_handle_image(c.bmp);
    snap->pixels(rgba);
    // Reading back divides the alpha out again: 64 x 255 / 128 is 127.5, rounded to 128.
    EXPECT_EQ(rgba[4], 128); // straight red
    EXPECT_EQ(rgba[7], 128);
    EXPECT_EQ(pui::make_handle_image(nullptr)->width(), 0u);
}

struct pui_image_files : ::testing::Test {
    fs::path dir;
    void SetUp() override { dir = test_fixtures::fresh_test_folder("quarlo_pui_image_"); }
    // Runs even when an assertion ends a test early, so a hidden JPEG encoder comes back. Logging
    // stops before the folder that may hold its file is removed.
    void TearDown() override {
        shutdown_logging();
        platform::image::hide_encoder("image/jpeg", false);
        fs::remove_all(dir);
    }
    // The buffer starts as zeros, so a missing or very short file matches neither signature
    // instead of giving stray bytes.
    static bytes head(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        bytes b(4, 0);
        in.read(reinterpret_cast<char*>(b.data()), 4);
        return b;
    }
    static bool is_png(const fs::path& p) { return head(p)[1] == 'P' && head(p)[2] == 'N'; }
    static bool is_jpeg(const fs::path& p) { return head(p)[0] == 0xFF && head(p)[1] == 0xD8; }
};

TEST_F(pui_image_files, save_chooses_the_encoder_by_extension) {
    auto img = pui::make_pixel_image(keyed_row(), 3, 1);
    struct row {
        const char* name;
        bool png;
    };
    // Only the lower-case ".png" gives a PNG; "a.PNG" and a name without an extension end up as
    // JPEG.
    for (row r : {row{"a.png", true}, row{"a.jpg", false}, row{"a.PNG", false},
                  row{"a.jpeg", false}, row{"dot.d/noext", false}}) {
        SCOPED_TRACE(r.name);
        fs::path p = dir / r.name;
        // Needed for "dot.d", because saving into a folder that does not exist fails.
        fs::create_directories(p.parent_path());
        ASSERT_EQ(pui::save_image(*img, p.string()), pui::image_status::ok);
        EXPECT_EQ(is_png(p), r.png);
        EXPECT_EQ(is_jpeg(p), !r.png);
    }
    // Without a JPEG encoder an unknown extension falls back to PNG.
    platform::image::hide_encoder("image/jpeg", true);
    ASSERT_EQ(pui::save_image(*img, (dir / "b.bmp").string()), pui::image_status::ok);
    EXPECT_TRUE(is_png(dir / "b.bmp"));
    // An explicit ".jpg" does not fall back to PNG; without its encoder the save fails.
    EXPECT_NE(pui::save_image(*img, (dir / "c.jpg").string()), pui::image_status::ok);

    // What was saved loads again.
    auto back = pui::load_image((dir / "a.png").string());
    EXPECT_EQ(back->width(), 3u);
    EXPECT_EQ(static_cast<pui::image_win&>(*back).path, (dir / "a.png").string());
    bytes rgba;
    back->pixels(rgba);
    // PNG loses nothing, so the bytes come back exactly; the JPEG files could not be compared this
    // way.
    EXPECT_EQ(rgba, keyed_row());
}

TEST_F(pui_image_files, save_failure_is_returned_recorded_and_logged) {
    fs::path log = dir / "log.txt";
    init_logging(log.string());
    auto img = pui::make_color_image({1, 2, 3}, 2, 2, 1.f);
    // The folder "missing" is never created, which is what makes the save fail.
    std::string bad = (dir / "missing" / "cover.jpg").string();
    pui::image_status s = pui::save_image(*img, bad);
    EXPECT_NE(s, pui::image_status::ok);
    EXPECT_EQ(static_cast<pui::image_win&>(*img).last_status, s);
    EXPECT_FALSE(fs::exists(bad));
    // Logging ends before the file is read, so the search below runs on a finished log.
    shutdown_logging();
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("pui::save_image"), std::string::npos) << text;
    EXPECT_NE(text.find("cover.jpg"), std::string::npos);
}

TEST_F(pui_image_files, loading_a_missing_or_broken_file_throws) {
    // A cover picture that the picture helper ends at its limit is one that
    // cannot be loaded, as any other: the cover falls back. Its ten million
    // characters of entities take librsvg a minute and gigabytes.
    std::string outer, inner;
    // 100 references to b, each holding 100 to a, each 1000 characters long: 100 x 100 x 1000 is
    // the ten million.
    for (int i = 0; i < 100; ++i) {
        outer += "&b;";
        inner += "&a;";
    }
    const std::string entities = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" +
                                 std::string(1000, 'x') + "\"><!ENTITY b \"" + inner +
                                 "\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" "
                                 "height=\"800\"><text y=\"50\">" +
                                 outer + "</text></svg>";
    for (std::string name : {"missing.png", "broken.png", "cover.svg"}) {
        // "missing.png" is deliberately not written; the other two names get their contents here.
        if (name == "broken.png")
            std::ofstream(dir / name) << "not a picture";
        if (name == "cover.svg")
            std::ofstream(dir / name) << entities;
        const std::string path = (dir / name).string();
        EXPECT_EQ(test_fixtures::error_of([&] {
                      // The SVG goes through the loader for outside pictures, the others through
                      // the plain one, and the same text is expected from both.
                      if (name == "cover.svg")
                          pui::load_outside_image(path, {600, 800});
                      else
                          pui::load_image(path);
                  }),
                  "unable to load the image")
            << name;
    }
}

} // namespace
