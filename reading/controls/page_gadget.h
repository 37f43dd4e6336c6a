// The page gadget: the controls in the margins of one page slot.
//
// `vqm::frame::page_gadget` draws the chapter's title over the page, a
// scroll bar over the pages of the chapter, the previous-page and
// next-page buttons (◀ and ▶; in a book whose pages progress right to left
// ◀ turns forward and ▶ back, and the chapter's bar runs from right to
// left), the action button (the page action menu) and the zoom button (the
// page zoom popup) under it. The page slot makes it as its
// child "page_gadget" in its box "page_content", from one of the
// definitions "page_left_gadget", "page_right_gadget" or
// "single_page_gadget", and hands it a new `params` record for every page
// it shows. Clicks, menu choices and scroll bar moves become the reading
// frame's page commands, posted to the gadget's own queue; a command the
// frame does not offer is skipped.
//
// Skin contract below the gadget's own box: the web box "chapter", the
// scroll bar "chapter_scroll" > "hscroll", the button places
// "action_button", "page_prev_button", "page_next_button" and
// "zoom_button" (each gets a frame of its own definition, whose box holds
// the looks "up", "down" and "mouseover"), the zoom popup's anchor
// "zoom_popup" and the page number's place "page_num". A missing box
// leaves its control out.
//
// Runs on the controller's thread.
#pragma once

#include "reading/frames/book_frame.h"
#include "shell/frames/active_frame.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bat::bc {
struct hscroll;
}

namespace vqm::frame {

struct page_gadget : active {
    using position_type = doc::locator::position;

    // The page shown.
    struct params {
        std::int32_t alignment = 0; // of the chapter title: 0 left, 1 right, 2 centre
        std::string chapter_title;
        std::shared_ptr<doc::book> document;
        position_type position;              // an empty item id marks an empty page
        jj::xml::layout_pointer content_box; // the slot's "page_content"
    };

    // Built from `definition` under the `content` of `owner` (the slot's
    // "page_content"); throws as `active` does when the definition is
    // missing.
    page_gadget(vqm::central* controller, bat::update_callback updater, const std::string& name,
                const std::string& definition, const params& p, const book::page_commands& commands,
                jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
    ~page_gadget() override;

    // Shows another page: chapter title and scroll bar, the buttons that
    // lead somewhere; closes the zoom popup.
    void set_page(const params& p);
    // Sizes and places the chapter scroll bar for `p` (before `p` is
    // stored); hides it when the pages of `p`'s volume are not counted or
    // the chapter is one step long.
    void update_chapter_scroll(const params& p);
    // The chapter scroll bar moved to `x` (0..1); `final` for a click,
    // false while the thumb is dragged.
    void on_chapter_scroll(float x, bool final);
    // The chapter label's page: `title` escaped, aligned by `alignment`.
    static std::string chapter_html(std::int32_t alignment, const std::string& title);

    // The buttons' clicks.
    void on_next();
    void on_prev();
    void on_action();
    void on_start_zoom();
    // The action popup's choice, and its closing.
    void on_menu(const std::string& mid);
    void on_action_popup_closed();
    // Closes the zoom popup.
    void on_stop_zoom();
    // The zoom popup's value (0..1, 0.5 neutral).
    void on_zoom(float x);

    // Opens the action popup when it is closed, else closes it.
    void toggle_action_popup();

    // ---- Hooks for the page menus and the page number gadget ----
    // The page action popup "action_popup" at the action button.
    void open_action_popup();
    // The zoom popup "page_zoom_popup" at "zoom_popup", its slider at the
    // last value chosen.
    void open_zoom_popup();
    // The page number gadget "page_num" (made at the first page) shows the
    // stored params' position.
    void show_page_number();

    vqm::central* controller;
    params page;
    book::page_commands commands;
    bool scroll_pending = true;
    float zoom_value = 0.5f;
    std::unique_ptr<bat::bc::html> chapter_label;
    std::unique_ptr<bat::bc::button> action_button;
    std::unique_ptr<bat::bc::button> prev_button;
    std::unique_ptr<bat::bc::button> next_button;
    std::unique_ptr<bat::bc::button> zoom_button;
    std::unique_ptr<bat::bc::hscroll> chapter_scroll;
    std::int32_t chapter_pages = 0;
    std::string label_shown; // the chapter label's page last given

private:
    // Which way a button leads, for its visibility.
    enum class shows_when { kept, always, has_prev, has_next };
    void make_button_(const std::string& placeholder, const std::string& definition,
                      tb::aqueue& parent, void (page_gadget::*click)(),
                      std::unique_ptr<bat::bc::button>& out, shows_when when);
    bool button_shows_(shows_when when) const;
    // True for a book whose pages progress right to left: there the left
    // arrow (the box "page_prev_button") turns forward and the right one
    // back, and the chapter scroll bar starts at its right end.
    static bool right_to_left_(const params& p);
    // When the left (or right) arrow shows: while there is a page its way.
    shows_when arrow_shows_(bool left_arrow) const;
    void make_chapter_scroll_();
    // Shows or hides the chapter scroll bar, redrawing it only for a change.
    void show_chapter_scroll_(bool show);
    void post_(const std::function<void()>& command);
};

} // namespace vqm::frame
