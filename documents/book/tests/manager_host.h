// The controller's side of the documents' tests over a user's data manager:
// what a document asks the controller for about the current user, answered
// from that user's data manager.
#pragma once

#include "data/manager/appdata_manager.h"
#include "documents/book/host.h"

#include <memory>

namespace book_test {

struct manager_host : vqm::doc::host {
    // The current user's data manager; null while there is none.
    virtual vqm::appdata_manager* user_manager() = 0;

    bat::data_manager* broker() override { return user_manager(); }
    vqm::user_store* store() override { return &user_manager()->store(); }
    bool signed_in() override {
        return user_manager()->session().signed_in() == vqm::session_state::verified;
    }
    std::shared_ptr<bat::storage> download_cache() override {
        return user_manager()->session().download_cache();
    }
};

} // namespace book_test
