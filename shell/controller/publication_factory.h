// How the main window makes the reading frame of one document file.
//
// The reading frames sit above the shell: the reading library registers at
// start-up how such a frame is made (the program does it from app/, tests
// register doubles), and the main window makes every reading frame through
// `make_publication`. Without a registration nothing is made.
#pragma once

#include "core/itemtree/item.h"
#include "core/tasks/storage_service.h"
#include "core/xml/layout_dom.h"
#include "layout/controls/control.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct document;

// What the main window hands to a reading frame.
struct publication_params {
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

using publication_factory = std::function<std::shared_ptr<document>(
    bat::update_callback updater, std::function<void()> close, central* controller,
    const std::string& name, const std::string& definition, jj::xml::layout_pointer model,
    jj::xml::layout_pointer owner, const publication_params& params)>;

// Registers the maker of reading frames (an empty one: none); at start-up,
// and by tests.
void set_publication_factory(publication_factory factory);

// A reading frame from the registered maker, placed under the `content` of
// `owner`; null without a registration. What the maker throws (a skin
// without the definition) reaches the caller.
std::shared_ptr<document> make_publication(bat::update_callback updater,
                                           std::function<void()> close, central* controller,
                                           const std::string& name, const std::string& definition,
                                           jj::xml::layout_pointer model,
                                           jj::xml::layout_pointer owner,
                                           const publication_params& params);

} // namespace vqm::frame
