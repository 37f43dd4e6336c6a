#include "platform/image/image.h"
#include "platform/image/shrinking_decode.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/pictures/picture_helper.h"
#include "platform/pictures/tests/picture_limits_for_tests.h"

#include "tests/fixtures/gzipped.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace img = platform::image;
namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

// A 2 x 2 24-bit BMP, rows stored bottom-up: top row red, green; bottom row
// blue, white.
bytes tiny_bmp() {
    bytes b = {'B',  'M',  70, 0, 0,    0,    0, 0, 0,  0, 54, 0, 0, 0, // file header
               40,   0,    0,  0, 2,    0,    0, 0, 2,  0, 0,  0,       // info: size, w, h
               1,    0,    24, 0, 0,    0,    0, 0, 16, 0, 0,  0,       // planes, bits, rgb, size
               0x13, 0x0B, 0,  0, 0x13, 0x0B, 0, 0, 0,  0, 0,  0, 0, 0, 0, 0};
    // Bottom row (stored first): blue, white, padding.
    bytes bottom = {255, 0, 0, 255, 255, 255, 0, 0};
    // Top row: red, green, padding.
    bytes top = {0, 0, 255, 0, 255, 0, 0, 0};
    b.insert(b.end(), bottom.begin(), bottom.end());
    b.insert(b.end(), top.begin(), top.end());
    return b;
}

