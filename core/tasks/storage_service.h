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

namespace tb::ft {
struct get_request;
struct post_request;
} // namespace tb::ft

namespace bat {

// Key of a cached item. Its identity is `path` and `item`, compared byte for
// byte (letter case and separators count); the other fields say how to
// produce the item and take no part in it.
struct item_path {
    // What `path` names. The numbers are kept in the cache's index.
    enum kind_value : int {
        local = 0,   // a local file or archive
        remote = 1,  // a remote file by URL
        created = 2, // a file created in the cache folder
    };

    item_path() = default;
    // A whole file: a local file, a URL or a path inside the cache folder.
    item_path(const std::string& path, int kind);
    // Entry `item` of the archive `path` (format 1), or with an empty item
    // the whole archive.
    item_path(const std::string& item, const std::string& path, int kind, int format);

    // `path` when `item` is empty, else `path` + ":" + `item`.
    std::string key() const;
    // True when both name the same cached item.
    bool same_item(const item_path& other) const {
        return path == other.path && item == other.item;
    }

    int kind = local; // a `kind_value`
    std::string path;
    std::string item; // entry name; empty for a whole archive and the other kinds
    int format = 0;   // 1: `path` is a ZIP package kept in a folder of its own
    // Bits of `options`.
    enum option_bits : int {
        // A download that ends badly still keeps its body.
        keep_body = 1,
        // Only the source's answer now will do (a remote file): the copy is
        // fetched whole even when it is in use (the new one then replaces it
        // under its users) or asked for from the cache alone, never
        // revalidated by date (two versions stored within one second carry
        // one Last-Modified, so a "not modified" by date could confirm the
        // older), and a download that fails, times out or finds nothing
        // answers so (failed, or not_found) instead of handing out the
        // earlier copy. Offline it fails.
        fresh_answer = 2,
    };

    int options = 0; // `option_bits`
    // A remote file: how to ask for the file (a GET with these parameters, else this
    // POST, else a plain download). Shared by copies of the key.
    std::shared_ptr<tb::ft::get_request> get_request;
    std::shared_ptr<tb::ft::post_request> post_request;
};

struct storage {
    // Why the cache could not provide an item. `not_found` answers only a
    // download the server did not find when no earlier copy exists, or one
    // that wants the source's answer now (item_path::fresh_answer), and
    // `no_answer` one that got no answer from the server at all (it could
    // not be reached, or closed or went silent before it answered);
    // `too_many_items` and `too_large` a package refused by a bound of what
    // unpacking may do (its number of entries; an entry's or all entries'
    // unpacked size, or their ratio to the package). A receiver asking only
    // "provided or not" treats them all alike.
    enum class status : int {
        failed = 0,
        not_found = 1,
        too_many_items = 2,
        too_large = 3,
        no_answer = 4
    };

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
    // Every path answered counts one use of the item, which the requester
    // gives back with release().
    virtual void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                     const item_path& key, const callbacks& answer, tb::owner_token cookie,
                     bool use_cached) = 0;
    // Queues the abort of the job started with `cookie`; `done` (may be
    // empty) runs once the job is gone, or at once when there is none.
    virtual void cancel(tb::owner_token cookie, std::function<void()> done) = 0;
    // Gives back one use of the item; a whole package gives back one use of
    // each of its entries.
    virtual void release(const item_path& key) = 0;
    // Records `time_text` as the item's source modification time, sent with
    // the next revalidation.
    virtual void touch(const item_path& key, const std::string& time_text) = 0;
    // Deletes the item's copy and record unless it is in use or awaited.
    virtual void remove(const item_path& key) = 0;
    // Marks the copy of an item from a server as holding a change made here
    // and not sent yet (`pending` true), or as following its source again
    // (false). A revalidation replaces a marked copy only with a source copy
    // at least as new as the change, and remove() leaves it. An item without
    // a copy is left alone; a cache that fetches nothing from a server may
    // ignore the mark.
    virtual void set_local_change(const item_path&, bool) {}
    // Tells the cache that this client itself sent `version` (the MD5 of
    // the content) of the item to its source. A source copy with that
    // content is one of this client's own earlier versions, whatever its
    // date: it never replaces a change made here (a later one, not sent
    // yet). The cache keeps the last few versions of each item.
    virtual void add_own_version(const item_path&, const std::string&) {}

    // cancel() on `cache` when there is one.
    static void abort(const std::shared_ptr<storage>& cache, tb::owner_token cookie,
                      std::function<void()> done);
};

} // namespace bat
