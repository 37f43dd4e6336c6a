// The fan page of a book, as the reading view sees it.
//
// The fan page belongs to the community subsystem, which sits above the
// reading view; the reading frame opens it as its overlay "community"
// through this registry. The community subsystem registers the maker at
// start-up and tests register doubles; without a registration nothing is
// made and the reading frame goes on without it (see
// shell/frames/frame_registry.h).
//
// Frames are made on the controller's thread.
#pragma once

#include "documents/book/book.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/frame_registry.h"

#include <memory>

namespace vqm::frame {

struct book_community_params {
    frame_place place; // name, definition, controller, updater, close, model, owner
    std::shared_ptr<doc::book> document; // the book the page is about
};

using book_community_registry = frame_registry<active, book_community_params>;

} // namespace vqm::frame
