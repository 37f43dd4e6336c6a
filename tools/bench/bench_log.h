// The log of a benchmark's run: what it says of a failure, and its end
// however the run ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

// The texts of the ERROR lines of the log file `log` from the byte `from`
// on (only those that hold `only`, when it is given), joined by " | ";
// empty when there are none. What a failed run says of why it failed.
std::string logged_errors(const std::filesystem::path& log, std::uintmax_t from = 0,
                          const std::string& only = "");

// The ERROR lines of the EPUB compiler in the program's logs below the data
// folder `folder` (the log moves into its user's folder), as logged_errors
// gives them: why the book was refused.
std::string compiler_errors(const std::filesystem::path& folder);

// Why a run of the program could not open its book: "the book could not be
// opened", and what the compiler logged below the data folder `folder`.
std::string refused_book(const std::filesystem::path& folder);

// A child run's scratch folder, which holds its log: however the run ends,
// once everything made after this has gone, the log is closed and the folder
// removed.
struct scratch_run {
    explicit scratch_run(std::filesystem::path scratch) : folder(std::move(scratch)) {}
    ~scratch_run();
    scratch_run(const scratch_run&) = delete;
    scratch_run& operator=(const scratch_run&) = delete;

    std::filesystem::path folder;
};

} // namespace bench
