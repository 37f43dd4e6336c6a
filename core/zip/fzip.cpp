/*
 * Wraps a libzip archive opened for reading: the constructor opens it, entries are listed by index
 * or found by name, and a nested object holds one opened entry. That object uses the archive's
 * handle for lookup, opening and error texts. Failures to open or read become exceptions, while
 * listing calls answer with 0 or an empty string.
 */
#include "core/zip/fzip.h"

#include <zip.h>

#include <climits>
#include <stdexcept>

namespace tb {

namespace {

std::string archive_error_(zip_t* archive) {
    const char* text = archive ? zip_strerror(archive) : nullptr;
    return text ? text : "";
}

} // namespace

fzip::fzip(const std::string& archive_path) : path(archive_path) {
    int code = 0;
    // With flags 0 the archive must already exist; nothing is created.
    archive = zip_open(path.c_str(), 0, &code);
    if (!archive) {
        // Takes the system error of a failed open from errno.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The text is copied because it belongs to `error`, which is released on the next line.
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error(text + ": " + path);
    }
}

fzip::~fzip() {
    // Read-only: nothing to write back, so discard instead of close.
    zip_discard(archive);
}

int fzip::count() const {
    zip_int64_t n = zip_get_num_entries(archive, 0);
    if (n < 0)
        return 0;
    // Clamped because entry indexes are int throughout this class.
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

std::string fzip::name(int index) const {
    if (index < 0)
        return {};
    const char* stored = zip_get_name(archive, static_cast<zip_uint64_t>(index), 0);
    return stored ? stored : "";
}

bool fzip::is_safe_entry_name(const std::string& entry_name) {
    if (entry_name.empty() || entry_name[0] == '/')
        return false;
    // Backslashes are refused before the split below, which knows only "/" as a separator.
    if (entry_name.find('\\') != std::string::npos || entry_name.find('\0') != std::string::npos)
        return false;
    if (entry_name.size() >= 2 && entry_name[1] == ':' &&
        ((entry_name[0] >= 'A' && entry_name[0] <= 'Z') ||
         (entry_name[0] >= 'a' && entry_name[0] <= 'z')))
        return false;
    size_t start = 0;
    for (;;) {
        size_t slash = entry_name.find('/', start);
        // Only a segment that is exactly ".." is refused: "a/..b/c" passes, while "a/../../x"
        // fails at its second segment. After a trailing slash, `start` equals the size and the
        // segment compares as empty.
        if (entry_name.compare(
                start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0)
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

fzip::file::file(fzip& archive, const std::string& entry_name) : owner(&archive), name(entry_name) {
    // libzip reads the name only up to its first zero byte, so "a/b\0x" would locate "a/b"; the
    // check below rejects that.
    zip_int64_t found = zip_name_locate(owner->archive, name.c_str(), ZIP_FL_NOCASE);
    // A name with a zero byte inside cannot match a stored name as a whole.
    if (found < 0 || found > INT_MAX || name.find('\0') != std::string::npos)
        throw std::runtime_error("unable to find the file in the archive: " + name);
    index = static_cast<int>(found);
    handle = zip_fopen_index(owner->archive, static_cast<zip_uint64_t>(index), 0);
    if (!handle)
        throw std::runtime_error("unable to open the file in the archive, " + name + ": " +
                                 archive_error_(owner->archive));
}

fzip::file::~file() {
    if (handle)
        zip_fclose(handle);
}

void fzip::file::throw_read_error() const {
    // libzip records a failed read on the entry; the archive's own error is
    // the fallback.
    const char* text = nullptr;
    // Must be called while the entry is still open, because its error is stored in the handle.
    if (handle && zip_error_code_zip(zip_file_get_error(handle)) != ZIP_ER_OK)
        text = zip_file_strerror(handle);
    throw std::runtime_error("unable to uncompress the file, " + name + ": " +
                             (text ? std::string(text) : archive_error_(owner->archive)));
}

} // namespace tb
