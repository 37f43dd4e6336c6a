// What an open document needs of the application controller that opened it.
//
// The controller lives in a higher layer; it implements this interface and
// hands itself to every document it creates. All calls come from the
// controller's thread, the only one that uses documents.
#pragma once

#include "core/tasks/registry.h"
#include "core/xml/layout_dom.h"
#include "data/broker/connection.h"

#include <functional>
#include <memory>
#include <string>

namespace tb {
struct aqueue;
}

namespace bat {
struct storage;
}

namespace vqm {
struct user_store;
}

namespace vqm::doc {

struct host {
    virtual ~host() = default;

    // The queue under which documents hang their own queues.
    virtual tb::aqueue& queue() = 0;
    // The current user's data manager as a request broker, on which the
    // documents open their connections. Null while there is none.
    virtual bat::data_manager* broker() = 0;
    // The current user's store: server paths, the pagination cache, the book
    // history, temporary files, the user's key and local folders. Null while
    // there is none.
    virtual user_store* store() = 0;
    // True while the current user has a verified session.
    virtual bool signed_in() = 0;
    // The current user's download cache; null while there is none.
    virtual std::shared_ptr<bat::storage> download_cache() = 0;
    // The controller's connection "central" while it is open, else null.
    // Writes that must outlive a document go through it.
    virtual bat::data_manager::connection* central_connection() = 0;
    // The main window's layout model, where the cover page templates are;
    // empty while there is none.
    virtual jj::xml::layout_pointer layout_model() = 0;
    // Runs `listener` each time the current user's session is verified (a
    // sign-in, or the connection come back), until `remove_session_listener`
    // with the key returned. A host that cannot tell returns 0 and never
    // calls it.
    virtual int add_session_listener(std::function<void()> listener) {
        (void)listener;
        return 0;
    }
    virtual void remove_session_listener(int key) { (void)key; }
};

// How a document tells the user of a trouble with the user's files (a
// damaged file set aside), in the words to show: the program registers the
// main window's message (app/registrations.cpp). Without a registration the
// log alone has it. On the controller's thread.
using trouble_registry = tb::registry<void(const std::string& text)>;

// What the user is told when the document `title` ("Document" when empty)
// has no copy on this computer and the current user, without a verified
// session, cannot fetch it: the built-in account's user is asked to sign
// in; a signed-in user is told that the server cannot be reached now (a
// sign-in would not help). `store` may be null.
std::string not_on_this_computer(const user_store* store, const std::string& title);
// The string-table id of that text: "msg:doc_not_local_offline" for a
// signed-in user, else "msg:doc_not_local".
const char* not_on_this_computer_key(const user_store* store);

// Tells the user, through the registry, that the item file at `path` was
// damaged and not read, its copy kept as `aside` (empty: none made).
void tell_damaged_file(const std::string& path, const std::string& aside);

} // namespace vqm::doc
