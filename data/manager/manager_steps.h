// The steps of the data manager that its parts take through the manager.
//
// The parts (the user's store, the online session, the request router, the
// upload queue) call one another directly where one sits on the other. A
// step of another part that would make two parts depend on each other, and
// every step the owner's tests watch or hold, goes through this interface
// instead: the manager implements it by forwarding to the part that owns
// the step, and its implementations are virtual for those tests.
#pragma once

#include "data/broker/data_manager.h"

#include <string>

namespace vqm {

// The parameter that marks the upload queue's own "remove_file" (a queued
// removal whose turn came): it drops no queued job of its file, those left
// having been queued after it, and is not queued again when it fails.
inline constexpr char queued_removal_param[] = "queued_removal";

// The parameter of the upload queue's "read_file_internal" that asks for
// the server's copy as it is, kept by the cache apart from the user's copy
// (which may hold a change made here and not sent yet).
inline constexpr char server_copy_param[] = "server_copy";
// The cache's item of the server's copy of the file `server_path`, read
// with `server_copy_param`: it goes with the file.
inline std::string server_copy_item(const std::string& server_path) {
    return server_path + ".server";
}
// The parameter of the upload queue's "upload" of a list merged with the
// server's copy: the user's own copy is not what was stored, so the upload
// does not date it as the server's new version (the next read fetches it).
inline constexpr char merged_upload_param[] = "merged_upload";

struct manager_steps {
    // Opens the user's databases once the user is known here.
    virtual void init_database() = 0;
    // The online session's steps.
    virtual void start_services() = 0;
    virtual void restore_session() = 0;
    virtual void signin_() = 0;
    virtual void schedule_reconnect() = 0;
    // The upload queue's steps.
    virtual void start_upload() = 0;
    [[nodiscard]] virtual bool write_internal_(const bat::data_manager::request& r) = 0;
    // A removal of the server file `remote_item` starts: its queued uploads
    // go unsent.
    virtual void drop_uploads(const std::string& remote_item) = 0;
    // A removal of the server file `remote_item` could not reach the
    // server: it waits in the upload queue. False when it cannot. The
    // queue's own "remove_file", when the job's turn comes, carries the
    // parameter `queued_removal_param`.
    [[nodiscard]] virtual bool queue_removal(const std::string& remote_item) = 0;
    // A shutdown still draining the router's transactions after its time.
    virtual void on_shutdown_timeout() = 0;

protected:
    ~manager_steps() = default;
};

} // namespace vqm
