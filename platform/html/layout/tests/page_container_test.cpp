// The drawing side's short cuts, each checked against the long way: picture
// sizes read from file headers, words shaped straight with HarfBuzz, and
// fonts' measures found once for their description.
#include "platform/html/layout/page_container.h"
#include "platform/html/pictures/raster_picture.h"
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::html;

// Gives a blank picture of the asked size as the bytes of an encoded file, held in a string
// because that is what the tests hand to image_header_size and to a container's loader. No pixel
// is set here, so callers can count on the size alone.
std::string encoded(const std::string& mime_type, int width, int height) {
    platform::image::bitmap picture;
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a string does not allow. After a failure the function still goes on to its return.
    EXPECT_EQ(
        platform::image::create(width, height, platform::image::pixel_format::argb32, picture),
        platform::image::status::ok);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::image::encode(picture, mime_type, bytes), platform::image::status::ok);
    return std::string(bytes.begin(), bytes.end());
}

TEST(page_container, picture_sizes_from_headers) {
    // GIF: signature, then width and height, little-endian.
    const std::string gif = std::string("GIF89a") + '\x25' + '\0' + '\x17' + '\0' + "rest";
    const std::string png = encoded("image/png", 37, 23);
    const std::string jpeg = encoded("image/jpeg", 37, 23);
    struct row {
        const char* name;
        std::string bytes;
        bool read;
    };
    // The readable rows are all 37 by 23, so one pair of expectations serves them. Twenty bytes of
    // a PNG hold its 8-byte signature, the 8-byte length and type of its first chunk and the
    // 4-byte width, so the cut comes just before the height.
    for (const row& r : {row{"png", png, true}, row{"jpeg", jpeg, true}, row{"gif", gif, true},
                         row{"png cut short", png.substr(0, 20), false},
                         row{"jpeg without a frame", jpeg.substr(0, 30), false},
                         row{"no picture", std::string("<svg/> and more bytes"), false},
                         row{"nothing", std::string(), false}}) {
        SCOPED_TRACE(r.name);
        litehtml::size size;
        // ASSERT ends the whole test on a wrong answer, before a size that was not filled in is
        // compared. For the rows that must fail, nothing is asked of the size.
        ASSERT_EQ(image_header_size(r.bytes, size), r.read);
        if (!r.read)
            continue;
        EXPECT_EQ(size.width, 37);
        EXPECT_EQ(size.height, 23);
        // The GIF is a bare header followed by the word "rest", with no image data to decode, so
        // only the header reader is tried on it.
        if (r.bytes != gif) { // the decoder agrees
            platform::image::bitmap decoded;
            ASSERT_EQ(platform::image::load_memory(r.bytes.data(), r.bytes.size(), decoded),
                      platform::image::status::ok);
            EXPECT_EQ(decoded.width, size.width);
            EXPECT_EQ(decoded.height, size.height);
        }
    }
}

// The long way is load_memory followed by to_premultiplied_bgra; decode_image has to give the same
// bytes in a cairo surface, for a format with alpha and for one without.
TEST(page_container, a_decoded_picture_has_the_image_loaders_premultiplied_pixels) {
    // Half-transparent and opaque pixels of several colours.
    platform::image::bitmap picture;
    ASSERT_EQ(platform::image::create(23, 17, platform::image::pixel_format::argb32, picture),
              platform::image::status::ok);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            // The largest values are 22 * 11 = 242 and 16 * 15 = 240, so neither wraps in its byte
            // and each column and row has a value of its own. A shifted or swapped pixel therefore
            // shows.
            p[0] = static_cast<std::uint8_t>(x * 11), p[1] = static_cast<std::uint8_t>(y * 15);
            // Alpha alternates like a chessboard: (0, 0) has 128 and (1, 0) has 255. At 128 a
            // channel of 200 premultiplies to about 100; with opaque pixels alone, premultiplied
            // and plain bytes would be equal and the comparison would prove nothing.
            p[2] = 200, p[3] = (x + y) % 2 ? 255 : 128;
        }
    for (const char* mime_type : {"image/png", "image/jpeg"}) {
        SCOPED_TRACE(mime_type);
        std::vector<std::uint8_t> encoded;
        ASSERT_EQ(platform::image::encode(picture, mime_type, encoded),
                  platform::image::status::ok);
        const std::string bytes(encoded.begin(), encoded.end());
        // What is expected comes from the encoded file, not from the picture above: JPEG loses
        // detail and has no alpha, so the picture's own pixels would not match.
        platform::image::bitmap loaded;
        ASSERT_EQ(platform::image::load_memory(bytes.data(), bytes.size(), loaded),
                  platform::image::status::ok);
        std::vector<std::uint8_t> expected;
        ASSERT_EQ(platform::image::to_premultiplied_bgra(loaded, expected),
                  platform::image::status::ok);
        cairo_surface_t* surface = decode_image(bytes);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(cairo_image_surface_get_width(surface), 23);
        ASSERT_EQ(cairo_image_surface_get_height(surface), 17);
        // Cairo chooses its own row length, while the expected bytes are packed at 23 * 4 = 92 a
        // row. Each side steps by its own length and only those 92 bytes are compared, so padding
        // does not count.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* rows = cairo_image_surface_get_data(surface);
        for (int y = 0; y < 17; ++y)
            EXPECT_EQ(std::vector<std::uint8_t>(rows + y * stride, rows + y * stride + 23 * 4),
                      std::vector<std::uint8_t>(expected.begin() + y * 23 * 4,
                                                expected.begin() + (y + 1) * 23 * 4))
                << "row " << y;
        // The surface from decode_image belongs to the caller, who must release it.
        cairo_surface_destroy(surface);
    }
    EXPECT_EQ(decode_image("no picture"), nullptr);
}

