#include "platform/html/layout/page_container.h"

#include "platform/html/common/page_warnings.h"
#include "platform/html/common/url_util.h"
#include "platform/html/layout/book_styles.h"
#include "platform/html/layout/picture_fit.h"
#include "platform/html/pictures/picture_decoder.h"
#include "platform/html/pictures/raster_picture.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/source/alternate_sheets.h"
#include "platform/html/source/style_bounds.h"
#include "platform/html/source/style_imports.h"
#include "platform/html/text/bidi_lines.h"
#include "platform/html/text/book_fonts.h"
#include "platform/html/text/font_lock.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

namespace platform::html {

// The fonts of one thread for one set of fonts (the system's alone, or a
// book's with the system's): a font map, and the words measured in each
// font description, kept while the set lives (the pages of one book use
// the same few fonts). Pango's font maps are not to be shared between
// threads, so every thread that lays pages out has its own; a container
// works with the engine of the thread it is bound to (page_container::bind).
struct font_engine {
    PangoFontMap* map = nullptr;
    std::map<std::string, std::shared_ptr<word_table>> words;
    std::weak_ptr<book_fonts> set; // none for the system's fonts
    unsigned version = 0;          // of the set's configuration the map has
};

namespace {

struct thread_engines {
    font_engine plain;
    std::map<unsigned, font_engine> books; // by set id
};

// The calling thread's engines. The plain engine is never freed: the few
// threads that lay pages out live as long as the process, and its font map
// may still be referred to by pages bound to it while the process ends. A
// book's engine goes once its set has gone (pages still bound to its map
// hold their own references).
thread_engines& thread_engines_() {
    thread_local thread_engines* engines = nullptr;
    if (!engines) {
        static std::mutex lock;
        static auto* all = new std::vector<thread_engines*>; // keeps them reachable
        engines = new thread_engines;
        engines->plain.map = pango_cairo_font_map_new();
        std::lock_guard<std::mutex> hold(lock);
        all->push_back(engines);
    }
    return *engines;
}

// The engine of the calling thread for `set` (the plain one without a set
// or while the set holds no font).
font_engine& engine_for_(const std::shared_ptr<book_fonts>& set) {
    thread_engines& t = thread_engines_();
    for (auto it = t.books.begin(); it != t.books.end();) {
        if (it->second.set.expired()) {
            g_object_unref(it->second.map);
            it = t.books.erase(it);
        } else {
            ++it;
        }
    }
    if (!set)
        return t.plain;
    unsigned version = 0;
    FcConfig* config = set->config(version);
    if (!config)
        return t.plain;
    font_engine& e = t.books[set->id()];
    if (!e.map || e.version != version) {
        if (e.map)
            g_object_unref(e.map);
        e.map = pango_cairo_font_map_new();
        if (PANGO_IS_FC_FONT_MAP(e.map))
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(e.map), config);
        e.words.clear();
        e.set = set;
        e.version = version;
    }
    FcConfigDestroy(config); // the map holds its own reference
    return e;
}

// A font's description as text, with what tells its variants apart.
std::string description_key_(const page_font& font) {
    char* text = pango_font_description_to_string(font.desc);
    std::string key = text + font.variant_key();
    g_free(text);
    return key;
}

// The words measured in the described font, by `engine`'s thread.
std::shared_ptr<word_table> word_table_of_(font_engine& engine, const std::string& described) {
    auto& cache = engine.words[described];
    if (!cache)
        cache = std::make_shared<word_table>();
    return cache;
}

int pango_round_(int units) {
    return (units + PANGO_SCALE / 2) / PANGO_SCALE;
}

// Whole pixels from Pango units, rounded down and up.
int pango_floor_(int units) {
    return units >= 0 ? units / PANGO_SCALE : -((-units + PANGO_SCALE - 1) / PANGO_SCALE);
}
int pango_ceil_(int units) {
    return -pango_floor_(-units);
}

void set_colour_(cairo_t* cr, const litehtml::web_color& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

std::string trim_(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (std::isspace(static_cast<unsigned char>(s[a])) || s[a] == '"' || s[a] == '\''))
        ++a;
    while (b > a && (std::isspace(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '"' ||
                     s[b - 1] == '\''))
        --b;
    return s.substr(a, b - a);
}

std::string lower_(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Saves the drawing state and narrows drawing to every box in `clips`; the
// caller restores the state when done.
void save_and_clip_(cairo_t* cr, const std::vector<litehtml::position>& clips) {
    cairo_save(cr);
    for (const auto& c : clips) {
        cairo_rectangle(cr, c.x, c.y, c.width, c.height);
        cairo_clip(cr);
    }
}

litehtml::size size_of_(int width, int height) {
    litehtml::size s;
    s.width = width;
    s.height = height;
    return s;
}

} // namespace

page_container::page_container() {
    shaping_ = hb_buffer_create();
    bind();
}

page_container::~page_container() {
    for (auto& [url, surface] : images_)
        if (surface)
            cairo_surface_destroy(surface);
    fonts_.clear();
    hb_buffer_destroy(shaping_);
    unbind();
}

void page_container::bind() {
    // The system's fonts come from the thread's plain engine, whose words
    // stay measured from book to book; only the families a book's
    // @font-face rules name come from the engine of the book's fonts.
    font_engine& plain = engine_for_(nullptr);
    font_engine& book = engine_for_(book_fonts_);
    engines_[0] = &plain;
    engines_[1] = &book == &plain ? nullptr : &book;
    bound_set_ = engines_[1] ? book_fonts_->id() : 0;
    bound_version_ = book.version;
    for (int i = 0; i < 2; ++i)
        if (engines_[i])
            contexts_[i] = new_context_(engines_[i]->map, PANGO_DIRECTION_LTR);
    for (auto& [key, font] : fonts_) {
        const int e = font->book && engines_[1] ? 1 : 0;
        font->context = contexts_[e];
        font->rtl_context = &rtl_contexts_[e];
        font->words = word_table_of_(*engines_[e], description_key_(*font));
        font->layout = new_layout_(font->context, *font);
    }
}

void page_container::unbind() {
    for (auto& [key, font] : fonts_) {
        if (font->face)
            g_object_unref(font->face);
        font->face = nullptr;
        font->face_loaded = false;
        font->glyph_inks.clear();
        if (font->layout)
            g_object_unref(font->layout);
        font->layout = nullptr;
        if (font->rtl_layout)
            g_object_unref(font->rtl_layout);
        font->rtl_layout = nullptr;
        font->words.reset();
        font->context = nullptr;
        font->rtl_context = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (contexts_[i])
            g_object_unref(contexts_[i]);
        contexts_[i] = nullptr;
        if (rtl_contexts_[i])
            g_object_unref(rtl_contexts_[i]);
        rtl_contexts_[i] = nullptr;
        engines_[i] = nullptr;
    }
}

PangoContext* page_container::new_context_(PangoFontMap* map, PangoDirection direction) const {
    PangoContext* context = pango_font_map_create_context(map);
    // Outlines unhinted and metrics linear, so that text measures the same at
    // every zoom and on every machine with the same fonts.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    pango_cairo_context_set_resolution(context, 96.0);
    cairo_font_options_destroy(options);
    pango_context_set_base_dir(context, direction);
    return context;
}

PangoLayout* page_container::new_layout_(PangoContext* context, const page_font& font) const {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font.desc);
    if (font.letter_spacing || font.language) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.letter_spacing)
            pango_attr_list_insert(
                attrs, pango_attr_letter_spacing_new(font.letter_spacing * PANGO_SCALE));
        if (font.language)
            pango_attr_list_insert(attrs, pango_attr_language_new(font.language));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    return layout;
}

