// Read-only access to the entries of a ZIP archive.
#pragma once

#include <string>

struct zip;
struct zip_file;

namespace tb {

// An open archive. Failures are thrown as std::runtime_error whose texts name
// the archive or the entry; nothing is logged here.
struct fzip {
    // Opens the archive at `path`; throws libzip's error text + ": " + path.
    explicit fzip(const std::string& path);
    fzip(const fzip&) = delete;
    fzip& operator=(const fzip&) = delete;
    ~fzip();

    // Number of entries.
    int count() const;
    // The stored name of entry `index`; empty when there is no such entry.
    std::string name(int index) const;

    // True when `entry_name` is a relative path that stays inside the folder
    // it is unpacked into: not empty, no leading "/", no drive letter, no
    // backslash, no zero byte and no ".." segment.
    static bool is_safe_entry_name(const std::string& entry_name);

    // One entry open for reading from its start. Read it with zip_fread on
    // `handle` until 0; on -1 call throw_read_error. The archive must outlive
    // the entry.
    struct file {
        // Finds the entry whose whole stored path equals `entry_name`, letter
        // case ignored (the lowest index wins), and opens it.
        file(fzip& archive, const std::string& entry_name);
        file(const file&) = delete;
        file& operator=(const file&) = delete;
        ~file();

        [[noreturn]] void throw_read_error() const;

        fzip* owner = nullptr;
        int index = -1;
        std::string name; // as asked for, not as stored
        zip_file* handle = nullptr;
    };

    zip* archive = nullptr;
    std::string path;
};

} // namespace tb