// A huge picture drawn small holds no more than its drawn size (device
// pixels), whatever its file's size; the layout still reads its own size,
// and a later draw at a larger size gets a larger decoding.
TEST(page_container, a_large_picture_is_decoded_at_the_size_it_is_drawn) {
    for (const char* mime_type : {"image/jpeg", "image/png"}) {
        SCOPED_TRACE(mime_type);
        const std::string bytes = encoded(mime_type, 3000, 2000);
        page_container c;
        c.base_url = "file:///book/";
        std::string asked;
        // The loader notes the URL as the container asks for it, because image_surface is later
        // called with that URL and not with the "big" of the page.
        c.loader = [&](const std::string& url, std::string& out) {
            asked = url;
            out = bytes;
            return true;
        };
        litehtml::size own;
        // The size is asked for before any drawing, and again after both draws, so that a reduced
        // decoding cannot pass for the picture's own size.
        c.get_image_size("big", "", own);
        EXPECT_EQ(own.width, 3000);
        EXPECT_EQ(own.height, 2000);

        // Drawn 100 x 100 CSS pixels at a device scale of 2.
        auto draw = [&](int css_width, int css_height, double device_scale) {
            // The target may be smaller than the box drawn on it, as with 600 x 400 here: the
            // decoding is expected to follow the drawn size, not the target's.
            cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 400);
            cairo_t* cr = cairo_create(target);
            cairo_scale(cr, device_scale, device_scale);
            litehtml::background_paint bg;
            bg.image = "big";
            bg.repeat = litehtml::background_repeat_no_repeat;
            bg.clip_box = litehtml::position(0, 0, css_width, css_height);
            bg.image_size.width = css_width;
            bg.image_size.height = css_height;
            bg.position_x = bg.position_y = 0;
            c.draw_background(reinterpret_cast<litehtml::uint_ptr>(cr), bg);
            cairo_destroy(cr);
            cairo_surface_destroy(target);
            // A request for 1 x 1 asks for no more detail than a draw has already left, so the
            // surface returned shows the size that the draw chose.
            return c.image_surface(asked, 1, 1); // what the draw left decoded
        };
        // 100 CSS pixels at a scale of 2 are 200 device pixels, the limit for each side. This
        // surface is examined before the next draw, which may put a larger one in its place.
        cairo_surface_t* small = draw(100, 100, 2);
        ASSERT_TRUE(small);
        EXPECT_LE(cairo_image_surface_get_width(small), 200);
        EXPECT_LE(cairo_image_surface_get_height(small), 200);
        // The limit is 160,000 bytes, where the whole picture at four bytes a pixel would take
        // 24,000,000.
        EXPECT_LE(cairo_image_surface_get_stride(small) * cairo_image_surface_get_height(small),
                  200 * 200 * 4);
        // 600 x 400 is a fifth of 3000 x 2000 each way, so the proportions agree and the width can
        // be held to 600, less one pixel for rounding.
        cairo_surface_t* larger = draw(600, 400, 1);
        ASSERT_TRUE(larger);
        EXPECT_GE(cairo_image_surface_get_width(larger), 599);
        EXPECT_LE(cairo_image_surface_get_width(larger), 600);
        c.get_image_size("big", "", own);
        EXPECT_EQ(own.width, 3000);
    }
}