void page_container::rebind_() {
    unbind();
    bind();
}

void page_container::begin_page(const std::string& page_url) {
    ++load_stamp_;
    // The fonts of the page shown so far stay until this one has its own:
    // the next page of the same book finds them loaded.
    held_fonts_ = std::move(book_fonts_);
    book_fonts_ = book_fonts::existing(page_url);
    fonts_page_url_ = page_url;
    if (fonts_changed_())
        rebind_();
}

void page_container::end_page() {
    held_fonts_.reset();
    // Fonts of another book that this page did not take are no longer
    // needed (the pages that used them are gone).
    for (auto it = fonts_.begin(); it != fonts_.end();) {
        if (it->second->book && it->second->set != bound_set_ && it->second->stamp != load_stamp_)
            it = fonts_.erase(it);
        else
            ++it;
    }
}

bool page_container::fonts_changed_() {
    unsigned version = 0;
    FcConfig* config = book_fonts_ ? book_fonts_->config(version) : nullptr;
    if (config)
        FcConfigDestroy(config);
    const unsigned wanted = config ? book_fonts_->id() : 0;
    return wanted != bound_set_ || (config && version != bound_version_);
}

void page_container::reset_page() {
    for (auto& [url, surface] : images_)
        if (surface)
            cairo_surface_destroy(surface);
    images_.clear();
    decoding_.clear();
    ahead_pixels_ = 0;
    image_sizes_.clear();
    svgs_.clear();
    family_aliases_.clear();
    family_files_.clear();
    highlights.clear();
    rtl_words.clear();
    ellipsis_rooms.clear();
    clips_.clear();
    background_layers.clear();
    missing_glyphs = 0;
}

std::string page_container::resolve_(const char* src, const char* baseurl) const {
    std::string base = baseurl && *baseurl ? std::string(baseurl) : base_url;
    return resolve_url(base, src ? src : "");
}

