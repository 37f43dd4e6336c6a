#pragma once
// Our stand-in for the hosted browser control: one HTML document shown in a
// viewport, laid out by litehtml and drawn with cairo and pango, in-process
// and synchronous, but for pages of the network, which load off the UI
// thread once a way back to it is registered (network_load.h) and complete
// later. Pages never run scripts. Every call is made on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace litehtml {
class element;
}

namespace platform::html {

class document_impl;
struct network_job;

// A caller's 32-bit premultiplied bitmap: bytes B, G, R, A, top row first.
struct bitmap_view {
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
    std::uint8_t* pixels = nullptr;
};

struct rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// What a page break finds in a stretch of rows (document::break_boxes).
enum class box_kind {
    backdrop, // a background or a left or right border: a page may end across it
    ink,      // the ink of words, their decorations, list markers
    solid,    // pictures, form controls, top and bottom borders
    line,     // a line box: its rows belong to one line of text
};

struct kept_box {
    rect box;
    box_kind kind = box_kind::ink;
    // A line of a heading (h1-h6 or an element marked role="heading"), a
    // caption or a term, the last line of a block that asks for no break
    // after it (break-after: avoid), or a list item's own line above the
    // list nested in it: it introduces what follows it and does not end a
    // page before it.
    bool lead = false;
    // A top or bottom border (solid), not a picture or a control.
    bool edge = false;
    // Of a backdrop: the last row of its box's content; the rows below it
    // are the box's bottom padding and border.
    int content_bottom = 0;
};

// The browser's ready states.
enum class ready_state : int {
    uninitialized = 0,
    loading = 1,
    loaded = 2,
    interactive = 3,
    complete = 4
};

// The cursor the host should show over the page.
enum class cursor_kind : int { arrow = 0, hand = 1, text = 2 };

// Status given with a navigation error when the transport itself failed (no
// HTTP status): the browser's "resource not found".
constexpr int navigate_error_not_found = static_cast<int>(0x800C0005u);

// What an http: page is fetched with.
struct http_credentials {
    std::string user;
    std::string password;
    std::string cookie_file; // read and written when not empty
};

// One resource a page asked for (a style sheet, a picture, a font) and what
// came of it: "read", "fetched", "failed" or "refused: " and the reason.
struct fetch_record {
    std::string url;
    std::string outcome;
};

// One element of a document. A default-constructed element is "none".
class element {
public:
    element() = default;
    explicit operator bool() const { return static_cast<bool>(el_); }
    bool operator==(const element& o) const { return el_ == o.el_; }
    bool operator!=(const element& o) const { return el_ != o.el_; }

    std::string tag_name() const; // upper case, as the browser reports it
    std::string id() const;
    // Any attribute, including ones HTML does not know (position markers).
    std::optional<std::string> attribute(const std::string& name) const;
    std::string href() const;          // the href attribute as written
    std::string href_absolute() const; // resolved against the document's base
    int offset_left() const;
    int offset_top() const;
    // How far (CSS pixels, 0 or more) what the element paints reaches above
    // its border box: the padding and border of an inline box of its first
    // line rise above the line, and above the element's top.
    int painted_rise() const;
    int offset_width() const;
    int offset_height() const;
    element offset_parent() const;
    element parent() const;
    rect bounding_client_rect() const; // viewport coordinates, CSS pixels
    std::string inner_text() const;
    // The value of a style property in effect on the element, inherited
    // ones from its ancestors: "font-size" in pixels ("20px"), "color" as
    // "#rrggbb", anything else as its style sheet wrote it ("'DejaVu Serif'").
    std::string current_style(const std::string& property) const;

private:
    friend class document_impl;
    friend class document;
    std::shared_ptr<document_impl> doc_;
    std::shared_ptr<litehtml::element> el_;
};

// A place in the text of a document: a text run and a character offset in it.
struct text_position {
    int run = 0;
    int offset = 0;
    bool operator==(const text_position& o) const { return run == o.run && offset == o.offset; }
    bool operator<(const text_position& o) const {
        return run < o.run || (run == o.run && offset < o.offset);
    }
    bool operator<=(const text_position& o) const { return !(o < *this); }
};

// How set_end_point moves an end of a range.
enum class end_point { start_to_start, start_to_end, end_to_start, end_to_end };

// A stretch of the document's text.
class text_range {
public:
    text_range() = default;
    bool valid() const { return static_cast<bool>(doc_); }
    // Collapses the range onto the character at (x, y), viewport CSS pixels.
    bool move_to_point(int x, int y);
    // Grows the range to whole words (with the blanks that follow a word).
    bool expand_to_word();
    // "end_to_start": this range's end moves to the other range's start; etc.
    void set_end_point(end_point how, const text_range& other);
    void collapse(bool to_start);
    bool empty() const { return start == end; }
    std::string text() const;
    std::string html_text() const;
    // Makes this range the document's selection; false when the range
    // belongs to no document or to an earlier page of it.
    [[nodiscard]] bool select() const;

