// Pages are prepared on several threads at once, each with fonts of its
// own, while the UI thread draws: words in many fonts measured and drawn
// on every thread together, as a book in many scripts and fonts makes them.
#include "platform/html/page_container.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <atomic>
#include <chrono>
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

TEST(font_threads, words_in_many_fonts_are_measured_and_drawn_on_several_threads_at_once) {
    std::set<std::pair<std::string, int>> faces;
    for (const std::string& family : families)
        for (bool bold : {false, true})
            faces.insert(face_of(family, bold));
    faces.erase(std::pair<std::string, int>());
    ASSERT_GT(faces.size(), 24u) << "the fonts tools/setup-deps installs are missing";

    constexpr int threads = 6;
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
    for (std::thread& t : running)
        t.join();
    EXPECT_GT(measured.load(), 0);
    EXPECT_EQ(unmeasured.load(), 0);
}

} // namespace
