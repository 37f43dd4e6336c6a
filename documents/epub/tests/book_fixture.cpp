/*
 * Implements the helpers shared by the EPUB tests. Folder and log names carry the process id, so
 * test programs running side by side do not collide. The log starts on the first call of log_path,
 * which log_capture and use_test_log both go through, and a global GoogleTest environment closes
 * and deletes it after the last test.
 */
#include "book_fixture.h"

#include "core/log/log.h"
#include "data/cache/tests/cache_fixture.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quarlo_test {

namespace {

// Set once the tests' log is started; the clean-up starts none.
std::atomic<bool> log_started{false};

fs::path log_path() {
    // The initialiser runs once, on the first call, and starts the log as a side effect; later
    // calls just return the path.
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() /
                     ("quarlo_epub_tests_" + std::to_string(::getpid()) + ".log");
        // An earlier run may have had the same process id and left its file behind.
        fs::remove(p);
        init_logging(p.string());
        log_started = true;
        return p;
    }();
    return path;
}

struct log_cleanup : ::testing::Environment {
    void TearDown() override {
        // Only a log this run started: starting one here would leave it on
        // past the end of main, for the UI proxy's last line to reach after
        // log4cpp has let go of its categories.
        if (!log_started)
            return;
        shutdown_logging();
        std::error_code ignored;
        // log_started is true here, so log_path returns the stored path and does not start the log
        // again.
        fs::remove(log_path(), ignored);
    }
};

// GoogleTest takes ownership of the environment. The variable exists to make the registration run
// during static initialisation, before main.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new log_cleanup);

} // namespace

temp_folder::temp_folder(const std::string& label) {
    static std::atomic<int> serial{0};
    // The serial number keeps two folders with the same label apart within one process.
    path = fs::temp_directory_path() / ("quarlo_epub_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(serial++) + "_" + label);
    fs::remove_all(path);
    fs::create_directories(path);
}

temp_folder::~temp_folder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void write_file(const fs::path& folder, const std::string& relative, const std::string& text) {
    const fs::path target = folder / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out << text;
}

std::string container_xml(const std::string& full_path, const std::string& media_type) {
    // Both values are pasted in without escaping, so they must not hold quotes, ampersands or
    // angle brackets.
    return "<?xml version=\"1.0\"?>"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
           "<rootfiles><rootfile full-path=\"" +
           full_path + "\" media-type=\"" + media_type + "\"/></rootfiles></container>";
}

log_capture::log_capture() {
    std::error_code ec;
    start = fs::file_size(log_path(), ec);
    // On failure file_size returns the largest possible value, which is no usable offset; the
    // capture then covers the whole file.
    if (ec)
        start = 0;
}

std::string log_capture::text() const {
    std::ifstream in(log_path(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool log_capture::has_line(const std::string& level, const std::string& piece) const {
    std::istringstream lines(text());
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + level + " ") != std::string::npos &&
            line.find(piece) != std::string::npos)
            return true;
    return false;
}

std::string testdata_epub(const std::string& name) {
    return test_paths::testdata_dir() + "/epub/" + name;
}

void use_test_log() {
    shutdown_logging();
    init_logging(log_path().string());
}

void zip_book(const fs::path& archive,
              const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<cache_test::entry> entries;
    for (const auto& [name, text] : files)
        entries.push_back({name, text});
    cache_test::make_zip(archive, entries);
}

} // namespace quarlo_test