std::string page_container::family_list_(const std::string& css_families, bool& book,
                                         const std::string& quote) const {
    book = false;
    std::string out;
    size_t i = 0;
    while (i <= css_families.size()) {
        auto j = css_families.find(',', i);
        if (j == std::string::npos)
            j = css_families.size();
        std::string name = trim_(css_families.substr(i, j - i));
        i = j + 1;
        if (name.empty())
            continue;
        auto alias = family_aliases_.find(lower_(name));
        if (alias == family_aliases_.end()) {
            if (!out.empty())
                out += ',';
            out += name;
            continue;
        }
        book = true;
        for (const auto& family : alias->second) {
            if (!out.empty())
                out += ',';
            out += quote + family + quote;
        }
    }
    if (out.empty())
        out = "serif";
    return out;
}

void page_container::register_font_faces(const std::string& css, const std::string& css_base) {
    size_t at = 0;
    bool added = false;
    while ((at = css.find("@font-face", at)) != std::string::npos) {
        auto open = css.find('{', at);
        auto close = open == std::string::npos ? open : css.find('}', open);
        if (close == std::string::npos)
            break;
        std::string block = css.substr(open + 1, close - open - 1);
        at = close;
        std::string lower = lower_(block);
        auto fam = lower.find("font-family");
        auto src = lower.find("src");
        if (fam == std::string::npos || src == std::string::npos)
            continue;
        auto colon = block.find(':', fam);
        auto end = block.find(';', colon);
        std::string family = trim_(block.substr(
            colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1));
        size_t u = src;
        while ((u = lower.find("url(", u)) != std::string::npos) {
            auto e = block.find(')', u);
            if (e == std::string::npos)
                break;
            std::string ref = trim_(block.substr(u + 4, e - u - 4));
            u = e;
            if (ref.empty() || ref[0] == '#')
                continue;
            const std::string url = resolve_url(css_base.empty() ? base_url : css_base, ref);
            // The fonts of a book are loaded once for all its pages; every
            // page that names them gets its own alias.
            if (!book_fonts_)
                book_fonts_ =
                    book_fonts::of_page(fonts_page_url_.empty() ? base_url : fonts_page_url_);
            const std::string real_family = book_fonts_->add(url, loader);
            if (real_family.empty())
                continue; // the next source of the rule, if any
            // The family stands for the files declared under its name, not
            // for every face of the files' own family: a book may declare
            // its Italic face as a family of its own, of normal style.
            const std::string key = lower_(family);
            std::vector<std::string>& urls = family_files_[key];
            if (std::find(urls.begin(), urls.end(), url) == urls.end())
                urls.push_back(url);
            const std::string own = book_fonts_->family_of_files(urls);
            family_aliases_[key] = own.empty() ? std::vector<std::string>{real_family}
                                               : std::vector<std::string>{own, real_family};
            added = true;
            break;
        }
    }
    if (added && fonts_changed_())
        rebind_();
}

