// Pages are prepared on several threads at once, each with fonts of its
// own, while the UI thread draws: words in many fonts measured and drawn
// on every thread together, as a book in many scripts and fonts makes them;
// and SVG pictures with text decoded beside them.
#include "platform/html/layout/page_container.h"
#include "platform/html/text/font_lock.h"
#include "platform/image/image.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace platform::html;

// Families of fonts the machine has in files of their own (CJK collections
// hold one face per family): more than the few FreeType faces the drawing
// library keeps open at once.
const std::vector<std::string> families = {
    "DejaVu Sans",
    "DejaVu Serif",
    "DejaVu Sans Mono",
    "Nimbus Roman",
    "Nimbus Sans",
    "Nimbus Mono PS",
    "C059",
    "Noto Sans",
    "Noto Serif",
    "Noto Sans CJK JP",
    "Noto Sans CJK KR",
    "Noto Sans CJK SC",
    "Noto Serif CJK JP",
    "Noto Serif CJK TC",
    "Noto Naskh Arabic",
    "Noto Sans Devanagari",
    "Noto Sans Hebrew",
    "Noto Sans Thai",
    "Noto Sans Armenian",
    "Noto Serif Georgian",
};

// The font file and face index fontconfig takes for a family, bold or not.
std::pair<std::string, int> face_of(const std::string& family, bool bold) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::pair<std::string, int> face;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        face.first = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &face.second);
    }
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return face;
}

// A word of a few characters of one script, most of them seldom measured
// before (each new glyph is loaded from its font's face).
std::string random_word(std::mt19937& random) {
    static const std::vector<std::pair<gunichar, gunichar>> scripts = {
        {0x41, 0x7A},     {0xC0, 0x17F},    {0x391, 0x3C9},   {0x410, 0x44F},
        {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0x3041, 0x30FA}, {0x627, 0x64A},
        {0x905, 0x939},   {0x5D0, 0x5EA},   {0xE01, 0xE2E},   {0x10D0, 0x10F0}};
    const auto& script = scripts[random() % scripts.size()];
    std::string word;
    for (int n = 2 + static_cast<int>(random() % 6); n > 0; --n) {
        char utf8[6];
        const gunichar c = script.first + random() % (script.second - script.first + 1);
        word.append(utf8, static_cast<size_t>(g_unichar_to_utf8(c, utf8)));
    }
    return word;
}

// The faces the families above take, more than 24 of them.
std::set<std::pair<std::string, int>> faces_of_families() {
    std::set<std::pair<std::string, int>> faces;
    for (const std::string& family : families)
        for (bool bold : {false, true})
            faces.insert(face_of(family, bold));
    faces.erase(std::pair<std::string, int>());
    return faces;
}

// For three seconds, `threads` threads measure words in many fonts and draw
// some of them, each with a container of its own, while each of `beside`
// runs on a thread of its own, over and over; counts the words measured
// and those that came out without a width.
void words_on_threads(int threads, const std::vector<std::function<void()>>& beside,
                      long& measured_count, long& unmeasured_count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<long> measured{0}, unmeasured{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            page_container container; // bound to this thread's fonts
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 60);
            cairo_t* cr = cairo_create(surface);
            while (std::chrono::steady_clock::now() < until) {
                const std::string& family = families[random() % families.size()];
                const int size = 9 + static_cast<int>(random() % 40);
                const int weight = random() % 2 ? 700 : 400;
                auto* font = reinterpret_cast<page_font*>(container.create_font(
                    family.c_str(), size, weight, litehtml::fontStyleNormal, 0, nullptr));
                const std::string word = random_word(random);
                if (container.word_of(word, font).width > 0)
                    ++measured;
                else
                    ++unmeasured;
                if (random() % 4 == 0)
                    container.show_text(cr, word, font, litehtml::web_color(0, 0, 0), 2, 40);
            }
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        });
    for (const auto& work : beside)
        running.emplace_back([&] {
            while (std::chrono::steady_clock::now() < until)
                work();
        });
    for (std::thread& t : running)
        t.join();
    measured_count = measured.load();
    unmeasured_count = unmeasured.load();
}

