#pragma once
// The drawing and font side of the page host: litehtml's document_container
// over cairo and pango. Internal to platform/html.
#include "platform/html/layout/background_layers.h"
#include "platform/html/layout/book_style_names.h"
#include "platform/html/source/css_namespaces.h"
#include "platform/html/text/word_table.h"

#include <cairo.h>
#include <hb.h>
#include <litehtml.h>
#include <pango/pangocairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::pictures {
class picture_budget;
struct helper_font;
} // namespace platform::pictures

namespace platform::html {

// One font handle given to litehtml.
class book_fonts;
class svg_picture;
struct picture_job;
struct font_engine;

// What a font's description measures in one set of fonts, CSS pixels: the
// same on every thread, so found once and shared (page_container::make_font_).
struct font_measures {
    int ascent = 0, descent = 0, height = 0, x_height = 0;
    int underline_position = 0, underline_thickness = 1;
    int strike_position = 0, strike_thickness = 1;
};

struct page_font : font_measures {
    page_font() = default;
    page_font(const page_font&) = delete;
    page_font& operator=(const page_font&) = delete;
    ~page_font();

    std::string key;      // under which the container keeps it
    std::string base_key; // a variant's: the font it varies
    unsigned set = 0;     // the id of the book's fonts it was made in (0: the system's)
    unsigned stamp = 0;   // the last page load that asked for it
    bool book = false;    // its families are fonts of the page's book
    PangoFontDescription* desc = nullptr;
    PangoContext* context = nullptr;      // of its engine (the container's)
    PangoContext** rtl_context = nullptr; // the container's for drawing right to left
    PangoLayout* layout = nullptr;        // measuring and drawing layout of this font
    PangoLayout* rtl_layout = nullptr;    // drawing words of right-to-left runs (made when needed)
    PangoFont* face = nullptr; // the font that words are shaped in (loaded when first needed)
    bool face_loaded = false;
    // The ink of the glyphs of `face` read so far, by glyph: a word takes
    // the font lock only for glyphs new to the font.
    std::unordered_map<unsigned, PangoRectangle> glyph_inks;
    unsigned decoration = 0;
    // Variants the engine does not ask for (book_styles.h): small capitals
    // (pango's, synthesised where the font has none), spacing added after
    // every character (CSS pixels) and the language whose glyphs are
    // wanted.
    bool small_caps = false;
    int letter_spacing = 0;
    PangoLanguage* language = nullptr;
    // word cache, shared by every font of the same description and variant
    std::shared_ptr<word_table> words;

    // What tells the word caches of variants apart beyond the description.
    std::string variant_key() const;
};

// The variant of a font an element's style asks for.
struct font_variant_wish {
    bool small_caps = false;
    int letter_spacing = 0;
    std::string language; // empty: the page's own
};

// Loads the bytes a page refers to (style sheets, images); returns false
// when they cannot be had.
using resource_loader = std::function<bool(const std::string& url, std::string& bytes)>;

class page_container : public litehtml::document_container {
public:
    page_container();
    ~page_container();
    page_container(const page_container&) = delete;
    page_container& operator=(const page_container&) = delete;

    resource_loader loader;
    int viewport_width = 800; // in CSS pixels
    int viewport_height = 600;
    std::string base_url;
    // What the page may still use of its style bytes (style_bounds.h).
    std::size_t style_budget = 0;
    // The namespaces of the page's attributes (css_namespaces.h).
    page_namespaces namespaces;

