/*
 * Builds the jobs so that one that exists has passed its checks and, for a download or a single
 * entry, has its output open. A failure is thrown from the constructor, so no half-ready job can
 * be registered. close_output then tells whether the written file is complete.
 */
#include "data/cache/cache_jobs.h"

#include <stdexcept>

namespace bat {

job_download::job_download(std::shared_ptr<tb::aqueue::safe_reference> reply,
                           const storage::callbacks& answer, const item_path& item, std::string out,
                           tb::owner_token token, std::string if_modified_since)
    : cache_job(download, std::move(reply), answer, item, std::move(out), token),
      stream(output, std::ios::binary | std::ios::trunc),
      last_modified(std::move(if_modified_since)) {
    // `output` belongs to the base class, which is built before the members, so the stream could
    // already open it.
    if (!stream.is_open())
        throw std::runtime_error("unable to open file: " + output);
}

bool job_download::close_output() {
    if (stream.is_open())
        stream.close();
    // Asked only after closing, because close writes the last buffered bytes and a failure there
    // counts too. Earlier write errors are still set as well.
    return !stream.fail();
}

job_unzip::job_unzip(std::shared_ptr<tb::aqueue::safe_reference> reply,
                     const storage::callbacks& answer, const item_path& item, std::string out,
                     tb::owner_token token, std::shared_ptr<tb::fzip> zip,
                     std::shared_ptr<tb::unpack_meter> bytes)
    : cache_job(unzip, std::move(reply), answer, item, std::move(out), token),
      archive(std::move(zip)), meter(std::move(bytes)) {
    // The entry asked for becomes a path below a folder: it must stay inside it.
    if (!tb::fzip::is_safe_entry_name(key.item))
        throw std::runtime_error("unsafe entry name in the archive: " + key.item);
    entry = std::make_unique<tb::fzip::file>(*archive, key.item);
    tb::check_entry(*archive, entry->index, meter->limits);
    meter->begin_entry();
    // Opened last, so an entry refused by the checks above leaves no file behind.
    stream = std::make_unique<tb::unpack_output>(output);
}

bool job_unzip::close_output() {
    // Without a stream there is nothing left to write, which counts as complete.
    return !stream || stream->close();
}

job_unzip_all::job_unzip_all(std::shared_ptr<tb::aqueue::safe_reference> reply,
                             const storage::callbacks& answer, const item_path& item,
                             std::string folder, tb::owner_token token,
                             std::shared_ptr<tb::fzip> zip, const tb::unpack_limits& limits)
    : cache_job(unzip_all, std::move(reply), answer, item, std::move(folder), token),
      archive(std::move(zip)), meter(std::make_shared<tb::unpack_meter>(limits)) {
    // Everything is checked before anything is written.
    tb::check_entry_count(*archive, meter->limits);
    // Entries are numbered from 0, so a count of 3 checks 0, 1 and 2.
    count = archive->count();
    for (int i = 0; i < count; ++i)
        tb::check_entry(*archive, i, meter->limits);
}

} // namespace bat
