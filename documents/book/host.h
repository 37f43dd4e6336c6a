// What an open document needs of the application controller that opened it.
//
// The controller lives in a higher layer; it implements this interface and
// hands itself to every document it creates. All calls come from the
// controller's thread, the only one that uses documents.
#pragma once

#include "core/xml/layout_dom.h"
#include "data/broker/connection.h"

namespace tb {
struct aqueue;
}

namespace vqm {
struct appdata_manager;
}

namespace vqm::doc {

struct host {
    virtual ~host() = default;

    // The queue under which documents hang their own queues.
    virtual tb::aqueue& queue() = 0;
    // The data manager of the current user: the documents' connections,
    // server paths and document ids, the pagination cache, temporary files,
    // the user's key and local folders, and its download cache. Null while
    // there is none.
    virtual appdata_manager* data_manager() = 0;
    // The controller's connection "central" while it is open, else null.
    // Writes that must outlive a document go through it.
    virtual bat::data_manager::connection* central_connection() = 0;
    // The main window's layout model, where the cover page templates are;
    // empty while there is none.
    virtual jj::xml::layout_pointer layout_model() = 0;
};

} // namespace vqm::doc
