// The page body: the HTML of one page of the book in a page slot.
//
// `vqm::frame::page_body` puts the spine item of its position (with the
// reader's notes marked by the document) into the slot's web box "html",
// asks the box for the position's page of that item, hands each page count
// the box reports to the locator (a partial one as partial), and tells the
// slot when the page is complete (its first extent report at zoom 1). At
// any other page zoom the box shows a wider rendering of the item that
// scrolls, with the horizontal and vertical bars "hscroll" and "vscroll" of
// the body box.
// The wheel over the page scrolls it when zoomed; at zoom 1 it goes to the
// reading frame (`page_wheel`), which scrolls its body in a small window or
// turns the page, or without that command it turns the page.
//
// Boxes below the body box, by id: "html" (the web box; the x and y of its
// top-right corner are the page's size), "offset" (whose bottom-left x
// moves a zoomed page sideways), "hscroll_bar" holding "hscroll",
// "vscroll_bar" holding "vscroll".
//
// Everything runs on the controller's thread: the box's reports, the scroll
// bars and the mouse come posted on the body's queue, and the page's HTML
// and its completion are posted too, never run inside the caller.
#pragma once

#include "layout/controls/html.h"
#include "layout/controls/scroll_bar.h"
#include "reading/frames/book_frame.h"
#include "shell/frames/dialog_frame.h"
#include "shell/frames/frame_base.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vqm::frame {

struct page_body : base {
    using position_type = doc::locator::position;

    // The page's size, its content's extent, scroll offsets and zoom.
    struct view_record {
        std::int32_t width = 0; // the page, pixels
        std::int32_t height = 0;
        std::int32_t offset = 0; // the vertical offset of the last extent at zoom 1
        std::int32_t content_width = 0;
        std::int32_t content_height = 0;
        std::int32_t vscroll = 0;
        std::int32_t hscroll = 0;
        float zoom = 1.0f;
    };

    // The empty page's text; its marker is filled from the string table.
    static constexpr const char* empty_page =
        "<body class=\"plain_body\"><p>[bc:content:empty_page]</p></body>";

    // Takes the mouse of `body_box` (the wheel).
    page_body(const std::string& name, std::shared_ptr<doc::book> document,
              vqm::central* controller, bat::update_callback updater,
              std::function<void()> completion, std::int32_t width, std::int32_t height,
              const book::page_commands& commands, jj::xml::layout_pointer model,
              jj::xml::layout_pointer body_box, jj::xml::layout_pointer owner_node);
    ~page_body() override;

    // After the base removal the whole layout is redrawn.
    void remove_child(const std::string& name) override;

    void show_position(const position_type& p);
    void show_empty();
    // Applies a page zoom factor (1 shows the page by its page index).
    void set_zoom(float factor);
    // Writes the page's size into "html" and "offset".
    void set_size();
    void show_page_html();
    void show_empty_page();
    void on_extent(const pui::extent_info& extent);
    void on_pagination(const position_type& p, const pui::pagination_count& count);
    void on_error(const std::string& text);
    void config_hscroll();
    void config_vscroll();
    void on_hscroll(float x);
    void on_vscroll(float x);
    void set_offset_x(std::int32_t x);
    void on_wheel(const pui::mouse_event& event);
    void redraw();

    // |zoom - 1| above the single-precision epsilon.
    bool zoomed() const;
    // The html box's pixel width at the current zoom.
    std::int32_t zoomed_width() const;
    // The page request of the position: its page in the item.
    pui::pagination_info::pagination target() const;
    // The web box.
    jj::xml::layout_pointer html_box() const;

    // ---- Notes and selection (page_body_notes.cpp) ----

    // Links of the page: a note's mark opens the note viewer at the click
    // point and records where the note was read; "#event" links and
    // ordinary links go to the reading frame (`page_navigate`), and without
    // it an ordinary web or mail link opens in the desktop's browser.
    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    // A text selected in the page opens the selection menu next to it: copy,
    // make a note and post a comment, or only copy on a zoomed page or where
    // notes are not allowed.
    void on_selection(const pui::selection& s);
    void on_selection_menu(const std::string& command);
    // The new-note dialog's answer; a cancelled dialog adds nothing.
    void on_make_note_done(const pui::selection& s, const dialog::fields& result);
    // The note viewer's commands.
    void on_edit_note(const std::string& note_id);
    void on_edit_note_done(const std::string& note_id, const dialog::fields& result);
    void on_remove_note(const std::string& note_id);
    // Clears the page's highlighted selection.
    void reset_selection();
    // The chapter shown in note dialogs for the body's position.
    std::string chapter_title() const;

    // The selection of the menu that is open; null when none is.
    std::unique_ptr<pui::selection> selection;

    vqm::central* controller;
    jj::xml::layout_pointer model;
    jj::xml::layout_pointer body_box;
    std::shared_ptr<doc::book> document;
    bat::update_callback on_update;
    std::function<void()> completion;
    // Posted once the shown item's pages are counted in the locator (its
    // page count reported); may be empty.
    std::function<void()> counted;
    book::page_commands commands;
    view_record view;
    jj::xml::layout_pointer owner_node;
    std::unique_ptr<position_type> position;
    std::unique_ptr<bat::bc::html> html;
    std::unique_ptr<bat::bc::hscroll> hbar;
    std::unique_ptr<bat::bc::vscroll> vbar;

private:
    // Makes the control over "html"; with `paged`, page counts go to the
    // locator. False when the box is missing (logged as `function`).
    bool make_html_(const char* function, bool paged);
    pui::pagination_callback pagination_handler_();
};

} // namespace vqm::frame
