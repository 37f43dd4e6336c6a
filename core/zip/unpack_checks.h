// What unpacking an archive from outside may do, and the checks that hold
// it to that.
//
// Nothing in an archive is trusted: every entry name must stay inside the
// folder it is unpacked into, only stored and Deflate entries are taken (the
// two methods an EPUB container may use), encrypted entries are refused, and
// the inflated bytes are counted as they are written so that a small archive
// cannot fill the disk, neither in all nor by its ratio to the archive. Files and folders are made
// without following links. The bounds admit real books: a MathML-heavy book inflates about 27 times
// to some 25 MB. Every check throws std::runtime_error with a short text naming the archive or the
// entry.
#pragma once

#include "core/zip/fzip.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tb {

struct unpack_limits {
    std::uint64_t max_total_bytes = 1024ull * 1024 * 1024; // one unpacking, all entries
    std::uint64_t max_entry_bytes = 256ull * 1024 * 1024;  // one entry
    std::uint64_t max_entries = 20000;
    // Past `ratio_free_bytes` in all, an unpacking may inflate its archive at
    // most `max_ratio` times: a small archive that unpacks to a great deal
    // (a "ratio bomb") is refused long before the total bound.
    std::uint64_t max_ratio = 100;
    std::uint64_t ratio_free_bytes = 64ull * 1024 * 1024;
};

// A bound of `unpack_limits` passed: the archive is refused for its size,
// not for a fault, and the reader is told which bound it passed.
struct unpack_refusal : std::runtime_error {
    enum class bound { entries, size };
    unpack_refusal(bound which, const std::string& text) : std::runtime_error(text), which(which) {}
    bound which;
};

// Throws unpack_refusal unless the archive holds at most `limits.max_entries` entries.
void check_entry_count(const fzip& archive, const unpack_limits& limits);

// Throws unless entry `index` may be unpacked: its stored name is safe
// (fzip::is_safe_entry_name), it is stored or Deflate, not encrypted, and its
// declared size is within the entry bound (unpack_refusal when it is not).
// Returns the stored name.
std::string check_entry(const fzip& archive, int index, const unpack_limits& limits);

// Counts the bytes one unpacking writes: the current entry and all together.
struct unpack_meter {
    explicit unpack_meter(const unpack_limits& l = {}) : limits(l) {}

    void begin_entry() { entry_bytes = 0; }
    // Counts `n` more bytes of entry `entry_name`; throws unpack_refusal when a
    // bound is passed.
    void add(std::uint64_t n, const std::string& entry_name, const std::string& archive_path);

    unpack_limits limits;
    std::uint64_t entry_bytes = 0;
    std::uint64_t total_bytes = 0;
    // Size of the archive's file, read when the ratio is first checked.
    std::uint64_t archive_bytes = 0;
};

// Creates every folder of `entry_name` below `folder` (the last segment too
// when the name ends with "/"); an existing segment must be a folder, not a
// link. The name must have passed the checks above.
void make_entry_folders(const std::string& folder, const std::string& entry_name);

// A file that receives unpacked bytes: created or truncated, never opened
// through a link.
struct unpack_output {
    // Throws "unable to open file: " + path.
    explicit unpack_output(const std::string& path);
    unpack_output(const unpack_output&) = delete;
    unpack_output& operator=(const unpack_output&) = delete;
    ~unpack_output();

    // False when the bytes could not all be written; the file is then
    // incomplete and every later write fails too.
    [[nodiscard]] bool write(const char* data, std::size_t size);
    // Closes the file; false when a write or the close failed.
    [[nodiscard]] bool close();

    std::string path;
    int fd = -1;
    bool failed = false;
};

} // namespace tb