    text_position start;
    text_position end;

private:
    friend class document_impl;
    friend class document;
    std::shared_ptr<document_impl> doc_;
    int generation_ = 0;
};

// The walk left from a text position to the nearest element start
// (document::anchor_before) takes at most this many steps: one for each tag
// and one for each stretch of text between two tags that it passes.
constexpr int anchor_walk_steps = 500;

// The result of walking left from a text position: the nearest element whose
// start lies to the left, and the characters between that start and the
// position. When the walk ends without one (at the document start or after
// anchor_walk_steps steps), `found` is false and the anchor is the element
// that holds the position, the characters counted from its start.
struct anchor_point {
    element anchor;
    int offset = 0;
    bool found = false;
};

class document {
public:
    document();
    ~document();
    document(const document&) = delete;
    document& operator=(const document&) = delete;

    // --- events to the host -------------------------------------------------
    std::function<void()> on_document_complete; // once per document
    std::function<void(int status)> on_navigate_error;
    // (absolute URL, POST bytes; empty for a GET) -> true cancels it
    std::function<bool(const std::string& url, const std::string& post)> on_before_navigate;
    std::function<void(cursor_kind)> on_cursor;
    std::function<void()> on_invalidate; // the page looks different now

    // --- loading ---------------------------------------------------------------
    // Extra style sheet of the host, applied to every later load before the
    // page's own styles.
    void set_host_css(const std::string& css);
    void set_credentials(const http_credentials& credentials);
    // The pages loaded from now on are going to be shown: their pictures
    // are decoded ahead on another thread as they load, instead of when
    // first drawn (page_container::decode_ahead). Off by default.
    void set_decode_pictures_ahead(bool on);
    // The pages loaded from now on are of fixed layout (pre-paginated pages
    // of a book): one whose viewport meta gives a width and a height is
    // laid out at that size and shown whole, scaled to the view. Off by
    // default: a page reflows to the view whatever its viewport meta says.
    void set_fixed_layout(bool on);
    // Shows HTML text whose relative references resolve against base_url
    // (taking the document prepared ahead for exactly this page, when there
    // is one: platform/html/document/page_preparer.h).
    void load_html(const std::string& html, const std::string& base_url);
    // Shows a file:, http:, https: or about:blank URL; false (and a navigate
    // error) when it cannot be had. A page of the network loading off the
    // UI thread answers true at once; its completion or navigate error
    // follows, unless a later load or the document's end drops it.
    bool navigate(const std::string& url);
    ready_state state() const;
    std::string location() const;
    // The resources the page shown asked for, in order (the first 1000).
    const std::vector<fetch_record>& fetch_log() const;
    std::string base_url() const;

    // --- view ------------------------------------------------------------------
    void set_viewport(int width, int height); // screen pixels
    int viewport_width() const;
    int viewport_height() const;
    void set_zoom(int percent); // optical zoom, 100 = none
    // The scale the page is shown at, in percent: the zoom set, or for a
    // fixed-layout page (a viewport meta of its own width and height) the
    // one that shows the whole page in the viewport.
    int zoom() const;
    void scroll_to(int x, int y); // document CSS pixels, clamped
    void scroll_by(int dx, int dy);
    int scroll_left() const;
    int scroll_top() const;
    // Draws the viewport; what the page does not paint comes out transparent.
    // Rows from `content_rows` down (when it is less than the target's
    // height) show the page's canvas alone, the root's background, as a
    // browser shows it below the end of the page: the lines laid out there
    // are not drawn.
    void draw(const bitmap_view& target, int content_rows = -1);
    // Characters drawn since the page was loaded that no installed font has:
    // each came out as a missing-glyph box.
    int missing_glyphs() const;

