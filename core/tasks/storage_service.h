// What the task core needs of the download cache.
//
// The cache itself belongs to the data subsystem, which builds on the task
// core; the core only declares the cache's requests here and calls them
// through this interface. The cache runs every request on its own queue
// thread and answers through the callbacks: directly on its thread, or
// posted through the requester's reply reference when one is given.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/tasks/owner_token.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bat {

// Key of a stored item; the core passes it through unchanged.
struct item_path {
    int kind = 0; // 0 entry of a local archive, 1 remote file by URL, 2 file created in the cache
    std::string path;
    std::string item; // entry name; empty for a whole archive or a plain file
};

struct storage {
    // Why the cache could not provide an item.
    enum class status : int { failed = 0 };

    // What a requester hands over with a request; empty functions are skipped.
    struct callbacks {
        std::function<void(const std::string&)> on_path; // the local copy is available
        std::function<void()> extra;                     // carried with the request, never called
        std::function<void(status)> on_status;           // the item cannot be provided
    };

    // An object's list of tokens of the cache jobs it started.
    struct job_owners {
        explicit job_owners(std::weak_ptr<storage> c = {}) : cache(std::move(c)) {}

        tb::owner_token add();
        void release(tb::owner_token token);
        // Aborts the job of every token (no completion) and forgets them all.
        void abort_each();
        // abort_each, then frees the list and leaves the pointer empty.
        static void reset_ptr(std::unique_ptr<job_owners>& list);
        // abort_each, then frees the list; returns null for the caller's pointer.
        static job_owners* delete_list(job_owners* list);

        std::weak_ptr<storage> cache;
        std::vector<tb::owner_token> tokens;
    };

    virtual ~storage() = default;

    // Queues a request for the local path of `key` on the cache's thread.
    // `cookie` identifies the job for a later cancel; `reply_to` may be null.
    virtual void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                     const item_path& key, const callbacks& answer, tb::owner_token cookie,
                     bool use_cached) = 0;
    // Queues the abort of the job started with `cookie`; `done` (may be
    // empty) runs once the job is gone, or at once when there is none.
    virtual void cancel(tb::owner_token cookie, std::function<void()> done) = 0;

    // cancel() on `cache` when there is one.
    static void abort(const std::shared_ptr<storage>& cache, tb::owner_token cookie,
                      std::function<void()> done);
};

} // namespace bat
