/*
 * Copies the entries of a ZIP archive to disk one at a time, in the order of the archive's
 * directory. For each entry the name, encryption, method and declared size are checked before
 * anything is created for it, then its parent folders are made and its data is streamed through
 * one shared buffer. The byte counts kept while streaming, not the declared sizes, are what
 * finally enforce the limits. Every failure leaves through fail_ as an exception, and the two
 * guards close the entry and the output file on the way out.
 */
#include "documents/epub/archive_unpacker.h"

#include "core/zip/fzip.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vqm::doc {

namespace {

[[noreturn]] void fail_(const std::string& text) {
    throw std::runtime_error(text);
}

// Creates `path` as a folder unless it is one already; never follows a link.
void make_folder_(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return;
    // Saved at once, because the lstat below may overwrite errno and the message would then give
    // the wrong reason.
    const int code = errno;
    struct stat st {};
    // lstat describes a link itself, not its target, so a link to a folder fails S_ISDIR and ends
    // in the error below.
    if (code == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    fail_("unable to create the folder: " + path + ": " + std::strerror(code));
}

// Creates every folder of the entry name below `folder` (the last segment too
// when the name ends with "/").
void make_parents_(const std::string& folder, const std::string& entry_name) {
    // "a/b/c.xhtml" makes "a" and then "a/b"; "a/b/" makes the same two. Parents come first
    // because mkdir creates a single level.
    std::size_t slash = entry_name.find('/');
    while (slash != std::string::npos) {
        if (slash > 0)
            make_folder_(folder + "/" + entry_name.substr(0, slash));
        slash = entry_name.find('/', slash + 1);
    }
}

struct fd_guard {
    int fd = -1;
    ~fd_guard() {
        if (fd >= 0)
            ::close(fd);
    }
};

struct entry_guard {
    zip_file_t* file = nullptr;
    ~entry_guard() {
        if (file)
            zip_fclose(file);
    }
};

// A write may take fewer bytes than asked: if 40,000 of 65,536 go out, the loop goes on with the
// remaining 25,536. An interrupted call is simply repeated.
void write_all_(int fd, const char* data, std::size_t size, const std::string& target) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail_("unable to write the file: " + target + ": " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

void unpack_archive(const std::string& archive_path, const std::string& folder,
                    const unpack_limits& limits) {
    tb::fzip archive(archive_path);
    // The destination is the caller's choice: its missing parents are made too.
    std::error_code ec;
    // The error code is not looked at here: if the folder could not be made, make_folder_ fails
    // next and reports it.
    std::filesystem::create_directories(folder, ec);
    make_folder_(folder);

    const zip_int64_t count = zip_get_num_entries(archive.archive, 0);
    // The sign is tested first, since a negative count cast to unsigned would become a huge
    // number.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries)
        fail_("too many entries in the archive: " + archive_path);

    std::uint64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME))
            fail_("unable to read the archive directory: " + archive_path);
        const std::string name = st.name;
        if (!tb::fzip::is_safe_entry_name(name))
            fail_("unsafe entry name in the archive: " + name);
        // libzip fills in a field of the stat only when its bit in `valid` is set, so each field
        // is tested together with its bit.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            fail_("encrypted entry in the archive: " + name);
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE &&
            st.comp_method != ZIP_CM_DEFLATE)
            fail_("unsupported compression method in the archive: " + name);
        // An early refusal by the declared size, before the entry is opened; an entry that
        // declares none goes on to the counting below.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.max_entry_bytes)
            fail_("entry too large in the archive: " + name);

        make_parents_(folder, name);
        if (name.back() == '/')
            continue;

        const std::string target = folder + "/" + name;
        entry_guard entry;
        entry.file = zip_fopen_index(archive.archive, static_cast<zip_uint64_t>(index), 0);
        if (!entry.file)
            fail_("unable to open the file in the archive, " + name + ": " +
                  zip_strerror(archive.archive));
        // Declared inside the loop, so each file is closed before the next entry starts and a
        // large book does not use up the descriptors.
        fd_guard out;
        out.fd =
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out.fd < 0)
            fail_("unable to create the file: " + target + ": " + std::strerror(errno));

        std::uint64_t written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(entry.file, buffer.data(), buffer.size());
            if (n < 0)
                fail_("unable to uncompress the file, " + name + ": " +
                      zip_file_strerror(entry.file));
            if (n == 0)
                break;
            written += static_cast<std::uint64_t>(n);
            total += static_cast<std::uint64_t>(n);
            // Both limits are tested before the chunk is written, so the excess never reaches the
            // disk. With the default of 256 MiB, an entry of exactly 4,096 full buffers passes and
            // one more byte throws.
            if (written > limits.max_entry_bytes)
                fail_("entry too large in the archive: " + name);
            if (total > limits.max_total_bytes)
                fail_("archive too large when unpacked: " + archive_path);
            write_all_(out.fd, buffer.data(), static_cast<std::size_t>(n), target);
        }
    }
}

} // namespace vqm::doc
