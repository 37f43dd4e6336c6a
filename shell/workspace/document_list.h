// A screen of the main window that lists documents (the library and the
// quick desk). The library screens sit above the shell and implement this;
// the main window asks such a screen to list its documents again when it
// comes back on top of the views.
#pragma once

namespace vqm::frame {

struct document_list {
    virtual ~document_list() = default;
    virtual void show_documents(bool refresh) = 0;
};

} // namespace vqm::frame