litehtml::uint_ptr page_container::create_font(const litehtml::tchar_t* faceName, int size,
                                               int weight, litehtml::font_style italic,
                                               unsigned int decoration,
                                               litehtml::font_metrics* fm) {
    size = bounded_font_size(size);
    // Fonts are made once and kept for every later page of the same fonts:
    // the pages of a book use the same few.
    bool book = false;
    const std::string families = family_list_(faceName ? faceName : "", book);
    book = book && engines_[1];
    const std::string key = std::to_string(book ? bound_set_ : 0u) + "/" + families + "/" +
                            std::to_string(size) + "/" + std::to_string(weight) + "/" +
                            std::to_string(static_cast<int>(italic)) + "/" +
                            std::to_string(decoration);
    std::unique_ptr<page_font>& kept = fonts_[key];
    if (!kept) {
        kept.reset(new page_font);
        kept->key = key;
        kept->book = book;
        kept->desc = pango_font_description_new();
        pango_font_description_set_family(kept->desc, families.c_str());
        pango_font_description_set_absolute_size(kept->desc,
                                                 static_cast<double>(size) * PANGO_SCALE);
        pango_font_description_set_weight(kept->desc, static_cast<PangoWeight>(weight));
        pango_font_description_set_style(kept->desc, italic == litehtml::fontStyleItalic
                                                         ? PANGO_STYLE_ITALIC
                                                         : PANGO_STYLE_NORMAL);
        kept->decoration = decoration;
        make_font_(*kept);
    }
    page_font* font = kept.get();
    font->stamp = load_stamp_;
    if (fm) {
        fm->ascent = font->ascent;
        fm->descent = font->descent;
        fm->height = font->height;
        fm->x_height = font->x_height;
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

page_font* page_container::font_variant(page_font* font, const font_variant_wish& wish) {
    if (!font || (!wish.small_caps && wish.letter_spacing == 0 && wish.language.empty()))
        return font;
    if (!font->base_key.empty()) // a variant already: from its own font
        font = fonts_[font->base_key].get();
    const std::string key = font->key + "/" + (wish.small_caps ? "sc" : "") + "/" +
                            std::to_string(wish.letter_spacing) + "/" + wish.language;
    std::unique_ptr<page_font>& kept = fonts_[key];
    if (!kept) {
        kept.reset(new page_font);
        kept->key = key;
        kept->base_key = font->key;
        kept->book = font->book;
        kept->desc = pango_font_description_copy(font->desc);
        if (wish.small_caps)
            pango_font_description_set_variant(kept->desc, PANGO_VARIANT_SMALL_CAPS);
        kept->decoration = font->decoration;
        kept->small_caps = wish.small_caps;
        kept->letter_spacing = wish.letter_spacing;
        if (!wish.language.empty())
            kept->language = pango_language_from_string(wish.language.c_str());
        make_font_(*kept);
    }
    kept->stamp = load_stamp_;
    return kept.get();
}

namespace {

// Pango lays a sample text out to measure a description: each is measured
// once per set of fonts and its version, and shared by the threads' fonts.
std::mutex measures_lock;
std::unordered_map<std::string, font_measures> measures_known;

} // namespace

void page_container::make_font_(page_font& font) {
    const int e = font.book && engines_[1] ? 1 : 0;
    font.set = e ? bound_set_ : 0;
    font.context = contexts_[e];
    font.rtl_context = &rtl_contexts_[e];
    const std::string described = description_key_(font);
    font.words = word_table_of_(*engines_[e], described);
    font.layout = new_layout_(font.context, font);
    const std::string key =
        std::to_string(font.set) + "/" + std::to_string(e ? bound_version_ : 0u) + "/" + described;
    {
        std::lock_guard<std::mutex> hold(measures_lock);
        auto it = measures_known.find(key);
        if (it != measures_known.end()) {
            static_cast<font_measures&>(font) = it->second;
            return;
        }
    }
    // Held to the end, where the measures are kept: their lock is taken
    // under this one, never the other way round.
    font_lock fonts;
    PangoFontMetrics* metrics = pango_context_get_metrics(font.context, font.desc, font.language);
    font.ascent = pango_round_(pango_font_metrics_get_ascent(metrics));
    font.descent = pango_round_(pango_font_metrics_get_descent(metrics));
    font.height = font.ascent + font.descent;
    font.underline_position = pango_round_(pango_font_metrics_get_underline_position(metrics));
    font.underline_thickness =
        std::max(1, pango_round_(pango_font_metrics_get_underline_thickness(metrics)));
    font.strike_position = pango_round_(pango_font_metrics_get_strikethrough_position(metrics));
    font.strike_thickness =
        std::max(1, pango_round_(pango_font_metrics_get_strikethrough_thickness(metrics)));
    pango_font_metrics_unref(metrics);
    pango_layout_set_text(font.layout, "x", 1);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(font.layout, &ink, nullptr);
    font.x_height = ink.height > 0 ? ink.height : font.ascent / 2;
    std::lock_guard<std::mutex> hold(measures_lock);
    if (measures_known.size() > 10000)
        measures_known.clear();
    measures_known.emplace(key, static_cast<const font_measures&>(font));
}

std::string page_font::variant_key() const {
    if (!letter_spacing && !language)
        return {};
    return "|" + std::to_string(letter_spacing) + "|" +
           (language ? pango_language_to_string(language) : "");
}

page_font::~page_font() {
    if (face)
        g_object_unref(face);
    if (layout)
        g_object_unref(layout);
    if (rtl_layout)
        g_object_unref(rtl_layout);
    if (desc)
        pango_font_description_free(desc);
}

void page_container::delete_font(litehtml::uint_ptr) {
    // Kept for later pages; freed with the container.
}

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

int page_container::pt_to_px(int pt) const {
    return static_cast<int>(std::lround(pt * 96.0 / 72.0));
}
int page_container::get_default_font_size() const {
    return 16;
}
const litehtml::tchar_t* page_container::get_default_font_name() const {
    return "serif";
}

void page_container::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr || !own_rows.holds(marker.pos))
        return;
    save_and_clip_(cr, clips_);
    if (!marker.image.empty()) {
        cairo_surface_t* img = image_surface(resolve_(marker.image.c_str(), marker.baseurl));
        if (img) {
            cairo_set_source_surface(cr, img, marker.pos.x, marker.pos.y);
            cairo_paint(cr);
        }
    } else {
        set_colour_(cr, marker.color);
        // The text drawn before leaves cairo's current point at the end of
        // its line; an arc from there would be joined to it by a line.
        cairo_new_path(cr);
        const auto& p = marker.pos;
        switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            cairo_set_line_width(cr, 1);
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0 - 0.5, 0,
                      2 * M_PI);
            cairo_stroke(cr);
            break;
        case litehtml::list_style_type_disc:
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case litehtml::list_style_type_square:
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
            cairo_fill(cr);
            break;
        default:
            break; // numbered markers are drawn as text by the layout engine
        }
    }
    cairo_restore(cr);
}

bool page_container::read_(const std::string& url, std::string& bytes) {
    if (data_url_bytes(url, bytes))
        return true;
    return loader && loader(url, bytes);
}

