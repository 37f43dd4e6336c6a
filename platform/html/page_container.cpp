/*
 * Serves the litehtml engine as its container: it measures and draws text with Pango and HarfBuzz,
 * paints backgrounds, borders, markers and pictures with cairo, and fetches style sheets and
 * pictures through the loader callback. A style sheet has to pass through register_font_faces
 * before create_font is asked for the families it defines; the fonts made there come back as
 * handles in the measuring and drawing calls. Measured words are kept per thread, fonts for the
 * container's life, pictures until reset_page. Layouts and faces hang on the bound thread's font
 * map, so moving a container takes unbind, then bind on the new thread.
 */
#include "platform/html/page_container.h"

#include "platform/html/url_util.h"
#include "platform/image/image.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform::html {
namespace {

// The fonts of one thread: a font map, and the words measured in each font
// description, kept for the thread's life (the pages of one book use the
// same few fonts). Pango's font maps are not to be shared between threads,
// so every thread that lays pages out has its own; a container works with
// the engine of the thread it is bound to (page_container::bind).
struct font_engine {
    PangoFontMap* map = pango_cairo_font_map_new();
    // Keyed by the description written out as a string. The caches are shared pointers because the
    // fonts of every container bound to this thread hold them too.
    std::map<std::string, std::shared_ptr<word_cache>> words;
    unsigned fonts_seen = 0; // the registrations of font files the map knows
};

// Font files added to fontconfig, the family each one holds, and how many
// registrations there have been; shared by every thread.
struct font_files {
    // Guards both fields below. It is held while a file is added to fontconfig, so two threads
    // meeting the same file cannot both add it.
    std::mutex lock;
    // From file path to family name. An empty name marks a file that was added but whose family
    // could not be read, so it is not queried again.
    std::map<std::string, std::string> families;
    // Works as a version number: an engine whose fonts_seen differs from it has a font map that
    // does not know the newest files yet.
    unsigned registrations = 0;
};

font_files& registered_font_files_() {
    static font_files* files = new font_files; // lives to the end
    return *files;
}

// The calling thread's engine. Engines are never freed: the few threads
// that lay pages out live as long as the process, and a font map may still
// be referred to by pages bound to it while the process ends.
font_engine& thread_engine_() {
    // One pointer per thread, so the engine itself needs no lock; the mutex below guards only the
    // list that all threads append to.
    thread_local font_engine* engine = nullptr;
    if (!engine) {
        static std::mutex lock;
        static auto* all = new std::vector<font_engine*>; // keeps them reachable
        engine = new font_engine;
        std::lock_guard<std::mutex> hold(lock);
        all->push_back(engine);
    }
    return *engine;
}

// Tells the engine's font map about font files that other threads (or
// this one) registered since it last looked.
void catch_up_on_fonts_(font_engine& engine) {
    unsigned now = 0;
    {
        // The lock covers just the reading of the counter and is released before Pango is called.
        font_files& files = registered_font_files_();
        std::lock_guard<std::mutex> hold(files.lock);
        now = files.registrations;
    }
    // Telling Pango of a change makes it drop its cached fonts, so it is done only when a file was
    // really added since the last look.
    if (engine.fonts_seen == now)
        return;
    engine.fonts_seen = now;
    if (PANGO_IS_FC_FONT_MAP(engine.map))
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(engine.map));
}

// The description holds family, style, weight and size but no decoration, so an underlined font
// and its plain twin share one cache; a decoration does not change a word's width.
std::shared_ptr<word_cache> word_cache_(font_engine& engine, PangoFontDescription* desc) {
    char* key = pango_font_description_to_string(desc);
    // Creates an empty entry for a new description. The reference stays good because a std::map
    // does not move its entries.
    auto& cache = engine.words[key];
    g_free(key);
    if (!cache)
        cache = std::make_shared<word_cache>();
    return cache;
}

// Pango units to the nearest whole pixel, with 1024 units to a pixel: 1535 gives 2047 / 1024 = 1,
// and 1536 gives 2048 / 1024 = 2.
int pango_round_(int units) {
    return (units + PANGO_SCALE / 2) / PANGO_SCALE;
}

