// The note viewer: the popup a note's mark in a page opens.
//
// `vqm::frame::view_note` fills the note page of the skin's popup "view_note"
// (the `source` of its "browser_box") with the note's text, time, quote,
// book title, author and chapter, escaped, and shows it in the browser pane
// "browser". Its "command_box" page offers "#event" links whose "act_" is
// "edit", "remove" or "done"; each is handed, posted, to the creator's
// callback with the note's id, so the creator may close the viewer from its
// handler. The viewer never closes itself. Text selected in the note opens
// the copy menu.
//
// Also here: the field map of the note dialog for an existing note, and the
// one way the reading view opens a link that leaves the program.
//
// Runs on the controller's thread, on the viewer's own queue.
#pragma once

#include "core/itemtree/item.h"
#include "layout/controls/browser.h"
#include "layout/controls/html.h"
#include "shell/frames/popup_frame.h"
#include "windowing/boxes/box_events.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm::frame {

struct view_note : popup {
    struct params {
        bool commands = false; // show the command box
        hicl::item note;       // a copy of the note
        std::function<void(const std::string&)> on_remove;
        std::function<void(const std::string&)> on_edit;
        std::function<void()> on_close; // also the popup's close callback
    };

    static constexpr const char* definition_id = "view_note";

    // From the definition "view_note" under the `content` of `owner`, shown
    // at `point` of the owner's element. Not shown for a skin whose popup
    // lacks "browser_box", its `source` or "browser".
    view_note(main_window* central, tb::aqueue& parent, bat::update_callback updater,
              jj::xml::layout_pointer model, jj::xml::layout_pointer owner, pui::world_point point,
              const params& p);
    ~view_note() override;

    // The page's fields of a note: "note" and "item_time" (only with a
    // text), "quote", "book_title", "book_author", "book_chapter"; each only
    // when the note has its source value.
    static std::map<std::string, std::string> note_fields(const hicl::item& note);

    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    // Text selected in the note opens the frames' copy menu.
    void on_selection(const pui::selection& s);

    params note_params;
    pui::world_point click_point;
    std::unique_ptr<bat::bc::browser> browser;
    std::unique_ptr<bat::bc::html> command_html;
};

// The fields of the note dialog for an existing note: "note_content",
// "quote", "book_title", "book_author", "book_chapter", each only when the
// note has its source value, and "note_placeholder".
std::map<std::string, std::string> note_edit_fields(const hicl::item& note);
// What the note dialog's empty field shows, grey, until a key is typed.
std::string note_placeholder();

// The text of the note's value `name`, when it has one.
const std::string* note_value(const hicl::item& note, const char* name);
// The chapter title of the note's first stored position, when it has one.
const std::string* note_chapter_name(const hicl::item& note);
// The time shown with a note's text: the text's change time when set, else
// the note's creation time, as local time.
std::string note_time(const hicl::item& note);

// Opens a link of a page in the desktop's default program, on the UI thread.
// Pages come from books and from the network, so only web and mail
// addresses are opened; anything else (files shipped in a book, scripts) is
// dropped with an ERROR line naming `caller`.
void open_external_link(const std::string& url, const char* caller);

} // namespace vqm::frame