    // While a page of a paged document is drawn: the rows that hold its own
    // lines, viewport CSS pixels [top, bottom). A word or list marker whose
    // box's middle row lies outside them belongs to a line of the page
    // before or after, and its ink (a descender, the dots under a letter,
    // the tops of a heading's letters) is not drawn on this page.
    struct own_rows_band {
        bool set = false;
        double top = 0, bottom = 0;
        bool holds(const litehtml::position& p) const {
            const double middle = p.y + p.height / 2.0;
            return !set || (middle >= top && middle < bottom);
        }
        // Whether a box (a background, a border) that begins at `p` belongs
        // to the page after: it begins in the page's last row (the row the
        // next page shows at its head) or below it, where nothing of its
        // content can stand on this page, and would show as a dash of its
        // top edge or its side bar at the page's foot.
        bool after(const litehtml::position& p) const { return set && p.y >= bottom - 1; }
    };
    own_rows_band own_rows;
    // The page's own words whose box reaches below `own_rows`, noted while
    // the page is drawn, so that their ink below the page's last row is drawn
    // with them (it shows on the page's canvas below its content).
    struct word_past_foot {
        std::string text; // as drawn
        page_font* font = nullptr;
        litehtml::web_color color;
        litehtml::position pos;
        std::vector<litehtml::position> clips;
        bool rtl = false;
    };
    std::vector<word_past_foot> words_past_foot;
    // Draws the words noted in `words_past_foot` again, within the clip set
    // on `cr` (the rows below the page's content), and forgets them.
    void draw_words_past_foot(cairo_t* cr);

    // Selected byte range of a text element (keyed by its text buffer), painted
    // as a highlight while drawing.
    std::unordered_map<const char*, std::pair<size_t, size_t>> highlights;
    // The backgrounds of several layers of the page's elements, drawn in
    // place of the engine's one picture (background_layers.h).
    background_layer_sets background_layers;

    // Sizes of form controls, which the engine lays out as images whose source
    // begins with "quarlo-control:".
    std::function<bool(const std::string& url, litehtml::size& size)> control_size;
    // Called for every element the document creates; may make a form control.
    std::function<std::shared_ptr<litehtml::element>(
        const char* tag, const litehtml::string_map& attrs,
        const std::shared_ptr<litehtml::document>& doc)>
        element_factory;

    // Loads the fonts of every @font-face rule of a style sheet text into
    // the fonts of the page's book (book_fonts.h), read through `loader`.
    void register_font_faces(const std::string& css, const std::string& css_base);

    // A page at `page_url` begins to load: it lays out with the fonts of its
    // book (those loaded so far; its style sheets may add more), and the
    // fonts of the page shown so far stay until end_page.
    void begin_page(const std::string& page_url);
    // The page has its styles: fonts of another book that it did not ask
    // for go.
    void end_page();

    // The font an element gets for a variant the engine does not ask for
    // (the font itself when none is wished); kept with the container's
    // fonts.
    page_font* font_variant(page_font* font, const font_variant_wish& wish);

    // What the page's text and style sheets name: styles book_styles.h
    // applies, and right-to-left directions (bidi_lines.h).
    book_style_names book_styles;
    bool wants_directions = false;

    // Text buffers of the words that read right to left (bidi_lines.h):
    // drawn from their right edge, with mirrored brackets.
    std::unordered_set<const char*> rtl_words;

    // Words of boxes that end their text in an ellipsis (text_overflow.h),
    // keyed by text buffer: the room the word has before the box's edge; the
    // word is drawn cut, with "…", to fit it (not at all when it is 0).
    std::unordered_map<const char*, int> ellipsis_rooms;

    // Characters drawn since the last reset_page that no installed font has
    // (pango draws each as a box holding its code).
    int missing_glyphs = 0;

    // True when the page has asked for a picture's size (the page holds
    // pictures, which may have to be made to fit it).
    bool has_pictures() const { return !image_sizes_.empty() || !svgs_.empty(); }

    // The page is going to be shown: once it is laid out, the pictures whose
    // sizes its layout read are decoded ahead on another thread
    // (picture_decoder.h), each at the size the layout draws it, up to
    // `ahead_pixel_budget` pixels of their own a page (a chapter full of
    // pictures does not hold them all decoded before they are shown); the
    // others are decoded when first drawn. Off for pages that are only
    // measured (a page count), whose pictures are never drawn.
    bool decode_ahead = false;
    static constexpr long long ahead_pixel_budget = 4LL * 1000 * 1000;
    // After a layout of the page below `root`, drawn at `scale` device
    // pixels a CSS pixel: hands the pictures whose sizes the page has read,
    // and which are not decoded yet, to the decoding thread within the
    // budget, each within the largest box an <img> of it was given (a
    // picture drawn otherwise, as a background, at its own size).
    void decode_pictures_ahead(const litehtml::element::ptr& root, double scale);