// A 1 x 1 GIF whose one pixel is palette entry 0, red.
bytes tiny_gif() {
    return {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,   0,
            0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
}

std::string px(const img::bitmap& b, int x, int y) {
    const std::uint8_t* p = b.pixel(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

void set(img::bitmap& b, int x, int y, int bl, int g, int r, int a) {
    std::uint8_t* p = b.pixel(x, y);
    p[0] = static_cast<std::uint8_t>(bl);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(r);
    p[3] = static_cast<std::uint8_t>(a);
}

struct temp_dir : ::testing::Test {
    fs::path dir;
    void SetUp() override { dir = test_fixtures::fresh_test_folder("quarlo_image_"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const bytes& data) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
        return p.string();
    }
};

using image_files = temp_dir;

TEST_F(image_files, loads_bmp_with_rows_top_down) {
    img::bitmap b;
    ASSERT_EQ(img::load_file(write("t.bmp", tiny_bmp()), b), img::status::ok)
        << img::last_error_text();
    ASSERT_EQ(b.width, 2);
    ASSERT_EQ(b.height, 2);
    EXPECT_EQ(b.format, img::pixel_format::pargb32);
    EXPECT_EQ(px(b, 0, 0), "0,0,255,255");     // red, top-left
    EXPECT_EQ(px(b, 1, 0), "0,255,0,255");     // green
    EXPECT_EQ(px(b, 0, 1), "255,0,0,255");     // blue, bottom-left
    EXPECT_EQ(px(b, 1, 1), "255,255,255,255"); // white
}

TEST_F(image_files, loads_gif) {
    img::bitmap b;
    ASSERT_EQ(img::load_file(write("t.gif", tiny_gif()), b), img::status::ok)
        << img::last_error_text();
    ASSERT_EQ(b.width, 1);
    EXPECT_EQ(px(b, 0, 0), "0,0,255,255");
}

TEST_F(image_files, png_round_trip_keeps_premultiplied_pixels) {
    img::bitmap b;
    ASSERT_EQ(img::create(3, 1, img::pixel_format::pargb32, b), img::status::ok);
    set(b, 0, 0, 10, 20, 30, 255);
    set(b, 1, 0, 0, 0, 0, 0);
    set(b, 2, 0, 0, 0, 128, 128); // half-transparent red
    std::string path = (dir / "t.png").string();
    ASSERT_EQ(img::save_file(b, path, "image/png"), img::status::ok) << img::last_error_text();
    img::bitmap back;
    ASSERT_EQ(img::load_file(path, back), img::status::ok);
    EXPECT_EQ(px(back, 0, 0), "10,20,30,255");
    EXPECT_EQ(px(back, 1, 0), "0,0,0,0");
    EXPECT_EQ(px(back, 2, 0), "0,0,128,128");
}

TEST_F(image_files, jpeg_round_trip_is_close_and_opaque) {
    img::bitmap b;
    ASSERT_EQ(img::create(16, 16, img::pixel_format::rgb32, b), img::status::ok);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set(b, x, y, 40, 160, 200, 7); // rgb32: the fourth byte means nothing
    std::string path = (dir / "t.jpg").string();
    ASSERT_EQ(img::save_file(b, path, "image/jpeg"), img::status::ok);
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(static_cast<unsigned char>(magic[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(magic[1]), 0xD8);
    img::bitmap back;
    ASSERT_EQ(img::load_file(path, back), img::status::ok);
    const std::uint8_t* p = back.pixel(8, 8);
    EXPECT_NEAR(p[0], 40, 4);
    EXPECT_NEAR(p[1], 160, 4);
    EXPECT_NEAR(p[2], 200, 4);
    EXPECT_EQ(p[3], 255);
}

// A picture with clear parts (an SVG cover's snapshot) saved as a JPEG is
// laid on white, as a page shows it, not on black.
TEST_F(image_files, a_jpeg_of_a_picture_with_clear_parts_lies_on_white) {
    img::bitmap b;
    ASSERT_EQ(img::create(48, 16, img::pixel_format::argb32, b), img::status::ok);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x) {
            if (x < 16)
                set(b, x, y, 0, 0, 0, 0); // clear
            else if (x < 32)
                set(b, x, y, 0, 0, 255, 128); // half-clear red
            else
                set(b, x, y, 40, 160, 200, 255); // opaque, kept as it is
        }
    std::vector<std::uint8_t> file;
    ASSERT_EQ(img::encode(b, "image/jpeg", file), img::status::ok);
    img::bitmap back;
    ASSERT_EQ(img::load_memory(file.data(), file.size(), back), img::status::ok);
    const struct {
        int x;
        int b, g, r;
    } rows[] = {{8, 255, 255, 255}, {24, 127, 127, 255}, {40, 40, 160, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        const std::uint8_t* p = back.pixel(row.x, 8);
        EXPECT_NEAR(p[0], row.b, 6);
        EXPECT_NEAR(p[1], row.g, 6);
        EXPECT_NEAR(p[2], row.r, 6);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(image_files, load_failures_have_a_status_and_text) {
    img::bitmap b;
    EXPECT_EQ(img::load_file((dir / "missing.png").string(), b), img::status::file_not_found);
    EXPECT_FALSE(img::last_error_text().empty());
    bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'};
    EXPECT_EQ(img::load_file(write("junk.dat", junk), b), img::status::unknown_image_format)
        << img::last_error_text();
    EXPECT_EQ(img::load_file(write("junk.png", junk), b), img::status::generic_error);
    EXPECT_TRUE(b.empty());
    bytes gif = tiny_gif();
    gif.resize(gif.size() / 2);
    EXPECT_NE(img::load_memory(gif.data(), gif.size(), b), img::status::ok);
}

// A picture from outside the program (a cover, a picture a user chooses)
// is decoded in the picture helper: the same pixels as in the program, the
// same statuses for what is no picture, and one that would run away is
// ended at the helper's limit, not waited for.
TEST_F(image_files, pictures_from_outside_are_decoded_in_the_helper_within_its_limits) {
    const bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'};
    const std::string endless =
        "<svg xmlns='http://www.w3.org/2000/svg' width='1500' height='1500'>"
        "<filter id='f'><feGaussianBlur stdDeviation='90'/><feMorphology radius='120'/>"
        "<feMorphology operator='dilate' radius='120'/></filter>"
        "<rect width='1500' height='1500' fill='red' filter='url(#f)'/></svg>";
    // The kinds the image library writes as well as reads.
    const auto encoded = [](const std::string& type) {
        const std::string picture = image_test::encoded_picture(type, 30, 20, 0xFF3060C0);
        return bytes(picture.begin(), picture.end());
    };
    const struct {
        const char* name;
        std::string path;
        img::status status;
    } rows[] = {
        {"a BMP", write("t.bmp", tiny_bmp()), img::status::ok},
        {"a GIF", write("t.gif", tiny_gif()), img::status::ok},
        {"a PNG", write("t.png", encoded("image/png")), img::status::ok},
        {"a JPEG", write("t.jpg", encoded("image/jpeg")), img::status::ok},
        {"a WebP picture", write("t.webp", encoded("image/webp")), img::status::ok},
        {"no file", (dir / "missing.png").string(), img::status::file_not_found},
        {"no picture", write("junk.dat", junk), img::status::unknown_image_format},
        {"an SVG picture that never ends",
         write("endless.svg", bytes(endless.begin(), endless.end())), img::status::generic_error},
    };
    const picture_test::limits_for_test limits(picture_test::roomy_limits());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The picture that never ends under a short limit; the others far
        // below the limits.
        platform::pictures::set_picture_limits(r.status == img::status::generic_error
                                                   ? picture_test::short_limits()
                                                   : picture_test::roomy_limits());
        img::bitmap here, outside;
        const img::status status = img::load_outside_file(r.path, outside);
        EXPECT_EQ(status, r.status) << img::last_error_text();
        if (status != img::status::ok || r.status != img::status::ok) {
            EXPECT_FALSE(img::last_error_text().empty());
            continue;
        }
        ASSERT_EQ(img::load_file(r.path, here), img::status::ok);
        EXPECT_EQ(outside.width, here.width);
        EXPECT_EQ(outside.height, here.height);
        EXPECT_EQ(outside.format, img::pixel_format::pargb32);
        for (int y = 0; y < here.height; ++y)
            for (int x = 0; x < here.width; ++x)
                EXPECT_EQ(px(outside, x, y), px(here, x, y)) << x << "," << y;
    }
}

TEST_F(image_files, save_failures_are_reported) {
    img::bitmap b;
    ASSERT_EQ(img::create(2, 2, img::pixel_format::pargb32, b), img::status::ok);
    EXPECT_EQ(img::save_file(b, (dir / "no" / "such" / "dir.png").string(), "image/png"),
              img::status::file_not_found);
    EXPECT_NE(img::last_error_text().find("dir.png"), std::string::npos);
    EXPECT_EQ(img::save_file(b, (dir / "x.qqq").string(), "image/x-none"),
              img::status::file_not_found);
    EXPECT_FALSE(fs::exists(dir / "x.qqq"));
    img::bitmap empty;
    EXPECT_EQ(img::save_file(empty, (dir / "e.png").string(), "image/png"),
              img::status::invalid_parameter);

    img::hide_encoder("image/jpeg", true);
    img::encoder e;
    EXPECT_FALSE(img::find_encoder("image/jpeg", e));
    EXPECT_NE(img::save_file(b, (dir / "h.jpg").string(), "image/jpeg"), img::status::ok);
    img::hide_encoder("image/jpeg", false);
    EXPECT_TRUE(img::find_encoder("image/jpeg", e));
    EXPECT_TRUE(img::find_encoder("image/png", e));
}

TEST(image_convert, formats_and_premultiplied_output) {
    img::bitmap straight;
    ASSERT_EQ(img::create(2, 1, img::pixel_format::argb32, straight), img::status::ok);
    set(straight, 0, 0, 200, 100, 50, 128);
    set(straight, 1, 0, 9, 9, 9, 0);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(img::to_premultiplied_bgra(straight, out), img::status::ok);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], 100); // 200 * 128 / 255 rounded
    EXPECT_EQ(out[1], 50);
    EXPECT_EQ(out[2], 25);
    EXPECT_EQ(out[3], 128);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[4], 0); // transparent pixels carry no colour

    img::bitmap rgb;
    ASSERT_EQ(img::create(1, 1, img::pixel_format::rgb32, rgb), img::status::ok);
    set(rgb, 0, 0, 1, 2, 3, 0); // opaque whatever the fourth byte says
    ASSERT_EQ(img::to_premultiplied_bgra(rgb, out), img::status::ok);
    EXPECT_EQ(out[3], 255);
}

TEST(image_scale, solid_colour_stays_exact_and_transparency_does_not_bleed) {
    img::bitmap b;
    ASSERT_EQ(img::create(4, 4, img::pixel_format::pargb32, b), img::status::ok);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            set(b, x, y, 30, 60, 90, 255);
    for (auto size : {std::pair{2, 2}, std::pair{9, 7}, std::pair{1, 1}}) {
        img::bitmap s;
        ASSERT_EQ(img::scale(b, size.first, size.second, s), img::status::ok);
        ASSERT_EQ(s.width, size.first);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                ASSERT_EQ(px(s, x, y), "30,60,90,255");
    }
    // Left half opaque red, right half transparent: colour never exceeds alpha.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            set(b, x, y, 0, 0, x < 2 ? 255 : 0, x < 2 ? 255 : 0);
    img::bitmap s;
    ASSERT_EQ(img::scale(b, 16, 3, s), img::status::ok);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t* p = s.pixel(x, y);
            ASSERT_LE(p[2], p[3]);
            ASSERT_EQ(p[0], 0);
        }
    EXPECT_EQ(px(s, 0, 1), "0,0,255,255");
    EXPECT_EQ(px(s, 15, 1), "0,0,0,0");
    // Halving a checkerboard averages it.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int v = (x + y) % 2 ? 255 : 0;
            set(b, x, y, v, v, v, 255);
        }
    ASSERT_EQ(img::scale(b, 2, 2, s), img::status::ok);
    EXPECT_NEAR(s.pixel(0, 0)[0], 128, 10);
    EXPECT_EQ(img::scale(b, 0, 2, s), img::status::invalid_parameter);
}

TEST(image_draw, colour_key_alpha_and_clipping) {
    img::bitmap src;
    ASSERT_EQ(img::create(3, 1, img::pixel_format::argb32, src), img::status::ok);
    set(src, 0, 0, 255, 0, 255, 255); // magenta: the key
    set(src, 1, 0, 255, 0, 254, 255); // one step away from it
    set(src, 2, 0, 0, 255, 0, 255);   // green
    img::bitmap dst;
    ASSERT_EQ(img::create(3, 1, img::pixel_format::pargb32, dst), img::status::ok);
    img::color key{255, 0, 255};
    img::draw_options o;
    o.key = &key;
    ASSERT_EQ(img::draw(src, {0, 0, 3, 1}, dst, {0, 0, 3, 1}, o), img::status::ok);
    EXPECT_EQ(px(dst, 0, 0), "0,0,0,0");
    EXPECT_EQ(px(dst, 1, 0), "255,0,254,255");
    EXPECT_EQ(px(dst, 2, 0), "0,255,0,255");

    // Alpha 0.5 halves every drawn pixel; alpha 1 draws exactly.
    img::bitmap half;
    ASSERT_EQ(img::create(3, 1, img::pixel_format::pargb32, half), img::status::ok);
    img::draw_options h;
    h.alpha = 0.5f;
    ASSERT_EQ(img::draw(src, {0, 0, 3, 1}, half, {0, 0, 3, 1}, h), img::status::ok);
    EXPECT_EQ(px(half, 2, 0), "0,128,0,128");

    // Destination partly outside: clipped. Negative sizes: refused.
    img::bitmap small;
    ASSERT_EQ(img::create(2, 1, img::pixel_format::pargb32, small), img::status::ok);
    ASSERT_EQ(img::draw(src, {0, 0, 3, 1}, small, {-1, 0, 3, 1}, {}), img::status::ok);
    EXPECT_EQ(px(small, 0, 0), "255,0,254,255");
    EXPECT_EQ(img::draw(src, {0, 0, -3, 1}, small, {0, 0, 3, 1}, {}),
              img::status::invalid_parameter);
}

TEST(image_draw, into_gdi_device_context) {
    namespace gdi = platform::gdi;
    gdi::hdc dc = gdi::create_compatible_dc(nullptr);
    gdi::hbitmap bmp = gdi::create_compatible_bitmap(nullptr, 2, 2);
    gdi::hbitmap old = gdi::select_object(dc, bmp);
    img::bitmap src;
    ASSERT_EQ(img::create(1, 1, img::pixel_format::pargb32, src), img::status::ok);
    set(src, 0, 0, 1, 2, 3, 255);
    ASSERT_EQ(img::draw(src, {0, 0, 1, 1}, dc, {0, 0, 2, 2}, {}), img::status::ok);
    EXPECT_EQ(bmp->pixel(1, 1)[2], 3);
    EXPECT_EQ(bmp->pixel(1, 1)[3], 255);
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    EXPECT_EQ(img::draw(src, {0, 0, 1, 1}, dc, {0, 0, 2, 2}, {}), img::status::win32_error);
    gdi::delete_object(bmp);
}

// A fill leaves exactly the pixels that drawing a picture of the colour over
// the blank bitmap leaves, whatever the alpha (a colour box's bitmap is made
// either way); a bitmap that held something is replaced whole, and a
// non-finite alpha is refused as a draw refuses it.
TEST(image_draw, a_fill_equals_a_draw_of_a_picture_of_one_colour) {
    namespace gdi = platform::gdi;
    const struct {
        const char* name;
        img::color colour;
        float alpha;
    } rows[] = {
        {"opaque", {10, 20, 30}, 1.0f},
        {"alpha within a float step of 1", {10, 20, 30}, 1.0000001f},
        {"alpha just below 1", {200, 100, 50}, 0.999f},
        {"half", {255, 128, 1}, 0.5f},
        {"a third", {7, 250, 99}, 1.0f / 3},
        {"zero", {10, 20, 30}, 0.0f},
        {"negative", {10, 20, 30}, -0.5f},
        {"above 1", {10, 20, 30}, 2.0f},
        {"grey, one byte everywhere at alpha 1", {255, 255, 255}, 1.0f},
        {"black at half", {0, 0, 0}, 0.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        img::bitmap picture;
        ASSERT_EQ(img::create(5, 3, img::pixel_format::rgb32, picture), img::status::ok);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                set(picture, x, y, row.colour.blue, row.colour.green, row.colour.red, 255);
        gdi::hbitmap drawn = gdi::create_compatible_bitmap(nullptr, 5, 3);
        gdi::hbitmap filled = gdi::create_compatible_bitmap(nullptr, 5, 3);
        ASSERT_TRUE(drawn && filled);
        img::draw_options o;
        o.alpha = row.alpha;
        ASSERT_EQ(img::draw(picture, {0, 0, 5, 3}, *drawn, {0, 0, 5, 3}, o), img::status::ok);
        filled->pixels.assign(filled->pixels.size(), 0x5a); // something else before
        ASSERT_EQ(img::fill(*filled, row.colour, row.alpha), img::status::ok);
        EXPECT_EQ(filled->pixels, drawn->pixels);
        gdi::delete_object(drawn);
        gdi::delete_object(filled);
    }
    gdi::hbitmap kept = gdi::create_compatible_bitmap(nullptr, 2, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(img::fill(*kept, {1, 2, 3}, std::numeric_limits<float>::quiet_NaN()),
              img::status::invalid_parameter);
    EXPECT_EQ(img::last_error_text(), "draw: alpha is not finite");
    EXPECT_EQ(kept->pixels, bytes(8, 0));
    gdi::delete_object(kept);
}

} // namespace

namespace {

std::string be32(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return be32(static_cast<std::uint32_t>(body.size())) + typed +
           be32(static_cast<std::uint32_t>(crc));
}

std::string png_file(std::uint32_t width, std::uint32_t height, const std::string& packed_rows) {
    const std::string header = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", packed_rows) + png_chunk("IEND", "");
}

// A PNG file of `width` x `height` RGBA pixels whose image data holds the
// rows of a `data_rows`-row picture only (all transparent).
std::string png_claiming(std::uint32_t width, std::uint32_t height, std::uint32_t data_rows) {
    const std::string raw(static_cast<std::size_t>(data_rows) * (1 + 4 * std::size_t(width)), '\0');
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    return png_file(width, height, packed);
}

// The straight R, G, B, A of the pixel at x, y of a large test picture:
// gradients, blocks of two blues, and a half-transparent right half.
void test_pixel(int x, int y, int width, int height, std::uint8_t* rgba) {
    rgba[0] = static_cast<std::uint8_t>(x * 255 / width);
    rgba[1] = static_cast<std::uint8_t>(y * 255 / height);
    rgba[2] = ((x / 400 + y / 400) % 2) ? 200 : 40;
    rgba[3] = x < width / 2 ? 255 : 128;
}

// A PNG of test_pixel, made row by row (the picture is never whole in memory).
std::string large_png(int width, int height) {
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::string packed, row(1 + 4 * static_cast<std::size_t>(width), '\0');
    std::vector<unsigned char> out(1 << 16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            test_pixel(x, y, width, height,
                       reinterpret_cast<std::uint8_t*>(&row[1 + 4 * static_cast<std::size_t>(x)]));
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return png_file(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), packed);
}

// How far this process's resident memory grew at its peak while `work`
// ran, in KiB (the kernel's high-water mark, reset first); -1 where the
// mark cannot be reset.
long long peak_memory_growth_kib(const std::function<void()>& work) {
    const auto read_kib = [](const std::string& key) {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key, 0) == 0)
                return std::stoll(line.substr(key.size()));
        return -1LL;
    };
    const long long before = read_kib("VmRSS:");
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.close();
    work();
    return reset.fail() || before < 0 ? -1 : read_kib("VmHWM:") - before;
}

std::string large_jpeg(int width, int height) {
    img::bitmap picture;
    EXPECT_EQ(img::create(width, height, img::pixel_format::argb32, picture), img::status::ok);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t rgba[4];
            test_pixel(x, y, width, height, rgba);
            std::uint8_t* px = picture.pixel(x, y);
            px[0] = rgba[2], px[1] = rgba[1], px[2] = rgba[0], px[3] = 255;
        }
    bytes file;
    EXPECT_EQ(img::encode(picture, "image/jpeg", file), img::status::ok);
    return std::string(file.begin(), file.end());
}

} // namespace

