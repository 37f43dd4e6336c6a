/*
 * Gathers the ERROR texts of log files so that a failed run can say why it failed. refused_book
 * words the result of compiler_errors, which passes the log.txt files of a folder tree to
 * logged_errors.
 */
#include "tools/bench/bench_log.h"

#include "core/log/log.h"

#include <fstream>

namespace bench {

std::string logged_errors(const std::filesystem::path& log, std::uintmax_t from,
                          const std::string& only) {
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(from));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" ERROR ") == std::string::npos ||
            (!only.empty() && line.find(only) == std::string::npos))
            continue;
        // Keeps what follows the first " : ", so "12 ERROR a : b : c" gives "b : c"; a line
        // without it is kept whole.
        const auto at = line.find(" : ");
        if (!out.empty())
            out += " | ";
        out += at == std::string::npos ? line : line.substr(at + 3);
    }
    return out;
}

std::string compiler_errors(const std::filesystem::path& folder) {
    std::string out;
    // With an error code the walk ends quietly instead of throwing, so a missing folder gives an
    // empty text.
    std::error_code failed;
    for (std::filesystem::recursive_directory_iterator entry(folder, failed), end;
         !failed && entry != end; entry.increment(failed)) {
        if (entry->path().filename() != "log.txt")
            continue;
        const std::string errors = logged_errors(entry->path(), 0, "epub_compiler");
        if (!errors.empty())
            out += (out.empty() ? "" : " | ") + errors;
    }
    return out;
}

std::string refused_book(const std::filesystem::path& folder) {
    const std::string errors = compiler_errors(folder);
    return "the book could not be opened" + (errors.empty() ? "" : " (" + errors + ")");
}

scratch_run::~scratch_run() {
    // The log lies in the folder, so it is closed before the folder is removed.
    shutdown_logging();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace bench
