// Item-collection jobs: background walks over collections of item records
// that send one request per server file to a user's data manager.
//
// Item files (notes, editions, covers, a fan page's shared items) hold
// `hicl::item` records whose path values name server files. Each job works
// through its own deep copy of a collection, depth first, values in name
// order, a nested collection at the place of its value, one request at a
// time:
// - `hicl_copier` copies each file of a source collection onto the file of
//   the same value in the destination item with the same id ("copy_file");
// - `hicl_remover` removes each file ("remove_file"), answer unheard, or
//   only those inside the folders it was given;
// - `hicl_resolver` makes each file present locally ("read_file") and
//   writes the local copy's path into its value;
// - `hicl_uploader` stores the local file of each value that has one under
//   the value's server path ("write_file").
// Every request is labelled (user_id) with its value's name.
//
// Threads: a job runs on its own queue thread, named after its class, and
// sends on its own connection of the same name. The owner creates and
// releases it on the thread that services the data manager's queue (the
// owners all live there) and holds it through `bat::applet::make`;
// releasing it stops the walk. While a job waits for an answer, its thread
// runs the job's queue nested; every wait has its own id, so an answer that
// comes after its wait is over ends nothing else. `done` is posted to the
// owner once the walk has gone through its whole collection; a copier or a
// resolver released during a wait ends without it.
#pragma once

#include "core/itemtree/item.h"
#include "core/tasks/applet_base.h"
#include "core/tasks/post_callback.h"
#include "data/broker/connection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vqm::applet {

using done_callback = bat::post_callback<void()>;

// What the four jobs share: the connection, the walk and its waits.
struct hicl_job : bat::applet::base {
    using request = bat::data_manager::request;
    using reply = bat::data_manager::reply;
    using path_value = hicl::item::value::path;

    // Closes the connection (on the data manager's thread): its pending
    // requests are forgotten.
    ~hicl_job() override;

    // The server paths whose write or copy was not answered with status 1,
    // or not in time, in the order sent. Written on the job's thread; for
    // the owner to read once `done` has arrived.
    std::vector<std::string> not_stored;

protected:
    hicl_job(const char* name, bat::data_manager* manager, done_callback done);

    // Posts `run_` to the job's queue; the last step of each constructor.
    void start_();
    // Walks the collection and posts `done` when the walk went through.
    void run_();
    virtual bool walk_() = 0;

    // A reply callback that hands the reply to `handler` on the job's own
    // queue, and nothing once the job is gone.
    bat::data_manager::reply_callback relay_(std::function<void(const reply&)> handler);
    // Runs the job's queue until `end_wait_(wait)` (true) or until the
    // thread is being stopped (false).
    bool wait_for_(std::uint64_t wait);
    // Ends `wait` when it is the one running; false for a wait that is over.
    bool end_wait_(std::uint64_t wait);
    // The pause after each file of the remover and the resolver, which
    // spares the server.
    static void pause_();

    bat::data_manager::connection* connection = nullptr;
    done_callback done;
    std::uint64_t waiting = 0; // the wait in progress; 0 when none
};

struct hicl_copier : hicl_job {
    hicl_copier(bat::data_manager* manager, const hicl::collection& destination_items,
                const hicl::collection& source_items, done_callback done);
    ~hicl_copier() override;

    bool copy_(const hicl::collection& destination_items, const hicl::collection& source_items);
    void on_done_copy(const reply& answer, std::uint64_t wait, const std::string& destination);

    hicl::collection destination;
    hicl::collection source;

private:
    bool walk_() override { return copy_(destination, source); }
};

struct hicl_remover : hicl_job {
    hicl_remover(bat::data_manager* manager, const hicl::collection& items, done_callback done);
    // Removes only the files inside one of `folders` (server paths ending in
    // "/"): an item may name, in nested values, files of another user's
    // folder (a copy of another reader's cover keeps the author's nested
    // files), which are left alone with an ERROR line.
    hicl_remover(bat::data_manager* manager, const hicl::collection& items,
                 std::vector<std::string> folders, done_callback done);
    ~hicl_remover() override;

    bool remove_(const hicl::collection& list);
    // Whether the walk may remove the file at `path`.
    bool may_remove(const std::string& path) const;

    hicl::collection items;
    std::vector<std::string> folders; // empty: every file

private:
    bool walk_() override { return remove_(items); }
};

struct hicl_resolver : hicl_job {
    hicl_resolver(bat::data_manager* manager, const hicl::collection& items, done_callback done);
    // Fetches no file larger than `max_bytes` (the data manager refuses it,
    // and its value gets no local copy); 0: any size.
    hicl_resolver(bat::data_manager* manager, const hicl::collection& items,
                  std::uint64_t max_bytes, done_callback done);
    ~hicl_resolver() override;

    bool resolve_(const hicl::collection& list);
    void on_resolved(const reply& answer, std::uint64_t wait, path_value& value);

    std::uint64_t max_bytes = 0;
    // The copies, whose path values name the fetched local files (empty
    // where the read failed). Written on the job's thread; for the owner to
    // read once `done` has arrived, while it holds the job.
    hicl::collection items;

private:
    bool walk_() override { return resolve_(items); }
};

struct hicl_uploader : hicl_job {
    // How long a write may take before the walk goes on.
    static constexpr std::int64_t timeout_ms = 4000;

    hicl_uploader(bat::data_manager* manager, const hicl::collection& items, done_callback done);
    ~hicl_uploader() override;

    bool upload_(const hicl::collection& list);
    // The answer of the write of `value`, on the job's queue: `stored` when
    // it was answered with status 1. Cancels that write's time-out.
    void resume_(std::uint64_t wait, tb::owner_token timer, const std::string& path, bool stored);
    void on_upload_timeout(const path_value& value, std::uint64_t wait);

    hicl::collection items;

private:
    bool walk_() override { return upload_(items); }
};

// The answer of a write of the uploader, on the connection's queue (the
// data manager's thread): deletes the local copy of a stored write when
// `delete_local` asks for it, then posts `resume` with whether it was stored.
void on_uploaded(const bat::post_callback<void(bool)>& resume, const hicl::item::value::path& value,
                 const bat::data_manager::reply& answer);

} // namespace vqm::applet