namespace {

// The end of a font-family value that starts at `from`: a CSS one ends at
// ';', '}', '<' or the end of its line, or at the quote that closes the
// style attribute it stands in (a quote left over once the pairs are
// counted).
std::size_t css_value_end_(const std::string& text, std::size_t from) {
    const std::size_t end = std::min(text.find_first_of(";}<>\n", from), text.size());
    const std::size_t first = text.find('"', from);
    if (first < end && std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                  text.begin() + static_cast<std::ptrdiff_t>(end), '"') %
                           2)
        return first;
    return end;
}

} // namespace

std::string page_container::svg_with_linked_sheets_(const std::string& svg,
                                                    const std::string& base) {
    std::string sheets;
    for (std::size_t at = svg.find("<?xml-stylesheet"); at != std::string::npos;
         at = svg.find("<?xml-stylesheet", at + 16)) {
        const std::size_t end = svg.find("?>", at);
        if (end == std::string::npos)
            break;
        const std::string text = svg.substr(at + 16, end - at - 16);
        const auto pseudo_attribute = [&text](const char* name) {
            const auto [from, size] = attribute_in_tag(text, name);
            return from == std::string::npos ? std::string() : text.substr(from, size);
        };
        const std::string type = lower_(pseudo_attribute("type"));
        const std::string href = pseudo_attribute("href");
        if (href.empty() || (!type.empty() && type != "text/css") ||
            lower_(pseudo_attribute("alternate")) == "yes")
            continue;
        const std::string url = resolve_url(base.empty() ? base_url : base, href);
        std::string css;
        if (!read_(url, css))
            continue;
        css = bounded_style_sheet(css, style_budget, url);
        register_font_faces(css, url);
        // A "]]>" in the sheet would end the section it goes into.
        for (std::size_t cut = css.find("]]>"); cut != std::string::npos;
             cut = css.find("]]>", cut))
            css.replace(cut, 3, "]] >");
        sheets += css;
        sheets += '\n';
    }
    if (sheets.empty())
        return svg;
    // Into the root element, as its first child.
    std::size_t root = svg.find("<svg");
    while (root != std::string::npos && root + 4 < svg.size() &&
           !std::isspace(static_cast<unsigned char>(svg[root + 4])) && svg[root + 4] != '>')
        root = svg.find("<svg", root + 4);
    const std::size_t open_end = root == std::string::npos ? root : svg.find('>', root);
    if (open_end == std::string::npos || svg[open_end - 1] == '/')
        return svg;
    return svg.substr(0, open_end + 1) + "<style type=\"text/css\"><![CDATA[\n" + sheets +
           "]]></style>" + svg.substr(open_end + 1);
}

std::string page_container::svg_with_book_families_(const std::string& svg) const {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = svg.find("font-family"); at != std::string::npos;
         at = svg.find("font-family", at + 11)) {
        std::size_t i = at + 11;
        while (i < svg.size() && std::isspace(static_cast<unsigned char>(svg[i])))
            ++i;
        if (i >= svg.size() || (svg[i] != '=' && svg[i] != ':'))
            continue;
        const bool attribute = svg[i] == '=';
        ++i;
        while (i < svg.size() && std::isspace(static_cast<unsigned char>(svg[i])))
            ++i;
        std::size_t from = i, to = 0;
        // Names are quoted with the quote that does not end the attribute.
        std::string quote = "'";
        if (attribute) {
            if (i < svg.size() && svg[i] == '\'')
                quote = "\"";
            if (i >= svg.size() || (svg[i] != '"' && svg[i] != '\''))
                continue;
            from = i + 1;
            to = svg.find(svg[i], from);
            if (to == std::string::npos)
                break;
        } else {
            to = css_value_end_(svg, from);
        }
        // Each family of the list that the book's fonts name otherwise
        // takes their name.
        bool changed = false;
        const std::string families = family_list_(svg.substr(from, to - from), changed, quote);
        if (!changed)
            continue;
        out.append(svg, done, from - done);
        out += families;
        done = to;
        at = to;
    }
    if (done == 0)
        return svg;
    out.append(svg, done, std::string::npos);
    return out;
}

cairo_surface_t* page_container::svg_surface_(svg_picture& svg, int width, int height) {
    // librsvg sets text in the thread's default font map: the book's fonts
    // are that while the picture draws.
    PangoFontMap* book = engines_[1] ? engines_[1]->map : nullptr;
    if (!book || !PANGO_IS_CAIRO_FONT_MAP(book))
        return svg.surface(width, height);
    PangoFontMap* before = pango_cairo_font_map_get_default();
    g_object_ref(before);
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(book));
    cairo_surface_t* drawn = svg.surface(width, height);
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(before));
    g_object_unref(before);
    return drawn;
}

svg_picture* page_container::svg_(const std::string& url) {
    auto it = svgs_.find(url);
    return it == svgs_.end() ? nullptr : it->second.get();
}

