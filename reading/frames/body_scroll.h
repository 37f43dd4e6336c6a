// A box shown larger than the box it stands in, scrolled by two bars.
//
// The reading frame lays its pages out for a window of at least
// 800x600 pixels. In a smaller window its body is smaller than the
// spread's box; the spread keeps the size it needs and the body shows the
// part its bars scroll to, as a zoomed page shows the part of its page its
// bars scroll to. A bar takes its thickness off the body where it stands;
// the bars come and go with the need for them.
//
// The frame's skin holds, beside the body, a `box` "body_hscroll_bar"
// holding a `box` "hscroll" and a `box` "body_vscroll_bar" holding a `box`
// "vscroll". The scrolled box's corners are written as pixel offsets from
// the edges of its parent (the body): all 0 leaves it filling the body.
#pragma once

#include "layout/controls/scroll_bar.h"

#include <cstdint>
#include <memory>

namespace vqm::frame {

struct body_scroll {
    // The thickness of a bar, pixels.
    static constexpr std::int32_t bar_thickness = 10;

    // What a body of `body` pixels shows of a content that needs at least
    // `needed` pixels, the bars taking their thickness off the body.
    struct geometry {
        bool hbar = false, vbar = false;
        std::int32_t view_width = 0, view_height = 0;       // the body less its bars
        std::int32_t content_width = 0, content_height = 0; // never below the view
        std::int32_t range_x() const { return content_width - view_width; }
        std::int32_t range_y() const { return content_height - view_height; }
    };
    static geometry measure(std::int32_t body_width, std::int32_t body_height,
                            std::int32_t needed_width, std::int32_t needed_height);

    // `frame_element` holds the bars; `updater` redraws the layout.
    body_scroll(tb::aqueue& queue, bat::update_callback updater,
                jj::xml::layout_pointer frame_element);

    // Places `content` in a body of body_width x body_height pixels so that
    // it keeps at least needed_width x needed_height pixels, and shows,
    // sizes or hides the bars for it. The scroll offsets are kept where the
    // new ranges allow.
    void fit(const jj::xml::layout_pointer& content, std::int32_t body_width,
             std::int32_t body_height, std::int32_t needed_width, std::int32_t needed_height);

    // The bars' callbacks: 0 shows the left (top) end, 1 the right (bottom).
    void on_hscroll(float x);
    void on_vscroll(float y);

    // The wheel over the pages: `step` notches (positive toward the reader,
    // 0 counting as one) scroll the body down or up a tenth of what it
    // shows each, as the wheel scrolls a zoomed page, up to the end of its
    // range. False, scrolling nothing, when the body has no vertical bar or
    // already shows that end: the wheel then turns the page.
    bool wheel(int step);
    // Shows the top (or the bottom) of the content: a page the wheel turned
    // to is shown from where the reader goes on reading it.
    void show_end(bool bottom);

    // Pixels scrolled from the left and from the top.
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    // The content is read from its right end (a book whose pages progress
    // right to left: its earlier page stands on the right). A new fit then
    // keeps the distance scrolled from the right end, and a first one
    // shows the right end.
    bool from_right = false;
    geometry shown;
    std::unique_ptr<bat::bc::hscroll> hbar;
    std::unique_ptr<bat::bc::vscroll> vbar;

private:
    // Writes the content's corners for the offsets and asks for a redraw
    // when one of them changed, or when `redraw` says something else did.
    void place_(bool redraw = false);
    // Moves the body to the vertical offset `y` (within the range) with
    // the bar's thumb.
    void scroll_y_(std::int32_t y);
    // Shows or hides one bar and sets its thumb for the range; true when
    // the bar came or went.
    template <class Bar>
    bool config_(std::unique_ptr<Bar>& bar, const char* bar_id, const char* box_id, bool needed,
                 std::int32_t range, std::int32_t content, std::int32_t offset,
                 void (body_scroll::*callback)(float));

    tb::aqueue& queue_;
    bat::update_callback updater_;
    jj::xml::layout_pointer frame_element_;
    jj::xml::layout_pointer content_;
};

} // namespace vqm::frame
