// Unpacks a whole EPUB (a ZIP archive) into a folder of its own.
//
// The archive comes from outside, so the unpacker trusts none of it: every
// entry name must stay inside the folder, only stored and Deflate entries are
// taken (the two methods an EPUB container may use), encrypted entries are
// refused, and the inflated bytes are counted as they are written so that a
// small archive cannot fill the disk. The limits admit real books: a
// MathML-heavy book inflates about 27 times to some 25 MB.
#pragma once

#include <cstdint>
#include <string>

namespace vqm::doc {

struct unpack_limits {
    std::uint64_t max_total_bytes = 1024ull * 1024 * 1024; // all entries together
    std::uint64_t max_entry_bytes = 256ull * 1024 * 1024;  // one entry
    std::uint64_t max_entries = 20000;
};

// Unpacks `archive_path` into `folder`, which is created when missing and
// should be empty. Throws std::runtime_error with a short text naming the
// archive or the entry on any failure; the folder may then hold part of the
// archive, and the caller removes it.
void unpack_archive(const std::string& archive_path, const std::string& folder,
                    const unpack_limits& limits = {});

} // namespace vqm::doc
