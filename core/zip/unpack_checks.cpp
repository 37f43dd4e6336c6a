/*
 * Guards the unpacking of an archive to disk. The entry count and each directory record are
 * checked against the limits first, then the meter counts the bytes that really come out, and the
 * output class writes them to a file. Folders have to be made before an output is opened, since
 * opening creates only the file itself, and the target folder must already exist.
 */
#include "core/zip/unpack_checks.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tb {

namespace {

[[noreturn]] void fail_(const std::string& text) {
    throw std::runtime_error(text);
}

// Unlike fail_, this tells the catcher which bound was exceeded, so a limit can be told apart from
// other errors.
[[noreturn]] void refuse_(unpack_refusal::bound which, const std::string& text) {
    throw unpack_refusal(which, text);
}

// Creates `path` as a folder unless it is one already; never follows a link.
void make_folder_(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return;
    // Saved at once because lstat may overwrite errno before the message is built.
    const int code = errno;
    struct stat st {};
    if (code == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    fail_("unable to create the folder: " + path + ": " + std::strerror(code));
}

} // namespace

void check_entry_count(const fzip& archive, const unpack_limits& limits) {
    // Asks libzip directly, since fzip::count() turns an error into 0 and caps large counts; here
    // an error is refused.
    const zip_int64_t count = zip_get_num_entries(archive.archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries)
        refuse_(unpack_refusal::bound::entries, "more than " + std::to_string(limits.max_entries) +
                                                    " entries in the archive: " + archive.path);
}

std::string check_entry(const fzip& archive, int index, const unpack_limits& limits) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 ||
        zip_stat_index(archive.archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME))
        fail_("unable to read the archive directory: " + archive.path);
    const std::string name = st.name;
    if (!fzip::is_safe_entry_name(name))
        fail_("unsafe entry name in the archive: " + name);
    // A field of `st` means something only when its valid bit is set, so each test checks the bit
    // first.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        fail_("encrypted entry in the archive: " + name);
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE &&
        st.comp_method != ZIP_CM_DEFLATE)
        fail_("unsupported compression method in the archive: " + name);
    // This is the size the directory declares; the meter applies the same limit to the bytes
    // actually unpacked.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.max_entry_bytes)
        refuse_(unpack_refusal::bound::size, "entry too large in the archive: " + name);
    return name;
}

void unpack_meter::add(std::uint64_t n, const std::string& entry_name,
                       const std::string& archive_path) {
    // Both counters only grow here, so entry_bytes has to be reset before the next entry.
    entry_bytes += n;
    total_bytes += n;
    if (entry_bytes > limits.max_entry_bytes)
        refuse_(unpack_refusal::bound::size, "entry too large in the archive: " + entry_name);
    if (total_bytes > limits.max_total_bytes)
        refuse_(unpack_refusal::bound::size, "archive too large when unpacked: " + archive_path);
    if (total_bytes > limits.ratio_free_bytes) {
        // Zero means not measured yet, so the file is looked up once per meter. If that yields no
        // size, the maximum value avoids a division by zero and makes the quotient below 0.
        if (archive_bytes == 0) {
            struct stat st {};
            archive_bytes = ::stat(archive_path.c_str(), &st) == 0 && st.st_size > 0
                                ? static_cast<std::uint64_t>(st.st_size)
                                : std::numeric_limits<std::uint64_t>::max();
        }
        // Dividing avoids the overflow a product could have. With a max_ratio of 100, a 1 MiB
        // archive is refused once the total reaches 100 MiB.
        if (total_bytes / archive_bytes >= limits.max_ratio)
            refuse_(unpack_refusal::bound::size, "archive inflates more than " +
                                                     std::to_string(limits.max_ratio) +
                                                     " times: " + archive_path);
    }
}

void make_entry_folders(const std::string& folder, const std::string& entry_name) {
    // Works from the outermost folder inwards, as mkdir makes one level at a time: "a/b/c.txt"
    // gives "a", then "a/b". What follows the last slash is not created.
    std::size_t slash = entry_name.find('/');
    while (slash != std::string::npos) {
        if (slash > 0)
            make_folder_(folder + "/" + entry_name.substr(0, slash));
        slash = entry_name.find('/', slash + 1);
    }
}

unpack_output::unpack_output(const std::string& target) : path(target) {
    // An existing file is emptied, but a symbolic link as the last part of the path makes the open
    // fail.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail_("unable to open file: " + path);
}

unpack_output::~unpack_output() {
    if (fd >= 0)
        ::close(fd);
}

// Loops because a single write may take only part of the data. After an error `failed` stays set,
// so later calls return false without writing.
bool unpack_output::write(const char* data, std::size_t size) {
    if (failed || fd < 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Call this to learn the outcome, because the destructor closes without reporting. A repeated call
// gives the same answer.
bool unpack_output::close() {
    if (fd < 0)
        return !failed;
    if (::close(fd) != 0)
        failed = true;
    // Reset even after a failed close, so that the destructor does not close the descriptor again.
    fd = -1;
    return !failed;
}

} // namespace tb
