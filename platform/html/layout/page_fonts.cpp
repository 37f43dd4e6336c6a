// The page container's fonts: the font engines of each thread and set of a
// book's fonts, binding a container to them, the fonts of a book's
// @font-face rules, and fonts made, measured and varied.
#include "platform/html/layout/page_container.h"

#include "platform/html/common/url_util.h"
#include "platform/html/layout/page_container_parts.h"
#include "platform/html/source/style_bounds.h"
#include "platform/html/text/book_fonts.h"
#include "platform/html/text/font_lock.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform::html {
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

std::string trim_(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (std::isspace(static_cast<unsigned char>(s[a])) || s[a] == '"' || s[a] == '\''))
        ++a;
    while (b > a && (std::isspace(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '"' ||
                     s[b - 1] == '\''))
        --b;
    return s.substr(a, b - a);
}

} // namespace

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
        auto alias = family_aliases_.find(lower_case(name));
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
        std::string lower = lower_case(block);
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
            const std::string key = lower_case(family);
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

} // namespace platform::html
