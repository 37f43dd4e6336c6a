// Helpers of the EPUB tests: temporary folders, small books written file by
// file, and a look at the log lines a step wrote.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quarlo_test {

// A fresh folder below the system's temporary folder, removed at the end.
struct temp_folder {
    explicit temp_folder(const std::string& label);
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    std::string str() const { return path.string(); }
    std::filesystem::path path;
};

// Writes `text` to the file `relative` below `folder`, making its folders.
void write_file(const std::filesystem::path& folder, const std::string& relative,
                const std::string& text);

// A minimal container.xml naming `full_path`.
std::string container_xml(const std::string& full_path,
                          const std::string& media_type = "application/oebps-package+xml");

// The log file of the test program, opened once for all tests.
struct log_capture {
    log_capture();
    // Everything written to the log since this capture was made.
    std::string text() const;
    // True when one line of `level` ("ERROR", "INFO") written since then
    // contains `piece`.
    bool has_line(const std::string& level, const std::string& piece) const;
    bool has_error(const std::string& piece) const { return has_line("ERROR", piece); }

    std::uintmax_t start = 0;
};

// The test books' folder.
std::string testdata_epub(const std::string& name);

// Points the process log back at the log file of the test program, where a
// data manager starting up has moved it (into its user's folder).
void use_test_log();

// Writes a ZIP archive at `archive` holding `files` (entry name, content),
// in that order: a small book made on the spot.
void zip_book(const std::filesystem::path& archive,
              const std::vector<std::pair<std::string, std::string>>& files);

} // namespace quarlo_test