cairo_surface_t* page_container::image_surface(const std::string& url, int want_width,
                                               int want_height) {
    if (svg_picture* svg = svg_(url))
        return svg_surface_(*svg, svg->width(), svg->height());
    auto it = images_.find(url);
    if (it != images_.end() && (!it->second || covers_(url, it->second, want_width, want_height)))
        return it->second;
    if (it == images_.end()) {
        auto ahead = decoding_.find(url);
        if (ahead != decoding_.end()) {
            // Decoded ahead at the size the layout drew it.
            cairo_surface_t* decoded = take_decoded_picture(*ahead->second);
            decoding_.erase(ahead);
            it = images_.emplace(url, decoded).first;
            if (!decoded || covers_(url, decoded, want_width, want_height))
                return decoded;
            // Drawn larger now (a zoom since): decoded again below.
        }
    }
    cairo_surface_t* surface = nullptr;
    std::string bytes;
    if (read_(url, bytes)) {
        surface = decode_image(bytes, want_width, want_height);
        if (!surface && unpack_svg_document(bytes)) {
            image_size_(url);
            if (svg_picture* svg = svg_(url))
                return svg_surface_(*svg, svg->width(), svg->height());
        }
    }
    if (it != images_.end()) {
        // Decoded too small for this draw: the larger one takes its place.
        if (!surface)
            return it->second;
        cairo_surface_destroy(it->second);
        it->second = surface;
        return surface;
    }
    images_.emplace(url, surface);
    return surface;
}

bool page_container::covers_(const std::string& url, cairo_surface_t* decoded, int want_width,
                             int want_height) const {
    const int width = cairo_image_surface_get_width(decoded);
    const int height = cairo_image_surface_get_height(decoded);
    auto natural = image_sizes_.find(url);
    // A picture whose own size is unknown here was decoded whole.
    if (natural == image_sizes_.end())
        return true;
    const bool whole = want_width <= 0 || want_height <= 0;
    const int need_width =
        whole ? natural->second.width : std::min(want_width, natural->second.width);
    const int need_height =
        whole ? natural->second.height : std::min(want_height, natural->second.height);
    // One pixel short is rounding, not a picture too small.
    return width + 1 >= need_width || height + 1 >= need_height;
}

litehtml::size page_container::image_size_(const std::string& url) {
    if (svg_picture* svg = svg_(url))
        return size_of_(svg->width(), svg->height());
    // The picture's own size: a picture decoded at its drawn size is smaller.
    auto own = image_sizes_.find(url);
    if (own != image_sizes_.end())
        return own->second;
    auto decoded = images_.find(url);
    if (decoded != images_.end()) {
        cairo_surface_t* img = decoded->second;
        return img ? size_of_(cairo_image_surface_get_width(img),
                              cairo_image_surface_get_height(img))
                   : size_of_(0, 0);
    }
    auto known = image_sizes_.find(url);
    if (known != image_sizes_.end())
        return known->second;
    std::string bytes;
    litehtml::size size = size_of_(0, 0);
    if (!read_(url, bytes)) {
        image_sizes_.emplace(url, size);
        return size;
    }
    if (!image_header_size(bytes, size)) {
        // An SVG picture, packed (SVGZ) or not: its text.
        if (unpack_svg_document(bytes)) {
            // Drawn at the size it is shown; its references resolve
            // against its own place (the page's, for an <svg> element).
            const std::string base = url.compare(0, 5, "data:") == 0 ? base_url : url;
            // Its text is set in the book's fonts: those of the picture's
            // own @font-face rules join the book's, and the families the
            // rules name become the fonts' own names, as on the pages.
            if (bytes.find("@font-face") != std::string::npos)
                register_font_faces(bytes, base);
            if (bytes.find("<?xml-stylesheet") != std::string::npos)
                bytes = svg_with_linked_sheets_(bytes, base);
            if (!family_aliases_.empty())
                bytes = svg_with_book_families_(bytes);
            if (auto svg = svg_picture::load(bytes, base, loader)) {
                size = size_of_(svg->width(), svg->height());
                svgs_[url] = std::move(svg);
            }
            image_sizes_.emplace(url, size);
            return size;
        }
        // Not a kind whose header we read: the picture itself tells.
        cairo_surface_t* img = decode_image(bytes);
        images_.emplace(url, img);
        if (img)
            size =
                size_of_(cairo_image_surface_get_width(img), cairo_image_surface_get_height(img));
        else
            warn("pictures: " + (url.compare(0, 5, "data:") == 0 ? std::string("a picture") : url) +
                 " cannot be decoded");
    }
    image_sizes_.emplace(url, size);
    return size;
}

void page_container::decode_ahead_(const std::string& url, std::string&& bytes,
                                   const litehtml::size& size, int fit_width, int fit_height) {
    const long long pixels = static_cast<long long>(size.width) * size.height;
    if (!decode_ahead || pixels <= 0 || ahead_pixels_ + pixels > ahead_pixel_budget ||
        decoding_.count(url))
        return;
    if (auto job = decode_picture_ahead(std::move(bytes), fit_width, fit_height)) {
        decoding_.emplace(url, std::move(job));
        ahead_pixels_ += pixels;
    }
}

