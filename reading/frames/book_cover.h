// The 3D cover of a book, as the reading view sees it.
//
// The cover frame belongs to the 3D subsystem, which sits above the reading
// view; the reading frame (its cover overlay, mode 5, and the preview in its
// book menu, mode 1) and the page action menu (the name "book_cover", the
// definition "book_cover_view", mode 4) make it through this registry. The
// 3D subsystem registers the maker at start-up and tests register doubles;
// without a registration nothing is made and the caller goes on without a
// cover (see shell/frames/frame_registry.h).
//
// Frames are made on the controller's thread.
#pragma once

#include "documents/book/book.h"
#include "shell/frames/document_frame.h"
#include "shell/frames/frame_registry.h"

#include <functional>
#include <memory>

namespace vqm::frame {

struct book_cover_params {
    frame_place place; // name, definition, controller, updater, close, model, owner
    std::shared_ptr<doc::book> document; // the book whose cover is shown
    int pages = 100;               // page count for the 3D model (the model uses at least 100)
    int mode = 0;                  // 1 menu preview, 4 action menu, 5 cover overlay
    std::function<void()> further; // empty from the reading view
};

// A cover frame is a document frame: `exclude` hides or shows it, and the
// book's reports reach it (a changed cover is put on the model anew).
using book_cover_registry = frame_registry<document, book_cover_params>;

} // namespace vqm::frame