// Whole pixels from Pango units, rounded down and up.
int pango_floor_(int units) {
    // Integer division cuts toward zero, which would round a negative value up, so negatives are
    // turned round first: -1500 gives -((1500 + 1023) / 1024) = -2. Ink above the baseline is
    // negative, so this case is the usual one.
    return units >= 0 ? units / PANGO_SCALE : -((-units + PANGO_SCALE - 1) / PANGO_SCALE);
}
int pango_ceil_(int units) {
    // Rounding up is rounding down mirrored at zero: 1500 becomes -pango_floor_(-1500) = 2.
    return -pango_floor_(-units);
}

void set_colour_(cairo_t* cr, const litehtml::web_color& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Strips blanks and quotes from both ends in any mixture, so a quoted CSS name or url comes out
// bare. A string of nothing else gives an empty one, which callers test for.
std::string trim_(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (std::isspace(static_cast<unsigned char>(s[a])) || s[a] == '"' || s[a] == '\''))
        ++a;
    while (b > a && (std::isspace(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '"' ||
                     s[b - 1] == '\''))
        --b;
    return s.substr(a, b - a);
}

// Works byte by byte, so the result is as long as the input and offsets found in it also fit the
// original; register_font_faces relies on that.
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
        // cairo_clip intersects with the clip already in force and clears the path. Clipping box
        // by box therefore leaves the area common to all of them, where adding every rectangle to
        // one path would give their union.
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

bool image_header_size(const std::string& b, litehtml::size& size) {
    std::uint32_t w = 0, h = 0;
    // The bound is checked before the conversion to int. On false, size is left as it came, and
    // image_size_ counts on that to keep its 0 by 0.
    if (!platform::image::header_size(b.data(), b.size(), w, h) || w > 100000 || h > 100000)
        return false;
    size = size_of_(static_cast<int>(w), static_cast<int>(h));
    return true;
}

// Returns null when the bytes cannot be decoded or converted. The surface belongs to the caller;
// in this class it goes into images_, which destroys it.
cairo_surface_t* decode_image(const std::string& bytes) {
    platform::image::bitmap picture;
    if (platform::image::load_memory(bytes.data(), bytes.size(), picture) !=
        platform::image::status::ok)
        return nullptr;
    std::vector<std::uint8_t> bgra;
    if (platform::image::to_premultiplied_bgra(picture, bgra) != platform::image::status::ok)
        return nullptr;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    int dst_stride = cairo_image_surface_get_stride(surface);
    // Rows are copied one at a time because the decoded rows are packed at width * 4 bytes, while
    // cairo chooses its own stride.
    for (int y = 0; y < picture.height; ++y)
        memcpy(dst + static_cast<size_t>(y) * dst_stride,
               bgra.data() + static_cast<size_t>(y) * picture.width * 4,
               static_cast<size_t>(picture.width) * 4);
    // Cairo has to be told that the pixels were written behind its back.
    cairo_surface_mark_dirty(surface);
    return surface;
}

page_container::page_container() {
    shaping_ = hb_buffer_create();
    bind();
}

page_container::~page_container() {
    // Failed pictures are stored as null, hence the test. The font map is not released here: it
    // belongs to the thread's engine.
    for (auto& [url, surface] : images_)
        if (surface)
            cairo_surface_destroy(surface);
    fonts_.clear();
    hb_buffer_destroy(shaping_);
    if (context_)
        g_object_unref(context_);
}

// Expects a container that is new or unbound, because the context and the layouts are overwritten
// without being released. It must run on the thread that will use the container, whose engine it
// picks up.
void page_container::bind() {
    font_engine& engine = thread_engine_();
    catch_up_on_fonts_(engine);
    font_map_ = engine.map;
    context_ = pango_font_map_create_context(font_map_);
    // Outlines unhinted and metrics linear, so that text measures the same at
    // every zoom and on every machine with the same fonts.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    pango_cairo_context_set_resolution(context_, 96.0);
    cairo_font_options_destroy(options);
    // The fonts made elsewhere measure alike here: the same descriptions in
    // the same fonts.
    for (auto& [key, font] : fonts_) {
        font->words = word_cache_(engine, font->desc);
        font->layout = pango_layout_new(context_);
        pango_layout_set_font_description(font->layout, font->desc);
    }
}

// Releases all that hangs on the old thread's font map but keeps each font's description and
// metrics, so the handles the engine holds stay valid. Until bind runs again nothing may be
// measured or drawn: fonts have neither a layout nor a word cache.
void page_container::unbind() {
    for (auto& [key, font] : fonts_) {
        if (font->face)
            g_object_unref(font->face);
        font->face = nullptr;
        // Makes shape_ load the face anew from the next context instead of taking the null face
        // for a failed load.
        font->face_loaded = false;
        if (font->layout)
            g_object_unref(font->layout);
        font->layout = nullptr;
        // Gives up only this font's share; the cache lives on in the old thread's engine.
        font->words.reset();
    }
    if (context_)
        g_object_unref(context_);
    context_ = nullptr;
    font_map_ = nullptr;
}

// Fonts are left alone, since they are keyed by real family names, and so is base_url. Aliases go,
// because the next page may give the same name to another font file.
void page_container::reset_page() {
    for (auto& [url, surface] : images_)
        if (surface)
            cairo_surface_destroy(surface);
    images_.clear();
    image_sizes_.clear();
    family_aliases_.clear();
    highlights.clear();
    clips_.clear();
    missing_glyphs = 0;
}

std::string page_container::resolve_(const char* src, const char* baseurl) const {
    // An empty or null baseurl means the page's own base; style sheets that were imported bring
    // their own address.
    std::string base = baseurl && *baseurl ? std::string(baseurl) : base_url;
    return resolve_url(base, src ? src : "");
}

// Turns a CSS family list into Pango's comma-separated form, putting the real family in place of
// each name a @font-face rule defined. With "body" aliased to Gentium, the list '"Body", serif'
// becomes "Gentium,serif".
std::string page_container::family_list_(const std::string& css_families) const {
    std::string out;
    size_t i = 0;
    // The bound is <= so that an empty last piece is still visited; after the last piece i becomes
    // size + 1, which ends the loop.
    while (i <= css_families.size()) {
        auto j = css_families.find(',', i);
        if (j == std::string::npos)
            j = css_families.size();
        std::string name = trim_(css_families.substr(i, j - i));
        i = j + 1;
        if (name.empty())
            continue;
        auto alias = family_aliases_.find(lower_(name));
        if (alias != family_aliases_.end())
            name = alias->second;
        if (!out.empty())
            out += ',';
        out += name;
    }
    if (out.empty())
        out = "serif";
    return out;
}

// For each @font-face block, takes the first url after "src" that yields a usable local file and
// maps the block's family name to the family found inside that file. Urls are resolved against
// css_base, or against the page's base when that is empty.
void page_container::register_font_faces(const std::string& css, const std::string& css_base) {
    size_t at = 0;
    while ((at = css.find("@font-face", at)) != std::string::npos) {
        auto open = css.find('{', at);
        auto close = open == std::string::npos ? open : css.find('}', open);
        if (close == std::string::npos)
            break;
        std::string block = css.substr(open + 1, close - open - 1);
        // Moving on to the closing brace now means that every continue below still goes forward to
        // the next block.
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
        // Sources are tried in order. A continue in this loop, for a path that is empty, refused
        // or not accepted by fontconfig, goes on to the next url of the same block.
        while ((u = lower.find("url(", u)) != std::string::npos) {
            auto e = block.find(')', u);
            if (e == std::string::npos)
                break;
            std::string ref = trim_(block.substr(u + 4, e - u - 4));
            u = e;
            std::string path =
                file_url_to_path(resolve_url(css_base.empty() ? base_url : css_base, ref));
            if (path.empty() || (font_file_allowed && !font_file_allowed(path)))
                continue;
            // Font files are registered with fontconfig once per process; every
            // page that names them gets its own alias.
            std::string real_family;
            {
                font_files& files = registered_font_files_();
                std::lock_guard<std::mutex> hold(files.lock);
                auto known = files.families.find(path);
                if (known == files.families.end()) {
                    if (!FcConfigAppFontAddFile(nullptr,
                                                reinterpret_cast<const FcChar8*>(path.c_str())))
                        continue;
                    int count = 0;
                    FcPattern* pattern = FcFreeTypeQuery(
                        reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
                    if (pattern) {
                        FcChar8* real = nullptr;
                        // The string belongs to the pattern, so it is copied before the pattern is
                        // destroyed.
                        if (FcPatternGetString(pattern, FC_FAMILY, 0, &real) == FcResultMatch &&
                            real)
                            real_family = reinterpret_cast<const char*>(real);
                        FcPatternDestroy(pattern);
                    }
                    known = files.families.emplace(path, real_family).first;
                    ++files.registrations;
                }
                real_family = known->second;
            }
            // Keyed in lower case, as family_list_ looks names up. With no family name read from
            // the file there is no alias, and the CSS name goes to Pango as written.
            if (!real_family.empty())
                family_aliases_[lower_(family)] = real_family;
            break;
        }
    }
    // Lets this thread's font map see new files at once, before create_font asks for them; other
    // threads catch up at their next bind or registration.
    catch_up_on_fonts_(thread_engine_());
}

// The returned handle is a plain pointer to a font that fonts_ owns. It stays valid across pages
// and across unbind and bind, until the container is destroyed.
litehtml::uint_ptr page_container::create_font(const litehtml::tchar_t* faceName, int size,
                                               int weight, litehtml::font_style italic,
                                               unsigned int decoration,
                                               litehtml::font_metrics* fm) {
    // Fonts are made once and kept for every later page: the pages of a book
    // use the same few.
    const std::string families = family_list_(faceName ? faceName : "");
    // Built from the resolved families, not the CSS names: if two pages both call a font "body"
    // but mean different files with different families, they get different keys. A key reads like
    // "Gentium,serif/16/400/0/0".
    const std::string key = families + "/" + std::to_string(size) + "/" + std::to_string(weight) +
                            "/" + std::to_string(static_cast<int>(italic)) + "/" +
                            std::to_string(decoration);
    std::unique_ptr<page_font>& kept = fonts_[key];
    if (!kept)
        kept.reset(make_font_(families, size, weight, italic, decoration));
    page_font* font = kept.get();
    if (fm) {
        fm->ascent = font->ascent;
        fm->descent = font->descent;
        fm->height = font->height;
        fm->x_height = font->x_height;
        // Blanks need drawing when a decoration has to run on beneath them, or when the font is
        // italic.
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

// Needs a bound container, since the layout and the metrics come from its context.
page_font* page_container::make_font_(const std::string& families, int size, int weight,
                                      litehtml::font_style italic, unsigned int decoration) {
    auto* font = new page_font;
    font->desc = pango_font_description_new();
    pango_font_description_set_family(font->desc, families.c_str());
    // An absolute size is in device units, so the pixel size is taken as it is and not scaled by
    // the context's resolution.
    pango_font_description_set_absolute_size(font->desc, static_cast<double>(size) * PANGO_SCALE);
    pango_font_description_set_weight(font->desc, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(
        font->desc, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    font->decoration = decoration;
    font->words = word_cache_(thread_engine_(), font->desc);
    font->layout = pango_layout_new(context_);
    pango_layout_set_font_description(font->layout, font->desc);
    PangoFontMetrics* metrics = pango_context_get_metrics(context_, font->desc, nullptr);
    font->ascent = pango_round_(pango_font_metrics_get_ascent(metrics));
    font->descent = pango_round_(pango_font_metrics_get_descent(metrics));
    // Summed from the rounded parts, so that draw_text, which finds the baseline at the box's
    // bottom less the descent, lands on a whole pixel exactly ascent below the top.
    font->height = font->ascent + font->descent;
    font->underline_position = pango_round_(pango_font_metrics_get_underline_position(metrics));
    // A thin line in a small font could round to 0 pixels and vanish, so it gets at least 1.
    font->underline_thickness =
        std::max(1, pango_round_(pango_font_metrics_get_underline_thickness(metrics)));
    font->strike_position = pango_round_(pango_font_metrics_get_strikethrough_position(metrics));
    font->strike_thickness =
        std::max(1, pango_round_(pango_font_metrics_get_strikethrough_thickness(metrics)));
    pango_font_metrics_unref(metrics);
    pango_layout_set_text(font->layout, "x", 1);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(font->layout, &ink, nullptr);
    // The x-height is the inked height of a measured "x"; where that has no ink, half the ascent
    // stands in.
    font->x_height = ink.height > 0 ? ink.height : font->ascent / 2;
    return font;
}

page_font::~page_font() {
    if (face)
        g_object_unref(face);
    if (layout)
        g_object_unref(layout);
    if (desc)
        pango_font_description_free(desc);
}

void page_container::delete_font(litehtml::uint_ptr) {
    // Kept for later pages; freed with the container.
}

int page_container::text_width_of(std::string_view text, page_font* font) {
    return word_of(text, font).width;
}

// Looks in the cache of the font's description first, then tries shape_, and leaves the word to a
// Pango layout when that fails. Null fonts and empty text give default metrics and are not cached.
word_metrics page_container::word_of(std::string_view text, page_font* font) {
    if (!font || text.empty())
        return {};
    word_cache& words = *font->words;
    auto it = words.map.find(text);
    if (it != words.map.end())
        return it->second;
    word_metrics m;
    if (!shape_(text, font, m)) {
        pango_layout_set_text(font->layout, text.data(), static_cast<int>(text.size()));
        PangoRectangle ink, logical;
        pango_layout_get_extents(font->layout, &ink, &logical);
        const int baseline = pango_layout_get_baseline(font->layout);
        m.width = pango_round_(logical.width);
        if (ink.width > 0 && ink.height > 0) {
            // Layout extents count from the layout's top, so the baseline is taken off to make
            // them relative to it, negative above. With the baseline at 15360, ink.y 3072 and ink
            // height 12800, the top is -12288 / 1024 = -12 and the bottom is 512 rounded up to 1.
            m.ink_top = pango_floor_(ink.y - baseline);
            m.ink_bottom = pango_ceil_(ink.y + ink.height - baseline);
        }
    }
    // Bounds the memory of a cache that lives as long as its thread: past 200000 words it starts
    // again from empty.
    if (words.map.size() > 200000) {
        words.map.clear();
        words.texts.clear();
    }
    // The key is made from the copy kept in texts, not from the caller's text, which may be gone
    // after the call. That is why the two containers are filled in this order and emptied
    // together.
    words.texts.emplace_back(text);
    words.map.emplace(words.texts.back(), m);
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
        // Set before the load, so that a face that cannot be loaded is tried once and not again
        // for every word.
        font->face_loaded = true;
        font->face = pango_context_load_font(context_, font->desc);
    }
    hb_font_t* shaper = font->face ? pango_font_get_hb_font(font->face) : nullptr;
    if (!shaper)
        return false;
    hb_buffer_clear_contents(shaping_);
    hb_buffer_add_utf8(shaping_, text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    // Script, direction and language are guessed from the text itself, so the buffer must be
    // filled first.
    hb_buffer_guess_segment_properties(shaping_);
    hb_shape(shaper, shaping_, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(shaping_, &count);
    const hb_glyph_position_t* places = hb_buffer_get_glyph_positions(shaping_, &count);
    const bool round = pango_context_get_round_glyph_positions(context_);
    long width = 0;
    int top = 0, bottom = 0;
    bool inked = false;
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, codepoint holds a glyph index, and 0 is the font's missing glyph. Nothing
        // has been written to m by then, so word_of can go on to Pango with it untouched.
        if (glyphs[i].codepoint == 0)
            return false;
        width += round ? PANGO_UNITS_ROUND(places[i].x_advance) : places[i].x_advance;
        PangoRectangle ink;
        pango_font_get_glyph_extents(font->face, glyphs[i].codepoint, &ink, nullptr);
        // Glyphs without ink, such as blanks, add to the width but must not stretch the ink box.
        if (ink.width <= 0 || ink.height <= 0)
            continue;
        // HarfBuzz offsets grow upward while Pango's extents grow downward, hence the subtraction:
        // a mark raised by 200 units gets a y smaller by 200.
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

// Draws one line with its left end at x on the given baseline. The layout is the one used for
// measuring, so its text is set afresh each time.
void page_container::show_text(cairo_t* cr, const std::string& text, page_font* font,
                               litehtml::web_color color, double x, double baseline) {
    if (text.empty() || !font)
        return;
    pango_layout_set_text(font->layout, text.data(), static_cast<int>(text.size()));
    PangoLayoutLine* line = pango_layout_get_line_readonly(font->layout, 0);
    if (!line)
        return;
    // Adds up over all text shown since reset_page.
    missing_glyphs += pango_layout_get_unknown_glyphs_count(font->layout);
    set_colour_(cr, color);
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, line);
}

void page_container::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                               litehtml::uint_ptr hFont, litehtml::web_color color,
                               const litehtml::position& pos) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    auto* font = reinterpret_cast<page_font*>(hFont);
    if (!cr || !font || !text)
        return;
    save_and_clip_(cr, clips_);
    std::string s(text);
    // Inverse of the metrics given in create_font: the box ends one descent below the baseline.
    int baseline = pos.bottom() - font->descent;
    show_text(cr, s, font, color, pos.x, baseline);
    int width = text_width_of(s, font);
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

    // A highlight is a pair of byte offsets into the word, from inclusive, to exclusive. Both are
    // cut to the word's length, so a range reaching past the end covers what there is, and an
    // empty one draws nothing.
    auto hl = highlights.find(text);
    if (hl != highlights.end()) {
        size_t from = std::min(hl->second.first, s.size()),
               to = std::min(hl->second.second, s.size());
        if (from < to) {
            // The edges are the widths of the text before each offset. For bytes 2 to 5 the box
            // runs from the width of the first 2 bytes to the width of the first 5.
            int x0 = pos.x + text_width_of(s.substr(0, from), font);
            int x1 = pos.x + text_width_of(s.substr(0, to), font);
            // A highlight that reaches the word's end goes on to the edge of its box where that
            // lies further right than the measured text.
            if (to == s.size())
                x1 = std::max(x1, pos.right());
            cairo_rectangle(cr, x0, pos.y, x1 - x0, pos.height);
            cairo_clip(cr);
            // the system's highlight colours: white text on blue
            cairo_set_source_rgb(cr, 51 / 255.0, 153 / 255.0, 1.0);
            cairo_paint(cr);
            // The whole word is drawn again, not just the marked part, so that its letters fall
            // exactly where they were; the clip lets only the marked part show. The restore below
            // drops this clip with the others.
            show_text(cr, s, font, litehtml::web_color(255, 255, 255), pos.x, baseline);
        }
    }
    cairo_restore(cr);
}

int page_container::pt_to_px(int pt) const {
    // CSS has 96 pixels and 72 points to the inch: 12pt gives 16, and 10pt gives 13.33, rounded to
    // 13.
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
    if (!cr)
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
        const auto& p = marker.pos;
        switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            cairo_set_line_width(cr, 1);
            // A 1 pixel stroke lies half on each side of its path, so the radius is half a pixel
            // less: in an 8 pixel box it is 3.5, and the ring's outer edge is at 4, just inside
            // the box.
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

// The surface stays the property of images_; callers must not destroy it or keep it past
// reset_page.
cairo_surface_t* page_container::image_surface(const std::string& url) {
    auto it = images_.find(url);
    if (it != images_.end())
        return it->second;
    cairo_surface_t* surface = nullptr;
    std::string bytes;
    if (loader && loader(url, bytes))
        surface = decode_image(bytes);
    // A failure is stored as null as well, so a picture that cannot be fetched or decoded is not
    // asked for again at every drawing.
    images_.emplace(url, surface);
    return surface;
}

// Answers from the decoded pictures, then from the known sizes, and fetches the bytes only when
// both fail. A picture that cannot be loaded counts as 0 by 0, and that answer is remembered too.
litehtml::size page_container::image_size_(const std::string& url) {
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
    if (loader && loader(url, bytes) && !image_header_size(bytes, size)) {
        // Not a kind whose header we read: the picture itself tells.
        cairo_surface_t* img = decode_image(bytes);
        // Having been decoded anyway, the picture is kept for image_surface. The search above
        // found no entry for this url, so the emplace really stores it and no surface is lost.
        images_.emplace(url, img);
        if (img)
            size =
                size_of_(cairo_image_surface_get_width(img), cairo_image_surface_get_height(img));
    }
    image_sizes_.emplace(url, size);
    return size;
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
    sz = image_size_(resolve_(src, baseurl));
}

void page_container::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr)
        return;
    save_and_clip_(cr, clips_);
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_clip(cr);
    if (bg.color.alpha) {
        set_colour_(cr, bg.color);
        cairo_paint(cr);
    }
    cairo_surface_t* img =
        bg.image.empty() ? nullptr : image_surface(resolve_(bg.image.c_str(), bg.baseurl.c_str()));
    // Zero sizes are kept out because the scale made from them below could not be inverted.
    if (img && bg.image_size.width > 0 && bg.image_size.height > 0) {
        int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(img);
        cairo_matrix_t m;
        // The matrix is built from picture to page and then inverted, since cairo wants page to
        // picture. A picture 200 wide shown 100 wide at x 10 has scale 0.5, so page x 60 reads
        // picture column (60 - 10) / 0.5 = 100.
        cairo_matrix_init_translate(&m, bg.position_x, bg.position_y);
        cairo_matrix_scale(&m, static_cast<double>(bg.image_size.width) / iw,
                           static_cast<double>(bg.image_size.height) / ih);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pattern, &m);
        // Starts as the box of a single copy. A repeating direction widens it to the clip box on
        // that axis, and the pattern's extend mode fills it with copies still aligned to the first
        // one.
        double x = bg.position_x, y = bg.position_y, w = bg.image_size.width,
               h = bg.image_size.height;
        switch (bg.repeat) {
        case litehtml::background_repeat_repeat:
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            x = bg.clip_box.x, y = bg.clip_box.y, w = bg.clip_box.width, h = bg.clip_box.height;
            break;
        case litehtml::background_repeat_repeat_x:
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            x = bg.clip_box.x, w = bg.clip_box.width;
            break;
        case litehtml::background_repeat_repeat_y:
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            y = bg.clip_box.y, h = bg.clip_box.height;
            break;
        default:
            break;
        }
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    }
    cairo_restore(cr);
}

void page_container::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                  const litehtml::position& p, bool) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr)
        return;
    save_and_clip_(cr, clips_);
    // A side of style none or hidden may still carry a width, so both are tested.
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
        // Light seems to come from the top left: an inset box has its top and left sides dark, an
        // outset box its bottom and right ones. Dark halves each colour channel, 200 to 100, and
        // keeps the alpha.
        bool dark = (b.style == litehtml::border_style_inset && top_left) ||
                    (b.style == litehtml::border_style_outset && !top_left);
        set_colour_(cr, shade(b.color, dark));
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    side(borders.top, true, p.x, p.y, p.width, borders.top.width);
    side(borders.bottom, false, p.x, p.bottom() - borders.bottom.width, p.width,
         borders.bottom.width);
    // Top and bottom take the full width, so the left and right sides fit between them and no
    // corner is painted twice, which would show in a translucent colour. In a box 100 high with
    // borders of 2 and 3, they are 95 high.
    side(borders.left, true, p.x, p.y + borders.top.width, borders.left.width,
         p.height - borders.top.width - borders.bottom.width);
    side(borders.right, false, p.right() - borders.right.width, p.y + borders.top.width,
         borders.right.width, p.height - borders.top.width - borders.bottom.width);
    cairo_restore(cr);
}