void page_container::decode_pictures_ahead(const litehtml::element::ptr& root, double scale) {
    if (!decode_ahead)
        return;
    // The largest box each picture is drawn in, in device pixels.
    std::map<std::string, std::pair<int, int>> boxes;
    for (const placed_picture& p : placed_pictures(root)) {
        if (p.width <= 0 || p.height <= 0)
            continue;
        auto& box = boxes[resolve_(p.src.c_str(), nullptr)];
        box.first = std::max(box.first, static_cast<int>(std::ceil(p.width * scale)));
        box.second = std::max(box.second, static_cast<int>(std::ceil(p.height * scale)));
    }
    for (const auto& [url, size] : image_sizes_) {
        if (images_.count(url) || decoding_.count(url) || svgs_.count(url) || size.width <= 0 ||
            size.height <= 0)
            continue;
        const auto box = boxes.find(url);
        std::string bytes;
        if (read_(url, bytes))
            decode_ahead_(url, std::move(bytes), size, box == boxes.end() ? 0 : box->second.first,
                          box == boxes.end() ? 0 : box->second.second);
    }
}

void page_container::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                bool) {
    // Laying a page out needs only the pictures' sizes; a picture is decoded
    // when it is first drawn.
    if (src && strncmp(src, "quarlo-control:", 15) == 0)
        return;
    image_size_(resolve_(src, baseurl));
}

void page_container::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                    litehtml::size& sz) {
    if (src && strncmp(src, "quarlo-control:", 15) == 0) {
        if (!control_size || !control_size(src, sz))
            sz.width = sz.height = 0;
        return;
    }
    if (src && background_layers.find(src)) {
        // A set of layers, each placed when it is drawn.
        sz.width = sz.height = 0;
        return;
    }
    sz = image_size_(resolve_(src, baseurl));
}

void page_container::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr || (!bg.is_root && own_rows.after(bg.border_box)))
        return;
    save_and_clip_(cr, clips_);
    litehtml::position area = bg.clip_box;
    if (bg.is_root) {
        // The root's background is the canvas: it covers all that is drawn,
        // below the document's end too, as a browser paints it.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        area =
            litehtml::position(static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
                               static_cast<int>(std::ceil(x2 - std::floor(x1))),
                               static_cast<int>(std::ceil(y2 - std::floor(y1))));
    }
    if (const layered_background* layered = background_layers.find(bg.image)) {
        paint_background_layers_(cr, bg, *layered, area);
        cairo_restore(cr);
        return;
    }
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    if (bg.color.alpha) {
        set_colour_(cr, bg.color);
        cairo_paint(cr);
    }
    if (!bg.image.empty() && bg.image_size.width > 0 && bg.image_size.height > 0)
        paint_background_picture_(cr, resolve_(bg.image.c_str(), bg.baseurl.c_str()), bg.position_x,
                                  bg.position_y, bg.image_size.width, bg.image_size.height,
                                  bg.repeat, area);
    cairo_restore(cr);
}

