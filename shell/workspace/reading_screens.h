// The reading screens as the main window sees them.
//
// The reading frames (one per opened document, made through
// shell/controller/publication_factory.h) and the all-notes book sit above
// the shell. The main window needs three things of an open reading frame:
// what its document is (for the recent list and the title line), which
// local file it reads (to add that file to the library) and a way to move it
// to a stored location. A reading frame offers them by implementing
// `reading_view`; the main window finds it by the frame's name and leaves
// frames that do not implement it alone.
//
// The all-notes book is made through `notes_book_registry`.
//
// Everything runs on the controller's thread.
#pragma once

#include "core/itemtree/item.h"
#include "shell/frames/document_frame.h"
#include "shell/frames/frame_registry.h"

#include <functional>
#include <string>

namespace vqm::frame {

struct reading_view {
    // What the main window records of an open document.
    struct document_facts {
        std::string docid; // 32 lower-case hexadecimal digits
        std::string title;
        std::string author;
        std::string format; // the document's type: "epub", "notes"
    };

    virtual ~reading_view() = default;

    // The open document's facts; false while its package is not in.
    virtual bool shown_document(document_facts& out) const = 0;
    // The local file the frame reads; empty when it has none yet.
    virtual std::string local_file_path() const = 0;
    // Moves the frame to a stored location (a note's or a forum message's
    // position item).
    virtual void on_goto_note_pos(const hicl::item_pointer& location) = 0;
};

// The all-notes book: a reading frame over the notes of every document of
// the library.
struct notes_book_params {
    frame_place place;          // "$$notes_book_frame$$", "document_frame", in "document_box"
    std::string cover_image;    // the account's picture
    std::string author;         // the account's user name
    hicl::collection documents; // the library's document entries
    // Opens a note: its document's entry and the note.
    std::function<void(hicl::item_pointer, hicl::item_pointer)> open_note;
};

using notes_book_registry = frame_registry<document, notes_book_params>;

} // namespace vqm::frame