TEST(font_threads, words_in_many_fonts_are_measured_and_drawn_on_several_threads_at_once) {
    ASSERT_GT(faces_of_families().size(), 24u) << "the fonts tools/setup-deps installs are missing";
    long measured = 0, unmeasured = 0;
    words_on_threads(6, {}, measured, unmeasured);
    EXPECT_GT(measured, 0);
    EXPECT_EQ(unmeasured, 0);
}

// An SVG picture 160 pixels wide with a line of words in each family.
std::string svg_with_text() {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='" +
                      std::to_string(12 * families.size() + 8) + "'>";
    std::mt19937 random(7);
    for (std::size_t i = 0; i < families.size(); ++i)
        svg += "<text x='2' y='" + std::to_string(12 * i + 12) + "' font-family='" + families[i] +
               "' font-size='11'" + (i % 2 ? " font-weight='bold'" : "") + ">" +
               random_word(random) + " " + random_word(random) + "</text>";
    return svg + "</svg>";
}

// The image loader draws an SVG picture with librsvg, whose text pango sets
// in the same process-wide FreeType faces the pages' text uses: a cover or
// an account picture decoded from a file or from memory on one thread,
// while pages are laid out on others, opens and closes faces too.
TEST(font_threads, svg_pictures_with_text_are_decoded_beside_threads_laying_text_out) {
    ASSERT_GT(faces_of_families().size(), 24u) << "the fonts tools/setup-deps installs are missing";
    const std::string svg = svg_with_text();
    const auto folder = test_fixtures::fresh_test_folder("quarlo_svg_fonts_");
    const std::string file = (folder / "picture.svg").string();
    std::ofstream(file, std::ios::binary) << svg;

    std::atomic<long> decoded{0}, failed{0};
    const auto count = [&](platform::image::status s, const platform::image::bitmap& b) {
        if (s == platform::image::status::ok && b.width == 160)
            ++decoded;
        else
            ++failed;
    };
    const std::vector<std::function<void()>> decoders = {
        [&] {
            platform::image::bitmap b;
            count(platform::image::load_memory(svg.data(), svg.size(), b), b);
        },
        [&] {
            platform::image::bitmap b;
            count(platform::image::load_file(file, b), b);
        }};
    long measured = 0, unmeasured = 0;
    words_on_threads(4, decoders, measured, unmeasured);
    std::filesystem::remove_all(folder);
    EXPECT_GT(measured, 0);
    EXPECT_EQ(unmeasured, 0);
    EXPECT_GT(decoded.load(), 1);
    EXPECT_EQ(failed.load(), 0);
}

// A picture that may be SVG is decoded under the font lock, from memory and
// from a file (a thread that holds the lock already stops there in a debug
// build); PNG, JPEG, GIF and BMP pictures, which draw no text, are not.
TEST(font_threads, only_pictures_that_may_draw_text_are_decoded_under_the_font_lock) {
#ifdef NDEBUG
    GTEST_SKIP() << "only a debug build stops a thread that takes the lock twice";
#else
    const std::string svg = svg_with_text();
    const auto folder = test_fixtures::fresh_test_folder("quarlo_svg_lock_");
    const std::string file = (folder / "picture.svg").string();
    std::ofstream(file, std::ios::binary) << svg;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            font_lock held;
            platform::image::bitmap b;
            (void)platform::image::load_memory(svg.data(), svg.size(), b);
        },
        "font_lock taken twice");
    EXPECT_DEATH(
        {
            font_lock held;
            platform::image::bitmap b;
            (void)platform::image::load_file(file, b);
        },
        "font_lock taken twice");

    platform::image::bitmap square;
    ASSERT_EQ(platform::image::create(4, 4, platform::image::pixel_format::pargb32, square),
              platform::image::status::ok);
    for (const char* type : {"image/png", "image/jpeg", "image/bmp"}) {
        SCOPED_TRACE(type);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(platform::image::encode(square, type, bytes), platform::image::status::ok);
        const std::string raster = (folder / "picture").string();
        std::ofstream(raster, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        font_lock held;
        platform::image::bitmap b;
        EXPECT_EQ(platform::image::load_memory(bytes.data(), bytes.size(), b),
                  platform::image::status::ok);
        EXPECT_EQ(platform::image::load_file(raster, b), platform::image::status::ok);
        EXPECT_EQ(b.width, 4);
    }
    std::filesystem::remove_all(folder);
#endif
}

} // namespace