void page_container::set_caption(const litehtml::tchar_t*) {}

void page_container::set_base_url(const litehtml::tchar_t* url) {
    // Resolved against the base so far, so a relative address works too; an empty or null one
    // changes nothing.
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
            // The first character may be several bytes long, and its capital may have another
            // length, so the text is put together anew from the capital and the untouched rest.
            // Joining happens before the assignment, as next points into text.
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
        // GLib allocated the result, so it is copied into text and then freed.
        text = out;
        g_free(out);
    }
}

void page_container::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                litehtml::tstring& baseurl) {
    std::string absolute = resolve_url(baseurl.empty() ? base_url : baseurl, url);
    std::string bytes;
    if (loader && loader(absolute, bytes)) {
        text = bytes;
        // The sheet's own address becomes the base for the relative urls inside it. If loading
        // fails, text and baseurl stay as they were.
        baseurl = absolute;
        register_font_faces(text, absolute);
    }
}

void page_container::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                              bool) {
    // Clips form a stack, pushed and popped in pairs by the engine. Nothing is clipped here: each
    // drawing call applies the whole stack through save_and_clip_.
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
    // On null, litehtml makes its own element for the tag.
    return nullptr;
}

void page_container::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = viewport_width;
    media.height = media.device_height = viewport_height;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    // The same 96 that bind gives Pango and pt_to_px reckons with, so media queries agree with the
    // layout.
    media.resolution = 96;
}

void page_container::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

} // namespace platform::html
