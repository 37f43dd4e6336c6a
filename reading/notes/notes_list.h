// The notes list: the reading view's overlay that lists every note of the
// open book.
//
// `vqm::frame::notes` reads the book's "notes.hcl" afresh from the data
// manager (on its own connection "community"; while the book has not read
// that file, or it cannot be read, the list shows the book's notes, which
// are those the pages mark), groups the notes by chapter,
// puts the chapters in the order of the book and the notes of a chapter by
// page, and shows them as one page in the browser pane "browser" of the
// skin's "book_notes". Each note offers three links: go to its place (the
// reading frame's `goto_note`, posted), edit its text in the note dialog,
// and delete it. Edits and deletions go to the list's own copy and, through
// the document model, to the book's notes, which the model writes. Text
// selected in the list can be copied.
//
// Note texts, quotes and chapter names are the reader's own (or synced from
// other machines): they go into the page escaped, shown as text.
//
// Runs on the controller's thread, on the frame's own queue; the notes
// reply is posted there too.
#pragma once

#include "core/itemtree/item.h"
#include "data/broker/connection.h"
#include "documents/book/book.h"
#include "layout/controls/browser.h"
#include "shell/frames/dialog_frame.h"
#include "shell/frames/document_frame.h"
#include "windowing/boxes/box_events.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct notes : document {
    using goto_callback = std::function<void(const hicl::item_pointer&)>;

    struct params {
        std::shared_ptr<doc::book> document;
        goto_callback goto_note;
    };

    struct chapter {
        std::string name;
        hicl::collection notes;
    };

    static constexpr const char* definition_id = "book_notes";
    static constexpr const char* page_head =
        "<body class=\"default_body\"><div style=\"width:100%\">";
    static constexpr const char* page_tail = "</div><div style=\"width:100%\"></div></body>";
    static const char* const chapter_template;
    static const char* const note_template;

    // From the definition `definition` under the `content` of `owner`;
    // sends the read of the notes file at once.
    notes(close_callback close, bat::update_callback updater, vqm::central* controller,
          const std::string& name, const std::string& definition, jj::xml::layout_pointer model,
          jj::xml::layout_pointer owner, const params& p);
    ~notes() override;

    void on_read_notes(const bat::data_manager::reply& r);
    // Rebuilds and shows the whole list; the message "msg:no_notes" when it
    // is empty.
    void show_notes();
    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    void on_goto(const std::string& id);
    void on_edit_note(const std::string& id);
    void on_edit_note_done(const std::string& id, const dialog::fields& fields);
    void on_delete_note(const std::string& id);
    // Text selected in the list opens the frames' copy menu.
    void on_selection(const pui::selection& s);

    // The steps of show_notes.
    static std::string note_chapter(const hicl::item& note);
    static std::int32_t note_page(const hicl::item& note);
    static void add_to_chapter(std::vector<chapter>& chapters, const hicl::item_pointer& note);
    // Chapters in the order of the first manifest item carrying their
    // title; names no item carries come last.
    bool chapter_before(const chapter& a, const chapter& b) const;
    std::size_t chapter_index(const std::string& name) const;
    static std::string chapter_html(const std::string& name);
    static std::string note_html(const hicl::item& note);
    // The whole page of `chapters`.
    static std::string page_html(const std::vector<chapter>& chapters);

    vqm::central* controller;
    std::shared_ptr<doc::book> held_document;
    goto_callback goto_note;
    hicl::collection items; // the list's own copy, in file order
    bat::data_manager::connection* connection = nullptr;
    doc::book* book = nullptr;
    std::map<std::string, std::string> paths;
    std::unique_ptr<bat::bc::browser> browser;
};

} // namespace vqm::frame
