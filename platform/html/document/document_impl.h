#pragma once
// Internals of platform::html::document (litehtml-facing). Included only by
// the sources of platform/html.
#include "platform/html/common/element_access.h"
#include "platform/html/document/html_document.h"
#include "platform/html/layout/edge_floats.h"
#include "platform/html/layout/grown_blocks.h"
#include "platform/html/layout/page_container.h"
#include "platform/html/layout/picture_fit.h"
#include "platform/html/text/line_breaks.h"

#include <el_text.h>
#include <litehtml.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

class form_control;

// A page of the network being loaded off the UI thread (network_load.h) for
// a document: `owner` is read and cleared on the UI thread only; the worker
// reads `cancelled`, set when the document has gone or loads something else.
struct network_job {
    document* owner = nullptr;
    std::atomic<bool> cancelled{false};
};

// Whether a page asked for now on this thread can load off it.
bool network_load_possible();
// Runs `work` on a loading worker; false when loading has stopped.
bool run_network_load(std::function<void()> work);
// Hands `call` to the UI thread (dropped when the way back is gone).
void post_to_ui(std::function<void()> call);
// True once stop_network_loads has begun: every transfer ends.
bool network_loads_stopping();

// The UTF-16 units of UTF-8 text: one for each character, two for one
// beyond the basic plane.
inline int utf16_units(std::string_view text) {
    int units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// One run of text as laid out: a word or a blank of the page.
struct text_run {
    std::shared_ptr<litehtml::element> el; // the litehtml text element
    std::string_view text;                 // its characters (held by the engine's element)
    const char* key = nullptr;             // text buffer the run is drawn from
    bool space = false;
    litehtml::element* block = nullptr; // nearest block-level ancestor
    int chars = 0;                      // characters (code points) in `text`
    // The characters a note counts for the run: the UTF-16 units of a word,
    // 1 for a blank.
    int units = 0;
    litehtml::position box; // in document pixels, as laid out
    // The layout dropped a blank of the source between the run before and
    // this one (a line wrapped there): the blank is still part of the text.
    bool dropped_blank_before = false;
};

// The document as a stream of element starts, element ends and text runs,
// in document order.
struct markup_token {
    enum kind_t { start, end, text } kind = text;
    std::shared_ptr<litehtml::element> el;
    int run = -1;
    litehtml::position box; // start tokens: the element's border box (inline: its runs)
    // Characters a note counts between the token before and this one that
    // no run holds: the blank the layout dropped where a line wraps.
    int hidden_units = 0;
};

class document_impl : public std::enable_shared_from_this<document_impl> {
public:
    explicit document_impl(document* owner) : owner(owner) {}

    document* owner;
    page_container container;
    std::shared_ptr<litehtml::context> context; // shared by documents of the same master sheet
    litehtml::document::ptr doc;
    std::string host_css;
    http_credentials credentials;
    std::string location;
    ready_state state = ready_state::uninitialized;
    int generation = 0; // grows with every load: ranges of older pages are void

    int view_width = 0, view_height = 0; // screen pixels
    int zoom = 100;
    // A fixed-layout page: the size its viewport meta gives it, in CSS
    // pixels (0 for a page whose text flows). It is shown whole, scaled to
    // the view.
    int fixed_width = 0, fixed_height = 0;
    // Pages loaded are of fixed layout when their viewport meta gives them
    // a size (document::set_fixed_layout); otherwise every page reflows.
    bool fixed_layout_pages = false;
    // The scale the page is shown at, in percent: the zoom, or for a
    // fixed-layout page the one that fits the whole page into the view.
    int shown_zoom() const;
    int scroll_x = 0, scroll_y = 0; // CSS pixels
    int layout_width = -1;          // CSS width of the last layout
    bool layout_dirty = true;
    bool justified = false;       // the last layout's justified lines are spread
    bool text_model_dirty = true; // runs and tokens are built when first needed
    std::vector<kept_box>
        painted; // where the page paints and its lines, built when first asked for
    bool painted_dirty = true;

    std::vector<text_run> runs;
    bool blank_dropped_ = false; // while the text model is built: since the last run
    // While the text model is built: the characters counted in text that no
    // run holds since the last token, and whether a dropped blank counts
    // now (after a word, until a blank or a block's edge).
    int hidden_units_ = 0;
    bool blank_counts_ = false;
    int text_units_(litehtml::element& text_el, bool shown);
    std::vector<markup_token> tokens;
    std::vector<int> run_token; // token index of each run
    text_position sel_start, sel_end;
    text_position sel_start_anchor_; // where a drag selection began
    bool has_selection = false;

    // interaction
    bool focused = false;
    std::shared_ptr<litehtml::element> focus; // focused form control
    std::vector<std::shared_ptr<form_control>> controls;
    bool selecting = false;
    bool left_down = false;
    int down_x = 0, down_y = 0;                 // CSS document coordinates of the press
    std::shared_ptr<litehtml::element> pressed; // control or link under the press
    cursor_kind cursor = cursor_kind::arrow;

    // loading
    // `top`: the page itself. The host's credentials go with the page and with
    // what it loads from the same origin only.
    bool fetch(const std::string& url, std::string& bytes, int* status,
               const std::string* post = nullptr, bool top = true);
    // What this page asked for and what came of it (document::fetch_log).
    std::vector<fetch_record> fetches;
    static constexpr std::size_t max_fetch_records = 1000;
    void note_fetch_(const std::string& url, const std::string& outcome);
    // One http(s) transfer ends within network_limits().transfer_ms; all the
    // resources of one page within its page_ms together.
    std::chrono::steady_clock::duration page_fetch_spent_{};
    // The load off the UI thread this page is made for; its cancellation
    // ends the page's transfers.
    std::shared_ptr<network_job> job;
    bool cancelled_() const;
    long page_fetch_budget_ms_left_() const;
    void load_html(const std::string& html, const std::string& base_url);
    // `from_page`: a link or form of the page asked for it.
    bool navigate(const std::string& url, const std::string* post, bool from_page = false);
    // Scrolls the element with this id to the top of the view, if any.
    void scroll_to_anchor_(const std::string& id);

    // layout: the lines, and the lines with justified ones spread (which
    // moves words sideways only, so what asks only for heights, rows and
    // block boxes needs no more than the lines)
    void ensure_lines();
    void ensure_layout();
    void ensure_text_model();
    int layout_css_width() const;
    int view_css_width() const;
    int view_css_height() const;
    void clamp_scroll();
    void build_text_model_();
    // Returns the union of the boxes of the runs it added (width < 0: none).
    litehtml::position add_to_model_(const std::shared_ptr<litehtml::element>& el,
                                     litehtml::element* block, int x, int y);
    void collect_painted_(const std::shared_ptr<litehtml::element>& el, int x, int y,
                          std::vector<kept_box>& out);
    // Lowers `top` (document CSS pixels) to the highest row that an inline
    // box of `el`'s first lines paints, where its padding and border (its
    // background, its top or side borders) rise above its line. Only the
    // lines of the first block that holds any are walked, as nothing lower
    // reaches that high; boxes placed out of the flow are left out. Tells
    // whether the walk met lines, or passed them and is done.
    enum class painted_walk { on, lines, done };
    painted_walk painted_top_(const std::shared_ptr<litehtml::element>& el, int& top);
    // The painted boxes and line boxes of the current layout, built once.
    const std::vector<kept_box>& break_boxes_();
    size_t page_bytes = 0; // size of the page text, to size the text model
    void justify_();
    // Applies what the engine leaves out (directions, font variants) to the
    // styles just computed. A page just loaded also has its words cut where
    // their direction changes; the cuts stay when its styles are computed
    // again.
    void apply_styles_(bool loaded = false);
    bool page_has_rtl = false; // the page's text holds right-to-left letters
    bool bidi = false;         // lines are ordered after each layout (bidi_lines.h)
    picture_fit pictures;      // pictures made to fit the page
    edge_floats floats;        // right floats grown to hold their words
    grown_blocks blocks;       // blocks of a fixed height grown to hold their content
    // Layouts after the others in which blocks grow: one for each fixed
    // block nested in another that its growth makes overflow.
    static constexpr int growing_layouts = 4;
    // Words of several elements that no line breaks between (line_breaks.h).
    std::vector<word_chain> chains;
    // The page width the words and lines of the page were last made to fit
    // (line_breaks.h fit_page), in CSS pixels; -1 before the page's first
    // layout.
    int fitted_width = -1;
    // Layouts after the first in which what passes the page's edge is cut.
    static constexpr int fitting_layouts = 3;
    void invalidate();

    // geometry in document CSS pixels
    litehtml::position border_box(const std::shared_ptr<litehtml::element>& el) const;
    std::shared_ptr<litehtml::element>
    containing_block(const std::shared_ptr<litehtml::element>& el) const;
    std::shared_ptr<litehtml::element> hit_test(int doc_x, int doc_y);
    litehtml::position run_box(int run) const;

    element wrap(const std::shared_ptr<litehtml::element>& el);
    std::string href_of(const std::shared_ptr<litehtml::element>& el) const;
    std::shared_ptr<litehtml::element> link_at(const std::shared_ptr<litehtml::element>& el) const;

    // text model
    text_position position_at(int doc_x, int doc_y);
    std::string text_between(const text_position& a, const text_position& b) const;
    std::string html_between(const text_position& a, const text_position& b) const;
    bool run_is_word_(int run) const;

    // forms
    std::shared_ptr<litehtml::element> make_control(const char* tag,
                                                    const litehtml::string_map& attrs,
                                                    const std::shared_ptr<litehtml::document>& doc);
    form_control* control_of(const std::shared_ptr<litehtml::element>& el) const;
    void submit(form_control* submitter, const std::shared_ptr<litehtml::element>& form);
    bool raise_before_navigate(const std::string& url, const std::string& post);
    void follow_link(const std::shared_ptr<litehtml::element>& link);
};

} // namespace platform::html