// A file of a few hundred bytes whose header claims a huge picture is refused
// from its header: nothing of its size is allocated or decoded.
TEST(image_load, a_picture_past_the_pixel_bound_is_refused_from_its_header) {
    const struct {
        const char* name;
        std::uint32_t width, height;
    } bombs[] = {{"30000 x 30000", 30000, 30000},
                 {"20000 x 20000", 20000, 20000},
                 {"one long row", 60000000, 1}};
    for (const auto& b : bombs) {
        SCOPED_TRACE(b.name);
        const std::string file = png_claiming(b.width, b.height, 0);
        img::bitmap out;
        EXPECT_EQ(img::load_memory(file.data(), file.size(), out), img::status::out_of_memory);
        EXPECT_TRUE(out.empty());
    }
    const std::string small = png_claiming(10, 10, 10);
    img::bitmap out;
    ASSERT_EQ(img::load_memory(small.data(), small.size(), out), img::status::ok)
        << img::last_error_text();
    EXPECT_EQ(out.width, 10);
}

// A picture larger than the box asked for comes decoded at the largest size
// that fits in it, its proportions kept; a smaller one keeps its own size.
TEST(image_load, a_picture_is_decoded_within_the_box_asked_for) {
    img::bitmap picture;
    ASSERT_EQ(img::create(1200, 800, img::pixel_format::argb32, picture), img::status::ok);
    const struct {
        int box_width, box_height, width, height;
    } rows[] = {
        {100, 100, 100, 67}, {300, 1000, 300, 200}, {2000, 2000, 1200, 800}, {0, 0, 1200, 800}};
    for (const char* mime_type : {"image/jpeg", "image/png"}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(img::encode(picture, mime_type, bytes), img::status::ok);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(mime_type) + " in " + std::to_string(r.box_width) + " x " +
                         std::to_string(r.box_height));
            img::bitmap out;
            ASSERT_EQ(img::load_memory(bytes.data(), bytes.size(), out, r.box_width, r.box_height),
                      img::status::ok);
            EXPECT_EQ(out.width, r.width);
            EXPECT_EQ(out.height, r.height);
            EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(r.width) * r.height * 4);
        }
    }
}