    // Forgets the pictures, font names and missing glyphs of the previous page.
    void reset_page();
    // A page is drawn from now on: its pictures share a budget of the
    // picture helper's time of their own (those decoded ahead, and those
    // laid out before, share the previous one).
    void begin_drawing();

    // Whether the picture an <img> names as `src` could not be had or drawn
    // the last time it was asked for: a file that cannot be read, bytes that
    // are no picture, a decoding ended by the picture helper's limits or
    // one the helper could not take. Its place shows as a browser shows a
    // broken picture (page_image.h).
    bool picture_unshown(const char* src) const;
    // Draws the place of an unshown picture in `box` (page pixels): a thin
    // grey frame, a broken-picture mark at its start where there is room,
    // and `alt` set in `font` and `color` beside it, wrapped to the box;
    // with `text_only` the alt text alone (a picture laid out as its alt
    // text). Nothing of it on a page that shows the box's rows no more.
    void draw_unshown_picture(litehtml::uint_ptr hdc, const litehtml::position& box,
                              const std::string& alt, litehtml::uint_ptr font,
                              litehtml::web_color color, bool text_only);
    // `alt` wrapped at its blanks into lines no wider than `width` where a
    // word allows (0: one line), as draw_unshown_picture sets it.
    std::vector<std::string> alt_lines(const std::string& alt, litehtml::uint_ptr font, int width);
    // The room draw_unshown_picture leaves around the alt text of a framed
    // place: the frame's and, where the mark is drawn, the mark's.
    static constexpr int unshown_mark_side = 16;
    static constexpr int unshown_inset = 2;

    // A container works with the fonts of the thread it is bound to; it is
    // made bound to the thread that makes it. To move it to another thread,
    // it lets go of those fonts on its old thread (unbind) and takes the new
    // thread's on the new one (bind); in between nothing measures or draws
    // with it. Its fonts keep their handles (the pages' elements hold them)
    // and their metrics.
    void unbind();
    void bind();

