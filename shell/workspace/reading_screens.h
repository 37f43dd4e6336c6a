// The reading screens as the main window sees them.
//
// The reading frames (one per opened document) and the all-notes book sit
// above the shell: they are made through `publication_registry` and
// `notes_book_registry`. The main window needs three things of an open reading frame:
// what its document is (for the recent list and the title line), which
// local file it reads (to add that file to the library) and a way to move it
// to a stored location. A reading frame offers them by implementing
// `reading_view`; the main window finds it by the frame's name and leaves
// frames that do not implement it alone.
//
// Everything runs on the controller's thread.
#pragma once

#include "core/itemtree/item.h"
#include "core/tasks/storage_service.h"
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
    // The document leaves the library and its files are about to be
    // removed: the frame writes nothing of it from now on, its closing
    // included.
    virtual void forget_document() {}
};

// The reading frame of one document file.
struct publication_params {
    frame_place place; // "$$doc_frame$$_" and a new unique id, "document_frame", in "document_box"
    // Where the document file is: kind 0, a local file opened as it is; any
    // other kind, the server path of the file.
    bat::item_path item_path;
    // Where the local copy of a server file is (or will be) kept.
    std::string local_path;
    // Called when the document's package is installed.
    std::function<void()> ready_callback;
    // The document's name in messages; the item path's path when empty.
    std::string title;
    // Opens another document (first item) at a stored location (second).
    std::function<void(hicl::item_pointer, hicl::item_pointer)> open_document;
};

using publication_registry = frame_registry<document, publication_params>;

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