TEST(page_container, words_measure_as_a_pango_layout_measures_them) {
    page_container container;
    // Words of every kind, and characters the serif font lacks, which pango
    // takes from other fonts.
    const std::vector<std::string> words = {"Ishmael.",           "Town-Ho\u2019s", "AVAST!",
                                            "fi\u0301ne",         "offline",        "1851",
                                            "\u65e5\u672c\u8a9e", "x\u0627\u0644",  "\u2014"};
    struct font_case {
        const char* family;
        int size, weight;
        litehtml::font_style style;
    };
    for (const font_case f : {font_case{"serif", 16, 400, litehtml::fontStyleNormal},
                              font_case{"serif", 21, 700, litehtml::fontStyleItalic},
                              font_case{"sans-serif", 13, 400, litehtml::fontStyleNormal}}) {
        auto* font = reinterpret_cast<page_font*>(
            container.create_font(f.family, f.size, f.weight, f.style, 0, nullptr));
        // The layout is made from the container's own pango context and the font's own
        // description, so that both ways measure with the same settings.
        PangoLayout* layout = pango_layout_new(container.pango_context());
        pango_layout_set_font_description(layout, font->desc);
        for (const std::string& w : words) {
            SCOPED_TRACE(std::string(f.family) + " " + std::to_string(f.size) + " " + w);
            pango_layout_set_text(layout, w.data(), static_cast<int>(w.size()));
            PangoRectangle ink, logical;
            pango_layout_get_extents(layout, &ink, &logical);
            // Pango gives the ink from the layout's top, while word_metrics counts from the
            // baseline, so the baseline is taken off and rows above it are negative.
            const int baseline = pango_layout_get_baseline(layout);
            const word_metrics m = container.word_of(w, font);
            // Pango units are rounded to the nearest pixel, halves upwards: with PANGO_SCALE at
            // 1024, a width of 10752 (10.5 pixels) gives 11264 / 1024 = 11.
            EXPECT_EQ(m.width, (logical.width + PANGO_SCALE / 2) / PANGO_SCALE);
            // The ink rows hold the layout's ink, a whole pixel at most more.
            const double top = static_cast<double>(ink.y - baseline) / PANGO_SCALE;
            const double bottom = static_cast<double>(ink.y + ink.height - baseline) / PANGO_SCALE;
            // If the ink starts 11.5 pixels above the baseline, ink_top must lie in (-12.5,
            // -11.5], which for a whole pixel means -12. The bottom is held the same way, rounded
            // downwards on the page.
            EXPECT_LE(m.ink_top, top);
            EXPECT_GT(m.ink_top, top - 1);
            EXPECT_GE(m.ink_bottom, bottom);
            EXPECT_LT(m.ink_bottom, bottom + 1);
            EXPECT_EQ(container.word_of(w, font).width, m.width); // and again from the cache
        }
        g_object_unref(layout);
    }
}

TEST(page_container, a_fonts_measures_are_the_same_whichever_font_or_thread_measured_it_first) {
    // A description's measures are found once and then shared: by a font of
    // the same description with a decoration, and by fonts made on other
    // threads. Sizes no other test uses make the first font find them.
    const auto made = [](page_container& c, const char* family, int size, unsigned decoration) {
        return reinterpret_cast<page_font*>(
            c.create_font(family, size, 400, litehtml::fontStyleNormal, decoration, nullptr));
    };
    // A vector lets one EXPECT_EQ compare all the measures and print them on failure. The order
    // matters: the check of serif[5] below means underline_thickness.
    const auto measures = [](const page_font* f) {
        return std::vector<int>{f->ascent,
                                f->descent,
                                f->height,
                                f->x_height,
                                f->underline_position,
                                f->underline_thickness,
                                f->strike_position,
                                f->strike_thickness};
    };
    page_container here;
    const std::vector<int> serif = measures(made(here, "serif", 83, 0));
    EXPECT_GT(serif[5], 1) << "the underline is several pixels thick at this size";
    EXPECT_EQ(measures(made(here, "serif", 83, litehtml::font_decoration_underline)), serif);
    std::vector<int> serif_there, sans_there;
    // The thread has a container of its own and is joined at once, so its results are complete
    // before they are read here.
    std::thread([&] {
        page_container there;
        serif_there = measures(made(there, "serif", 83, litehtml::font_decoration_linethrough));
        // Sans-serif goes the other way round from serif: it is measured first on this thread, and
        // the container outside asks for it afterwards.
        sans_there = measures(made(there, "sans-serif", 79, 0));
    }).join();
    EXPECT_EQ(serif_there, serif);
    EXPECT_EQ(measures(made(here, "sans-serif", 79, litehtml::font_decoration_overline)),
              sans_there);
    // Guards the equalities above: they would also hold if every description were given the same
    // measures.
    EXPECT_NE(sans_there, serif);
}

} // namespace