    // Width of a text in a font, in CSS pixels.
    int text_width_of(std::string_view text, page_font* font);
    // The start of a word that fits `room` pixels with an ellipsis after it.
    std::string with_ellipsis(const std::string& word, page_font* font, int room);
    // Width and ink rows of a text in a font (measured once per font).
    word_metrics word_of(std::string_view text, page_font* font);
    // The context of the system's fonts.
    PangoContext* pango_context() const { return contexts_[0]; }
    // The picture at `url` decoded at no more than `want_width` x
    // `want_height` device pixels (its proportions kept; 0: its own size), so
    // that a huge picture drawn small holds no more memory than its drawn
    // size. A picture decoded smaller than a later draw wants is decoded
    // again at the larger size. The container owns the surface.
    cairo_surface_t* image_surface(const std::string& url, int want_width = 0, int want_height = 0);

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                    bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc,
              const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                  bool valid_x, bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element>
    create_element(const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
                   const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    // Draws a word's glyphs and its decorations; returns its width.
    int draw_word_(cairo_t* cr, const std::string& s, page_font* font, litehtml::web_color color,
                   const litehtml::position& pos, bool rtl);
    // Draws a text with a font at a baseline position; used by form controls.
    void show_text(cairo_t* cr, const std::string& text, page_font* font, litehtml::web_color color,
                   double x, double baseline, bool rtl = false);

private:
    std::string resolve_(const char* src, const char* baseurl) const;
    // The families pango is asked for; `book` tells whether any is a font
    // of the page's book. Those fonts' names are put between `quote`s.
    std::string family_list_(const std::string& css_families, bool& book,
                             const std::string& quote = "") const;
    // Fills in a font's layout, words and metrics from its description.
    void make_font_(page_font& font);
    PangoContext* new_context_(PangoFontMap* map, PangoDirection direction) const;
    PangoLayout* new_layout_(PangoContext* context, const page_font& font) const;
    PangoLayout* layout_for_(page_font* font, bool rtl);
    void rebind_();
    // True when the book's fonts are not those the container is bound to.
    bool fonts_changed_();

    std::shared_ptr<book_fonts> book_fonts_; // the page's book's, while it has any
    std::shared_ptr<book_fonts> held_fonts_; // the previous page's, while a page loads
    std::string fonts_page_url_;             // the page that is loading
    // The engines of the thread bound to: the system's fonts, and the
    // book's (null without fonts of the book), with a context of each, and
    // one for drawing right to left made when first needed.
    font_engine* engines_[2] = {nullptr, nullptr};
    PangoContext* contexts_[2] = {nullptr, nullptr};
    PangoContext* rtl_contexts_[2] = {nullptr, nullptr};
    unsigned bound_set_ = 0; // id of the book's fonts bound to (0: none)
    unsigned bound_version_ = 0;
    unsigned load_stamp_ = 0;
    hb_buffer_t* shaping_ = nullptr; // reused for every word shaped
    litehtml::size image_size_(const std::string& url);
    bool shape_(std::string_view text, page_font* font, word_metrics& m);

    // Paints the picture at `url`, `width` x `height` CSS pixels with its
    // first tile at (x, y), repeated as `repeat` says over `area`.
    void paint_background_picture_(cairo_t* cr, const std::string& url, double x, double y,
                                   double width, double height, litehtml::background_repeat repeat,
                                   const litehtml::position& area);
    // Paints the layers of `set` for the engine's background `bg`, the
    // colour first; `canvas`: the area of the root's background.
    void paint_background_layers_(cairo_t* cr, const litehtml::background_paint& bg,
                                  const layered_background& set, const litehtml::position& canvas);

    // The bytes at a URL: a data: URL's own, else the loader's.
    bool read_(const std::string& url, std::string& bytes);
    svg_picture* svg_(const std::string& url);
    // An SVG picture's text with the families of the book's @font-face
    // rules named as the fonts themselves are (as family_list_ does).
    std::string svg_with_book_families_(const std::string& svg) const;
    // The SVG bytes with the style sheets its <?xml-stylesheet?> lines link
    // (resolved against `base`) written into it as a <style> element, which
    // librsvg applies, since it reads no file itself; the fonts of their
    // @font-face rules join the book's.
    std::string svg_with_linked_sheets_(const std::string& svg, const std::string& base);
    // The picture drawn at that size with the book's fonts.
    cairo_surface_t* svg_surface_(svg_picture& svg, int width, int height);
    // Whether `decoded` holds the picture at `url` large enough for a draw
    // that wants `want_width` x `want_height` (0: its own size).
    bool covers_(const std::string& url, cairo_surface_t* decoded, int want_width,
                 int want_height) const;

    // Hands `bytes` of the picture at `url` of `size` to the decoding
    // thread, to be decoded within `fit_width` x `fit_height` (0: whole),
    // when the page decodes ahead and the budget allows.
    void decode_ahead_(const std::string& url, std::string&& bytes, const litehtml::size& size,
                       int fit_width, int fit_height);

    // The pictures decoded, null for one that failed; a picture not drawn
    // whose page's budget was short (or that found no picture helper) is
    // not kept as failed: the next drawing tries again.
    std::map<std::string, cairo_surface_t*> images_;
    std::map<std::string, std::shared_ptr<picture_job>> decoding_; // being decoded ahead
    long long ahead_pixels_ = 0; // handed to the decoding thread for this page
    std::map<std::string, std::unique_ptr<svg_picture>> svgs_; // SVG pictures by URL
    // The helper's time the pictures of the page drawn last share
    // (platform/pictures/picture_helper.h).
    std::shared_ptr<pictures::picture_budget> picture_budget_;
    // The book's fonts, for the text of its SVG pictures.
    std::vector<pictures::helper_font> svg_fonts_() const;
    std::map<std::string, litehtml::size> image_sizes_; // from the pictures' headers
    // The pictures (resolved URLs) not had or not drawn when last asked for.
    std::unordered_set<std::string> unshown_;
    // Fonts made, by resolved families, size, weight, style and decoration.
    std::unordered_map<std::string, std::unique_ptr<page_font>> fonts_;
    // @font-face name (lower case) -> the families it stands for: the set's
    // own family of the files the page declares under that name, then the
    // files' own family should that one not be had.
    std::map<std::string, std::vector<std::string>> family_aliases_;
    std::map<std::string, std::vector<std::string>> family_files_; // name -> font URLs
    std::vector<litehtml::position> clips_;
};

} // namespace platform::html
