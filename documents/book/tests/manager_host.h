// The controller's side of the documents' tests over a user's data manager:
// what a document asks the controller for about the current user, answered
// from that user's data manager.
#pragma once

#include "data/manager/appdata_manager.h"
#include "documents/book/host.h"

#include <functional>
#include <map>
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
    int add_session_listener(std::function<void()> listener) override {
        session_listeners[++last_session_listener] = std::move(listener);
        return last_session_listener;
    }
    void remove_session_listener(int key) override { session_listeners.erase(key); }
    // What the controller does when the manager verifies a session.
    void session_verified() {
        const auto listeners = session_listeners;
        for (const auto& [key, listener] : listeners)
            if (session_listeners.count(key))
                listener();
    }

    std::map<int, std::function<void()>> session_listeners;
    int last_session_listener = 0;
};

} // namespace book_test