// A large PNG or JPEG asked for in a small box is shrunk while it is decoded:
// the decoding holds little more than the small picture, and the picture
// looks as the whole picture decoded and then shrunk does.
TEST(image_load, a_large_picture_is_shrunk_while_it_is_decoded) {
    const struct {
        const char* kind;
        std::string file;
        int width, height, box_width, box_height, drawn_width, drawn_height;
    } rows[] = {{"PNG", large_png(4000, 3000), 4000, 3000, 100, 100, 100, 75},
                {"JPEG", large_jpeg(2400, 1600), 2400, 1600, 300, 300, 300, 200},
                {"JPEG at 3/8", large_jpeg(2400, 1600), 2400, 1600, 700, 700, 700, 467}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        img::bitmap whole, expected, shrunk;
        ASSERT_EQ(img::load_memory(r.file.data(), r.file.size(), whole), img::status::ok);
        ASSERT_EQ(whole.width, r.width);
        const std::size_t whole_bytes = img::last_decode_peak_bytes();
        EXPECT_GE(whole_bytes, static_cast<std::size_t>(r.width) * r.height * 4);
        ASSERT_EQ(img::scale(whole, r.drawn_width, r.drawn_height, expected), img::status::ok);
        whole = img::bitmap();

        const long long grown = peak_memory_growth_kib([&] {
            ASSERT_EQ(
                img::load_memory(r.file.data(), r.file.size(), shrunk, r.box_width, r.box_height),
                img::status::ok)
                << img::last_error_text();
        });
        // Never the whole picture at once (its rows alone would be that much).
        if (grown >= 0) {
            EXPECT_LT(grown * 1024, static_cast<long long>(r.width) * r.height * 4 / 2);
        }
        ASSERT_EQ(shrunk.width, r.drawn_width);
        ASSERT_EQ(shrunk.height, r.drawn_height);
        EXPECT_EQ(shrunk.format, img::pixel_format::pargb32);
        const std::size_t drawn_bytes =
            static_cast<std::size_t>(r.drawn_width) * r.drawn_height * 4;
        EXPECT_LT(img::last_decode_peak_bytes(), drawn_bytes + 512 * 1024);

        // The middles of the blue blocks, away from their edges, where the
        // two ways of shrinking agree closely.
        for (int from_y = 200; from_y < r.height; from_y += 400)
            for (int from_x = 200; from_x < r.width; from_x += 400) {
                const int x = from_x * r.drawn_width / r.width;
                const int y = from_y * r.drawn_height / r.height;
                SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(shrunk.pixel(x, y)[c], expected.pixel(x, y)[c], 12);
            }
    }
}

