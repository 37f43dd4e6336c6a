// Helpers of the EPUB tests: temporary folders, small books written file by
// file, and a look at the log lines a step wrote.
#pragma once

#include <filesystem>
#include <string>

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
    // True when one ERROR line written since then contains `piece`.
    bool has_error(const std::string& piece) const;

    std::uintmax_t start = 0;
};

// The test books' folder.
std::string testdata_epub(const std::string& name);

} // namespace quarlo_test
