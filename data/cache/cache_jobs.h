// The jobs of the download cache: what it does for an item it cannot hand
// out at once, and the requests waiting for the same item meanwhile.
//
// A job is registered in the cache's table of jobs under its requester's
// token until it completes or is aborted; shared ownership keeps it alive
// while a step or a transfer callback still holds it. Jobs are used only on
// the cache's thread.
#pragma once

#include "core/tasks/storage_service.h"
#include "core/zip/fzip.h"
#include "core/zip/unpack_checks.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace bat {

struct cache_job {
    enum kind_t : int { waiter = 0, download = 1, unzip = 2, unzip_all = 3 };

    cache_job(int job_type, std::shared_ptr<tb::aqueue::safe_reference> reply,
              const storage::callbacks& answer, const item_path& item, std::string out,
              tb::owner_token token)
        : type(job_type), reply_to(std::move(reply)), callbacks(answer), key(item),
          output(std::move(out)), cookie(token) {}
    cache_job(const cache_job&) = delete;
    cache_job& operator=(const cache_job&) = delete;
    virtual ~cache_job() = default;

    // Closes what the job writes; false when the output is incomplete.
    [[nodiscard]] virtual bool close_output() { return true; }
    // The modification text the item's record takes from this job.
    virtual std::string result_text() const { return {}; }
    // Whether the source itself said that the earlier copy is current.
    virtual bool source_confirmed() const { return false; }

    int type;
    std::shared_ptr<tb::aqueue::safe_reference> reply_to; // null: answer on the cache's thread
    storage::callbacks callbacks;
    item_path key;
    std::string output; // the file or folder written; empty for a waiter
    tb::owner_token cookie;
    std::function<void()> on_done; // set by a cancel; answered once the job is gone
};

// A transfer from the server into a temporary file.
struct job_download : cache_job {
    job_download(std::shared_ptr<tb::aqueue::safe_reference> reply,
                 const storage::callbacks& answer, const item_path& item, std::string out,
                 tb::owner_token token, std::string if_modified_since);

    bool close_output() override;
    std::string result_text() const override { return last_modified; }
    bool source_confirmed() const override { return confirmed; }

    std::ofstream stream;
    std::string last_modified; // the If-Modified-Since text, then the server's Last-Modified
    bool watchdog_armed = false;
    bool confirmed = false; // the server answered "not modified"
};

// One entry of an archive copied, slice by slice, into a file.
struct job_unzip : cache_job {
    // Opens the entry named by `item.item` (letter case ignored) and checks
    // it; throws when it is missing or may not be unpacked, or when the
    // output cannot be opened ("unable to open file: " + output).
    job_unzip(std::shared_ptr<tb::aqueue::safe_reference> reply, const storage::callbacks& answer,
              const item_path& item, std::string out, tb::owner_token token,
              std::shared_ptr<tb::fzip> zip, std::shared_ptr<tb::unpack_meter> bytes);

    bool close_output() override;

    std::shared_ptr<tb::fzip> archive;
    std::unique_ptr<tb::fzip::file> entry;
    std::shared_ptr<tb::unpack_meter> meter; // shared by the entries of one whole extraction
    std::unique_ptr<tb::unpack_output> stream;
    // Part of a whole extraction: at its end the job only answers, and its
    // parent (the whole-archive job's token) carries on.
    bool hand_over = false;
    tb::owner_token parent;
};

// Every entry of an archive, one after the other, into a folder.
struct job_unzip_all : cache_job {
    job_unzip_all(std::shared_ptr<tb::aqueue::safe_reference> reply,
                  const storage::callbacks& answer, const item_path& item, std::string folder,
                  tb::owner_token token, std::shared_ptr<tb::fzip> zip,
                  const tb::unpack_limits& limits);

    std::shared_ptr<tb::fzip> archive;
    int count = 0; // entries in the archive
    int next = 0;  // the entry to extract next
    // The token its entry jobs are registered under.
    tb::owner_token entry_token = tb::owner_token::next();
    std::shared_ptr<tb::unpack_meter> meter;
};

} // namespace bat
