// The all-notes book: a reading frame over the notes of every document of
// the library, read as one book.
//
// Its document is the notes book (documents/book/notes_book.h), one chapter
// per document with notes, built from the library's entries sorted by
// title. It differs from a reading frame over a file in that:
// - it never opens the notes list, nor another document by itself;
// - on its first start it counts its pages in the background (unseen, the
//   loading status showing meanwhile) and shows its first page only once
//   the count is in; from then on every update of the document runs the
//   regular start again;
// - its pages' links are the notes' own ("#event?act_=goto&id_=…&docid_=…"):
//   one closes the frame and opens the note's document at the note,
//   through the main window; every other link does nothing;
// - its document's errors are ignored.
//
// The main window makes it as "$$notes_book_frame$$" through the shell's
// notes-book registry; `register_factory` registers it there.
//
// Everything runs on the frame's queue, on the controller's thread.
#pragma once

#include "reading/frames/book_frame.h"
#include "shell/workspace/reading_screens.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vqm::frame {

struct notes_book : book {
    using params = notes_book_params;
    using open_note_callback = std::function<void(hicl::item_pointer, hicl::item_pointer)>;

    // The loading status waits this long before it shows.
    static constexpr std::int64_t loading_status_delay_ms = 400;

    notes_book(bat::update_callback updater, close_callback close, vqm::central* controller,
               const std::string& name, const std::string& definition,
               jj::xml::layout_pointer model, jj::xml::layout_pointer owner, const params& p);
    ~notes_book() override;

    // Registers the frame with the main window's notes-book registry.
    static void register_factory();

    // The document's package is in: measures the page-view size when the
    // controller has none, then counts the pages in the background.
    void on_package();
    // The measuring box's extent for `zoom`; the start resumes.
    void on_pvs_extent(std::int32_t zoom, const pui::extent_info& extent);
    // The count is in: the loading status goes and the regular start runs.
    void on_pager_completed(const doc::book::page_format_size& format,
                            std::int32_t volume) override;
    // After the first start, every update of the document shows it again.
    void on_document_updated();
    // A note's link opens the note's document at the note.
    void on_page_navigate(const std::string& url,
                          const std::map<std::string, std::string>& fields) override;

    // The documents' order: by title in byte order, a missing title taken
    // as empty, so that the order stays strict.
    static bool title_less(const hicl::item_pointer& a, const hicl::item_pointer& b);

    open_note_callback open_note;
    // Set when the first start cannot run, or once a count is in: the next
    // update of the document runs the regular start.
    bool restart = false;

private:
    // The regular start, then the notice to the child frames.
    void start_();
};

} // namespace vqm::frame