void page_container::paint_background_layers_(cairo_t* cr, const litehtml::background_paint& bg,
                                              const layered_background& set,
                                              const litehtml::position& canvas) {
    const background_boxes boxes = background_layers.boxes(bg, set);
    const litehtml::position* root_area = bg.is_root ? &canvas : nullptr;
    if (bg.color.alpha) {
        const litehtml::position& under = root_area ? canvas : boxes.of(set.colour_clip);
        cairo_save(cr);
        cairo_rectangle(cr, under.x, under.y, under.width, under.height);
        cairo_clip(cr);
        set_colour_(cr, bg.color);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    // The last layer lies lowest.
    for (auto layer = set.layers.rbegin(); layer != set.layers.rend(); ++layer) {
        const std::string url = resolve_(layer->image.c_str(), layer->base_url.c_str());
        layer_place place;
        if (!place_background_layer(*layer, boxes, image_size_(url), root_area, place))
            continue; // a picture that cannot be had draws nothing
        cairo_save(cr);
        cairo_rectangle(cr, place.area.x, place.area.y, place.area.width, place.area.height);
        cairo_clip(cr);
        paint_background_picture_(cr, url, place.x, place.y, place.width, place.height,
                                  layer->repeat, place.area);
        cairo_restore(cr);
    }
}

void page_container::paint_background_picture_(cairo_t* cr, const std::string& url, double x,
                                               double y, double width, double height,
                                               litehtml::background_repeat repeat,
                                               const litehtml::position& area) {
    if (url.empty() || !(width > 0) || !(height > 0))
        return;
    // The size it takes on the screen, in device pixels (bounded: a style
    // may ask for any size).
    double dw = width, dh = height;
    cairo_user_to_device_distance(cr, &dw, &dh);
    dw = std::min(std::fabs(dw), 1e6);
    dh = std::min(std::fabs(dh), 1e6);
    cairo_surface_t* img = nullptr;
    if (svg_picture* svg = svg_(url)) {
        // An SVG picture is drawn at the size it takes on the screen.
        img = svg_surface_(*svg, std::max(1, static_cast<int>(std::lround(dw))),
                           std::max(1, static_cast<int>(std::lround(dh))));
    } else {
        // Decoded at no more than the size it takes on the screen.
        img = image_surface(url, std::max(1, static_cast<int>(std::ceil(dw))),
                            std::max(1, static_cast<int>(std::ceil(dh))));
    }
    if (!img)
        return;
    int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(img);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, x, y);
    cairo_matrix_scale(&m, width / iw, height / ih);
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(pattern, &m);
    double w = width, h = height;
    switch (repeat) {
    case litehtml::background_repeat_repeat:
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        x = area.x, y = area.y, w = area.width, h = area.height;
        break;
    case litehtml::background_repeat_repeat_x:
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        x = area.x, w = area.width;
        break;
    case litehtml::background_repeat_repeat_y:
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        y = area.y, h = area.height;
        break;
    default:
        break;
    }
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

void page_container::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                  const litehtml::position& p, bool) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr || own_rows.after(p))
        return;
    save_and_clip_(cr, clips_);
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none &&
               b.style != litehtml::border_style_hidden;
    };
    // inset and outset sides are shaded like the classic three-dimensional look
    auto shade = [](litehtml::web_color c, bool dark) {
        if (dark)
            return litehtml::web_color(c.red / 2, c.green / 2, c.blue / 2, c.alpha);
        return c;
    };
    auto side = [&](const litehtml::border& b, bool top_left, double x, double y, double w,
                    double h) {
        if (!visible(b))
            return;
        bool dark = (b.style == litehtml::border_style_inset && top_left) ||
                    (b.style == litehtml::border_style_outset && !top_left);
        set_colour_(cr, shade(b.color, dark));
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    side(borders.top, true, p.x, p.y, p.width, borders.top.width);
    side(borders.bottom, false, p.x, p.bottom() - borders.bottom.width, p.width,
         borders.bottom.width);
    side(borders.left, true, p.x, p.y + borders.top.width, borders.left.width,
         p.height - borders.top.width - borders.bottom.width);
    side(borders.right, false, p.right() - borders.right.width, p.y + borders.top.width,
         borders.right.width, p.height - borders.top.width - borders.bottom.width);
    cairo_restore(cr);
}

void page_container::set_caption(const litehtml::tchar_t*) {}

void page_container::set_base_url(const litehtml::tchar_t* url) {
    if (url && *url)
        base_url = resolve_url(base_url, url);
}

void page_container::link(const std::shared_ptr<litehtml::document>&,
                          const litehtml::element::ptr&) {}
void page_container::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {}
void page_container::set_cursor(const litehtml::tchar_t*) {}

void page_container::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    gchar* out = nullptr;
    switch (tt) {
    case litehtml::text_transform_uppercase:
        out = g_utf8_strup(text.c_str(), -1);
        break;
    case litehtml::text_transform_lowercase:
        out = g_utf8_strdown(text.c_str(), -1);
        break;
    case litehtml::text_transform_capitalize:
        if (!text.empty()) {
            const gchar* next = g_utf8_next_char(text.c_str());
            gchar* first = g_utf8_strup(text.c_str(), next - text.c_str());
            text = std::string(first) + std::string(next);
            g_free(first);
        }
        return;
    default:
        return;
    }
    if (out) {
        text = out;
        g_free(out);
    }
}

void page_container::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                litehtml::tstring& baseurl) {
    std::string absolute = resolve_url(baseurl.empty() ? base_url : baseurl, url);
    std::string bytes;
    if (loader && loader(absolute, bytes)) {
        text = with_background_longhands(with_css_namespaces(
            bounded_style_sheet(bytes, style_budget, absolute), namespaces, absolute));
        baseurl = absolute;
        quote_imports_as_urls(text);
        register_font_faces(text, absolute);
        book_styles.add(text);
        wants_directions = wants_directions || mentions_rtl(text);
    }
}

void page_container::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                              bool) {
    clips_.push_back(pos);
}

void page_container::del_clip() {
    if (!clips_.empty())
        clips_.pop_back();
}

void page_container::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, viewport_width, viewport_height);
}

std::shared_ptr<litehtml::element>
page_container::create_element(const litehtml::tchar_t* tag_name,
                               const litehtml::string_map& attributes,
                               const std::shared_ptr<litehtml::document>& doc) {
    if (element_factory)
        return element_factory(tag_name, attributes, doc);
    return nullptr;
}

void page_container::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = viewport_width;
    media.height = media.device_height = viewport_height;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void page_container::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

} // namespace platform::html
