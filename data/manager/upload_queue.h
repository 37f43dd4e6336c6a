// The upload queue of a registered user's writes.
//
// Every write of a registered user leaves a snapshot of the new content in
// the net folder and a row of "upload_jobs" in "db.bin"; the rows survive
// restarts and lost connections. The queue sends them one at a time, oldest
// first, on the manager's connection "upload", and only under a verified
// session: it reads the server's copy through the download cache and, unless
// that copy is a version this client sent itself (remembered in
// "upload_sent" before each upload goes out, so no clock decides it), closes
// every queued job of that file whose snapshot is older than that copy; then
// it uploads the job's snapshot. A job leaves the queue when it is closed
// (uploaded, refused, superseded or without its snapshot), together with
// its snapshot; `retry_cnt` 0 marks a waiting job. A removal of a server
// file that could not reach the server (offline, or its call got no answer
// at all; one the server answered with an error fails instead) is a job
// too, without a snapshot (an empty `temp_file`): it runs in its turn,
// after the writes queued before it and before those queued after it. A
// job answered "not authorized", or whose transfer failed, waits for the
// next verified session. While a file has queued jobs, its cached copy is
// marked as changed here (bat::storage::set_local_change), so that no older
// server copy replaces the change before it is sent.
//
// Notes, bookmarks and the library are lists one user changes on several
// computers (the table of list_merges.cpp says which files are): a
// queued write of one of them never gives way to a newer server copy, which
// would lose what it holds that the server lacks, nor is it sent whole over
// that copy, which would lose what another computer added. The queue reads
// the server's own copy (a cache item apart from the copy changed here) as
// the server answers it now, never an earlier copy of it: a read that times
// out or fails leaves the job waiting, and a flat list the server does not
// have is an empty one. It merges the snapshot into that copy by item id
// (list_merges.h), told by the
// writer what it changed (bat::data_manager::item_changes_param, kept beside
// the snapshot): items of either side are kept, removals of either side
// applied. The merged list is written over the snapshot before it is sent.
// A library whose merge left out a document another computer deleted,
// which this one still listed, is told to the owner once its upload is
// taken (manager_callbacks::deleted_elsewhere).
//
// Owned by the data manager (data/manager/appdata_manager.h); everything
// runs on the manager's thread.
#pragma once

#include "core/tasks/aqueue.h"
#include "data/broker/data_manager.h"
#include "data/manager/manager_notices.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vqm {

struct manager_settings;
struct manager_steps;
struct online_session;
struct request_router;
struct user_store;

struct upload_queue {
    using request = bat::data_manager::request;
    using reply = bat::data_manager::reply;

    // One row of "upload_jobs", named by its three columns.
    struct upload_entry {
        std::string remote_path; // the file API address
        std::string remote_item; // the server path
        std::string temp_file;   // the snapshot
        bool operator==(const upload_entry& o) const {
            return remote_path == o.remote_path && remote_item == o.remote_item &&
                   temp_file == o.temp_file;
        }
    };

    upload_queue(tb::aqueue& queue, const manager_settings& settings, user_store& store,
                 online_session& session, request_router& router, const notifier& notices,
                 manager_steps& steps);
    upload_queue(const upload_queue&) = delete;
    upload_queue& operator=(const upload_queue&) = delete;
    ~upload_queue();

    // The route of "write_file_internal", also taken directly by a write for
    // the upload of its snapshot: queues the upload of "temp_file" to the
    // request path. False when the request is refused or nothing was queued.
    [[nodiscard]] bool write_internal_(const request& r);
    // Queues the upload of `temp_file` to `remote_item` at `remote_path`
    // (retry_cnt 0) and starts the queue. Throws when the row cannot be
    // written.
    void upload_job(const std::string& remote_path, const std::string& remote_item,
                    const std::string& temp_file);
    // Starts the oldest waiting job, unless a job is in progress, the
    // manager is offline or not signed in, or "db.bin" is not open. Run 1 s
    // after a session is verified and after each closed job.
    void start_upload();
    // Removes the job's snapshot and row, and schedules the next start.
    void close_upload(const upload_entry& job);
    // The server file `remote_item` is being removed: every queued job of
    // it is closed unsent, and the one in progress, if it is of that file,
    // is closed when it ends, whatever its answer (a removal waits for an
    // upload of its file already on its way, so it comes after it).
    void drop_uploads(const std::string& remote_item);
    // Queues the removal of the server file `remote_item` (a job without a
    // snapshot) and starts the queue. False when the user is not registered
    // or the row cannot be written.
    [[nodiscard]] bool queue_removal(const std::string& remote_item);
    // Marks the cached copy of every file with queued jobs, as the writes
    // did: jobs left by an earlier run keep their changes too. Tells the
    // cache the versions of those files this client sent ("upload_sent"),
    // which it keeps only in memory: run for every new cache.
    void mark_queued_copies_();
    // Puts the job back to waiting.
    void reset_upload_retry(const upload_entry& job);
    // The results of the job's read of the server copy and of its upload.
    void on_upload_online(const upload_entry& job, const reply& answer);
    void on_upload_complete(const upload_entry& job, const reply& answer);
    // Sends the job's upload; `merged` when the snapshot was merged with
    // the server's copy, so that it no longer is what the user's copy holds.
    void send_upload_(const upload_entry& job, bool merged = false);
    // Sends the removal job's "remove_file"; its answer ends the job as an
    // upload's does.
    void send_removal_(const upload_entry& job);
    // Remembers a version (content MD5) of a file as sent by this client
    // ("upload_sent", the last few per file).
    void remember_sent_(const std::string& remote_item, const std::string& version);
    // Whether this client sent that version of the file.
    bool sent_by_this_client_(const std::string& remote_item, const std::string& version) const;
    // Whether the server file `remote_item` is a list merged by item id
    // (notes, bookmarks, the library: list_merges.h) rather than superseded
    // by a newer server copy.
    static bool merged_by_id(const std::string& remote_item);
    // Where the changes of a merged list's snapshot are kept: beside it.
    static std::string changes_path(const std::string& temp_file);
    // Keeps beside the snapshot of the write `r` what it changed, with what
    // the writes of its file still queued changed (they may never reach the
    // server); false when that could not be written.
    bool keep_changes_(const request& r, const std::string& temp_file);
    // Merges the job's snapshot by item id into the server's copy at
    // `server_copy` (empty: the server has none, an empty list), writes the
    // result over the snapshot and uploads it; a
    // result that cannot be written leaves the snapshot as it was and the
    // job waiting.
    void merge_and_upload_(const upload_entry& job, const std::string& server_copy);

    // The job in progress, if any.
    const std::optional<upload_entry>& upload_running() const { return upload_running_; }

private:
    tb::aqueue& queue_;
    const manager_settings& settings_;
    user_store& store_;
    online_session& session_;
    request_router& router_;
    const notifier& notices_;
    manager_steps& steps_;

    std::optional<upload_entry> upload_running_;
    // The documents deleted elsewhere that the running job's merge left out
    // of the library, told when its upload is taken.
    std::vector<std::pair<upload_entry, document_deleted>> deleted_told_;
    // The job in progress is of a file removed meanwhile: it is not sent,
    // or not tried again.
    bool running_dropped_ = false;
    // The delayed starts of the queue.
    tb::aqueue::delayed_owners owners_;
    tb::owner_token upload_owner_;
};

} // namespace vqm