namespace {

std::string repeated(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

using test_fixtures::gzipped;

std::string base64_of(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = text;
    g_free(text);
    return out;
}

const std::string svg_open =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"160\">";

// A book's cover as a drawing program writes it: a doctype and a long
// comment before its root, a red ground and the title in a line of text.
std::string well_made_cover() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG "
           "1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<!-- " +
           repeated("Generated by a drawing program. ", 400) + "-->\n" + svg_open +
           "<rect width=\"120\" height=\"160\" fill=\"#ff0000\"/>"
           "<text x=\"10\" y=\"20\" font-family=\"DejaVu Sans\" font-size=\"12\">Moby-Dick; or, "
           "The Whale</text></svg>";
}

} // namespace

// An SVG picture reaches the image library's SVG loader (librsvg), from a
// file as from memory, no larger than a page's SVG pictures may be; a
// well-made cover, plain or packed, is drawn. A book's cover picture whose
// text of entities would cost librsvg a minute and gigabytes, or whose line
// takes it seconds, is decoded in the picture helper and ended at its
// limit (the cover then falls back as for any picture that cannot be
// loaded): it is never loaded in the program's own process.
TEST_F(image_files, svg_pictures_are_drawn_within_the_bounds_of_a_page) {
    const auto entities = [](std::size_t outer, std::size_t inner, std::size_t letters) {
        return "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" + repeated("x", letters) +
               "\"><!ENTITY b \"" + repeated("&a;", inner) + "\">]>" + svg_open +
               "<text x=\"0\" y=\"50\">" + repeated("&b;", outer) + "</text></svg>";
    };
    // `here` is false for pictures past the helper's limits, never loaded
    // in the program's process.
    const struct {
        const char* name;
        std::string svg;
        img::status status;
        bool here;
    } rows[] = {
        {"a well-made cover", well_made_cover(), img::status::ok, true},
        {"a well-made cover, packed", gzipped(well_made_cover()), img::status::ok, true},
        {"after a byte-order mark and 5000 blanks",
         "\xEF\xBB\xBF" + std::string(5000, ' ') + well_made_cover().substr(39), img::status::ok,
         true},
        {"nested past what librsvg reads",
         svg_open + repeated("<g>", 300) + "<rect width=\"9\" height=\"9\"/>" +
             repeated("</g>", 300) + "</svg>",
         img::status::generic_error, true},
        {"a line of 15 000 characters that cannot be cut",
         "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY t \"<text y='50'>" +
             repeated("word ", 3000) + "</text>\">]>" + svg_open + "&t;</svg>",
         img::status::generic_error, false},
        {"packed past the bound",
         gzipped(svg_open + "<!--" + std::string(40u << 20, ' ') + "--></svg>"),
         img::status::unknown_image_format, true},
        {"XML of another kind", "<html><body>no picture</body></html>",
         img::status::unknown_image_format, true},
        {"packed text of ten million characters of entities", gzipped(entities(100, 100, 1000)),
         img::status::generic_error, false},
        {"ten million characters of entities", entities(100, 100, 1000), img::status::generic_error,
         false},
        {"a cover holding a picture of ten million characters of entities",
         svg_open + "<image width=\"120\" height=\"160\" href=\"data:image/svg+xml;base64," +
             base64_of(entities(100, 100, 1000)) + "\"/></svg>",
         img::status::generic_error, false},
    };
    const picture_test::limits_for_test limits(picture_test::roomy_limits());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Those past the helper's limits (ten times its short limit and
        // more) under it, the others far below the limits: unpacking 32 MB
        // takes a second under the sanitizers.
        platform::pictures::set_picture_limits(r.here ? picture_test::roomy_limits()
                                                      : picture_test::short_limits());
        img::bitmap in_memory, from_file;
        const std::string path = write("cover.svg", bytes(r.svg.begin(), r.svg.end()));
        if (r.here) {
            EXPECT_EQ(img::load_memory(r.svg.data(), r.svg.size(), in_memory), r.status)
                << img::last_error_text();
            EXPECT_EQ(img::load_file(path, from_file), r.status) << img::last_error_text();
        }
        // Decoded in the picture helper, the same.
        img::bitmap outside;
        EXPECT_EQ(img::load_outside_file(path, outside), r.status) << img::last_error_text();
        if (r.status != img::status::ok) {
            EXPECT_TRUE(from_file.empty());
            EXPECT_TRUE(outside.empty());
            continue;
        }
        for (const img::bitmap* b : {&in_memory, &from_file, &outside}) {
            EXPECT_EQ(b->width, 120);
            EXPECT_EQ(b->height, 160);
            if (b->width == 120 && b->height == 160) {
                EXPECT_EQ(px(*b, 60, 120), "0,0,255,255"); // the red ground below the title
            }
        }
    }
}
