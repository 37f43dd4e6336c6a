// The page container's words: shaped with HarfBuzz or laid out by pango,
// measured once per font, cut to fit an ellipsis, and drawn with their
// decorations and highlights.
#include "platform/html/layout/page_container.h"

#include "platform/html/layout/page_container_parts.h"
#include "platform/html/text/font_lock.h"

#include <glib.h>

#include <algorithm>
#include <optional>

namespace platform::html {
namespace {

// Whole pixels from Pango units, rounded down and up.
int pango_floor_(int units) {
    return units >= 0 ? units / PANGO_SCALE : -((-units + PANGO_SCALE - 1) / PANGO_SCALE);
}
int pango_ceil_(int units) {
    return -pango_floor_(-units);
}

} // namespace

int page_container::text_width_of(std::string_view text, page_font* font) {
    return word_of(text, font).width;
}

word_metrics page_container::word_of(std::string_view text, page_font* font) {
    if (!font || text.empty())
        return {};
    word_table& words = *font->words;
    if (const word_metrics* known = words.find(text))
        return *known;
    word_metrics m;
    // Fonts with a variant the engine cannot shape straight (synthesised
    // small capitals, letter spacing, a language's glyphs) are measured as
    // they are drawn.
    const bool plain = !font->small_caps && !font->letter_spacing && !font->language;
    if (!plain || !shape_(text, font, m)) {
        font_lock fonts;
        pango_layout_set_text(font->layout, text.data(), static_cast<int>(text.size()));
        PangoRectangle ink, logical;
        pango_layout_get_extents(font->layout, &ink, &logical);
        const int baseline = pango_layout_get_baseline(font->layout);
        m.width = pango_round_(logical.width);
        if (ink.width > 0 && ink.height > 0) {
            m.ink_top = pango_floor_(ink.y - baseline);
            m.ink_bottom = pango_ceil_(ink.y + ink.height - baseline);
        }
        // Pango spaces the characters of a text apart; a page spaces each
        // character from the next, the last of a word (or a blank) too.
        m.width += font->letter_spacing;
    }
    if (words.size() > 200000)
        words.clear();
    words.add(text, m);
    return m;
}

// A word shaped with HarfBuzz in the font pango takes for the font's
// description, as pango shapes a run in one font, and measured as a layout
// measures it (glyph advances rounded to whole pixels when the context
// rounds them; ink from pango's own glyph extents): the same width and ink
// for a fraction of the time. False when a character is not in that font
// (pango would draw it from another), and pango measures the word.
bool page_container::shape_(std::string_view text, page_font* font, word_metrics& m) {
    if (!font->face_loaded) {
        font_lock fonts;
        font->face_loaded = true;
        font->face = pango_context_load_font(font->context, font->desc);
        if (font->face)
            pango_font_get_hb_font(font->face); // made here, and kept by the font
    }
    hb_font_t* shaper = font->face ? pango_font_get_hb_font(font->face) : nullptr;
    if (!shaper)
        return false;
    // HarfBuzz shapes from the font file's own bytes: only the glyphs' ink
    // below comes from cairo's faces.
    hb_buffer_clear_contents(shaping_);
    hb_buffer_add_utf8(shaping_, text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(shaping_);
    hb_shape(shaper, shaping_, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(shaping_, &count);
    const hb_glyph_position_t* places = hb_buffer_get_glyph_positions(shaping_, &count);
    const bool round = pango_context_get_round_glyph_positions(font->context);
    long width = 0;
    int top = 0, bottom = 0;
    bool inked = false;
    if (font->glyph_inks.size() > 20000)
        font->glyph_inks.clear();
    std::optional<font_lock> fonts; // at the first glyph new to the font
    for (unsigned i = 0; i < count; ++i) {
        if (glyphs[i].codepoint == 0)
            return false;
        width += round ? PANGO_UNITS_ROUND(places[i].x_advance) : places[i].x_advance;
        auto known = font->glyph_inks.find(glyphs[i].codepoint);
        if (known == font->glyph_inks.end()) {
            if (!fonts)
                fonts.emplace();
            PangoRectangle read;
            pango_font_get_glyph_extents(font->face, glyphs[i].codepoint, &read, nullptr);
            known = font->glyph_inks.emplace(glyphs[i].codepoint, read).first;
        }
        const PangoRectangle& ink = known->second;
        if (ink.width <= 0 || ink.height <= 0)
            continue;
        const int y = ink.y - places[i].y_offset;
        top = inked ? std::min(top, y) : y;
        bottom = inked ? std::max(bottom, y + ink.height) : y + ink.height;
        inked = true;
    }
    m.width = pango_round_(static_cast<int>(width));
    if (inked) {
        m.ink_top = pango_floor_(top);
        m.ink_bottom = pango_ceil_(bottom);
    }
    return true;
}

int page_container::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    return text_width_of(text ? std::string_view(text) : std::string_view(),
                         reinterpret_cast<page_font*>(hFont));
}

PangoLayout* page_container::layout_for_(page_font* font, bool rtl) {
    if (!rtl)
        return font->layout;
    if (!font->rtl_layout) {
        PangoContext*& context = *font->rtl_context;
        if (!context)
            context = new_context_(pango_context_get_font_map(font->context), PANGO_DIRECTION_RTL);
        font->rtl_layout = new_layout_(context, *font);
        pango_layout_set_auto_dir(font->rtl_layout, FALSE);
    }
    return font->rtl_layout;
}

void page_container::show_text(cairo_t* cr, const std::string& text, page_font* font,
                               litehtml::web_color color, double x, double baseline, bool rtl) {
    if (text.empty() || !font)
        return;
    PangoLayout* layout = layout_for_(font, rtl);
    font_lock fonts;
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (!line)
        return;
    missing_glyphs += pango_layout_get_unknown_glyphs_count(layout);
    set_colour_(cr, color);
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, line);
}

std::string page_container::with_ellipsis(const std::string& word, page_font* font, int room) {
    static const std::string ellipsis = "\u2026";
    // The longest start of the word, cut between characters, that leaves
    // room for the ellipsis; the ellipsis alone when none does.
    std::string best = ellipsis;
    for (size_t end = 0; end < word.size();) {
        end = static_cast<size_t>(g_utf8_next_char(word.data() + end) - word.data());
        std::string cut = word.substr(0, std::min(end, word.size())) + ellipsis;
        if (text_width_of(cut, font) > room)
            break;
        best = std::move(cut);
    }
    return best;
}

int page_container::draw_word_(cairo_t* cr, const std::string& s, page_font* font,
                               litehtml::web_color color, const litehtml::position& pos, bool rtl) {
    const int baseline = pos.bottom() - font->descent;
    show_text(cr, s, font, color, pos.x, baseline, rtl);
    const int width = text_width_of(s, font);
    auto decorate = [&](int y, int thickness) {
        set_colour_(cr, color);
        cairo_rectangle(cr, pos.x, y, width, thickness);
        cairo_fill(cr);
    };
    if (font->decoration & litehtml::font_decoration_underline)
        decorate(baseline - font->underline_position, font->underline_thickness);
    if (font->decoration & litehtml::font_decoration_linethrough)
        decorate(baseline - font->strike_position, font->strike_thickness);
    if (font->decoration & litehtml::font_decoration_overline)
        decorate(baseline - font->ascent, font->underline_thickness);
    return width;
}

void page_container::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                               litehtml::uint_ptr hFont, litehtml::web_color color,
                               const litehtml::position& pos) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    auto* font = reinterpret_cast<page_font*>(hFont);
    if (!cr || !font || !text || !own_rows.holds(pos))
        return;
    std::string s(text);
    if (!ellipsis_rooms.empty()) {
        const auto room = ellipsis_rooms.find(text);
        if (room != ellipsis_rooms.end()) {
            if (room->second <= 0)
                return;
            s = with_ellipsis(s, font, room->second);
        }
    }
    save_and_clip_(cr, clips_);
    // A word of a right-to-left run reads from its right edge.
    const bool rtl = !rtl_words.empty() && rtl_words.count(text) > 0;
    // Glyphs may reach a line's height below the word's box.
    if (own_rows.set && pos.bottom() + pos.height > own_rows.bottom)
        words_past_foot.push_back(word_past_foot{s, font, color, pos, clips_, rtl});
    const int width = draw_word_(cr, s, font, color, pos, rtl);

    auto hl = highlights.find(text);
    if (hl != highlights.end()) {
        size_t from = std::min(hl->second.first, s.size()),
               to = std::min(hl->second.second, s.size());
        if (from < to) {
            int x0 = pos.x + text_width_of(s.substr(0, from), font);
            int x1 = pos.x + text_width_of(s.substr(0, to), font);
            if (to == s.size())
                x1 = std::max(x1, pos.right());
            if (rtl) { // the characters run leftwards from the word's right edge
                const int right = pos.x + std::max(width, pos.width);
                const int a = right - (x1 - pos.x), b = right - (x0 - pos.x);
                x0 = std::max(a, pos.x);
                x1 = b;
            }
            cairo_rectangle(cr, x0, pos.y, x1 - x0, pos.height);
            cairo_clip(cr);
            // the system's highlight colours: white text on blue
            cairo_set_source_rgb(cr, 51 / 255.0, 153 / 255.0, 1.0);
            cairo_paint(cr);
            show_text(cr, s, font, litehtml::web_color(255, 255, 255), pos.x,
                      pos.bottom() - font->descent, rtl);
        }
    }
    cairo_restore(cr);
}

void page_container::draw_words_past_foot(cairo_t* cr) {
    std::vector<word_past_foot> words;
    words.swap(words_past_foot);
    for (const word_past_foot& w : words) {
        save_and_clip_(cr, w.clips);
        draw_word_(cr, w.text, w.font, w.color, w.pos, w.rtl);
        cairo_restore(cr);
    }
}

} // namespace platform::html