    // --- DOM -------------------------------------------------------------------
    element get_element_by_id(const std::string& id) const;
    element body() const;
    element document_element() const;
    element element_from_point(int x, int y) const; // viewport CSS pixels
    int body_scroll_width() const;
    int body_scroll_height() const;
    // The height of the whole document, CSS pixels: the view scrolls no
    // further down than to show its last row at the view's foot.
    int scroll_height() const;
    // The body's margin on one side ("left", "top", "right", "bottom") as CSS
    // text of the computed value, e.g. "8px".
    std::string body_margin(const std::string& side) const;
    // An inline style property of the body ("background-image",
    // "background-color", ...) as written; empty when not set inline.
    std::string body_style(const std::string& property) const;
    // Sets one inline style property of the body, keeping the others.
    void set_body_style(const std::string& property, const std::string& value);

    // --- page breaks ---------------------------------------------------------
    // Where drawing the page paints, as laid out now, in document CSS pixels:
    // the ink of every word and its text decorations, replaced elements and
    // form controls, list markers, backgrounds and borders. The body's and
    // the root's own backgrounds are left out: they are the page's canvas, so
    // a row outside every box draws as that background alone and a page may
    // end there.
    std::vector<rect> painted_boxes() const;
    // The painted boxes, each with its kind, and every line box, from the
    // same layout: what a page break must not cut and what it may.
    std::vector<kept_box> break_boxes() const;

    // --- text ranges and selection -----------------------------------------
    text_range body_range() const;                   // the whole text
    text_range range_from_point(int x, int y) const; // collapsed, viewport CSS pixels
    text_range selection() const;
    std::string selection_type() const; // "None" or "Text"
    void clear_selection();
    // Walks left from the position to the nearest element start; an element
    // whose id is `skip_id` (when not empty) is passed over.
    anchor_point anchor_before(const text_position& position, const std::string& skip_id) const;

    // --- interaction (active pages) ------------------------------------------
    // Coordinates are viewport screen pixels. Buttons: 0 left.
    void mouse_move(int x, int y, bool left_down);
    void mouse_down(int x, int y, int button);
    void mouse_up(int x, int y, int button);
    void mouse_double_click(int x, int y, int button);
    void mouse_wheel(int delta); // 120 per notch, positive away from the user
    // Virtual-key codes of the keys the page uses (0x08 back, 0x09 tab,
    // 0x0D return, 0x20 space, 0x21-0x28 paging and arrows, 0x2E delete;
    // with Control in a text field 'A' selects all, 'C', 'X' and 'V' copy,
    // cut and paste through the clipboard).
    void key_down(int virtual_key, bool shift, bool control = false);
    void key_char(char32_t character);
    void set_focus(bool focused);
    bool has_focus() const;
    element focused_element() const;
    // The caret of the focused text field in viewport screen pixels; empty
    // when there is none.
    rect caret() const;
    // Value of a form control (text fields, textarea, select); checkedness of
    // a checkbox or radio button as "on" or "".
    std::string control_value(const element& control) const;

private:
    friend class document_impl;
    // Shows a page prepared ahead (page_preparer.h) as load_html would.
    void adopt_(std::shared_ptr<document_impl> ready);
    // Starts loading a page of the network (`html` given: that text with
    // `url` as its base) on a worker (network_load.h); false when it loads
    // in place.
    bool load_elsewhere_(const std::string& url, const std::string* html, const std::string* post,
                         bool from_page);
    void finish_network_load_(const std::shared_ptr<network_job>& job,
                              std::shared_ptr<document_impl> made, bool ok, int status);
    void cancel_network_load_();

    std::shared_ptr<document_impl> impl_;
    std::shared_ptr<network_job> pending_; // the network page on its way, if any
};

} // namespace platform::html
