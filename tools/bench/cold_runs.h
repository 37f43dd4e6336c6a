// What the benchmarks that run each measurement in a fresh process share:
// running a command and reading the figures it prints, medians, and
// MuPDF's side of a comparison (`mutool run` with mupdf_count.js).
#pragma once

#include "platform/html/common/work_times.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Milliseconds since `start`.
double ms_since(std::chrono::steady_clock::time_point start);

// Milliseconds the HTML pages spent in work of `kind` since the last reset.
double work_ms(platform::html::work_kind kind);

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// Runs `command` through the shell and returns what it printed; `ok` is
// false when it could not run or ended with a failure.
std::string run_command(const std::string& command, bool& ok);

// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);

// The number after " name=" on the line of `text` that starts with
// `line_start`; -1 when there is none.
double field(const std::string& text, const std::string& line_start, const std::string& name);

// True when `mutool` is on the PATH.
bool have_mutool();

// MuPDF opening `book` and laying it out at width x height with a 16 px em,
// `runs` times, each a fresh `mutool run`: the median time in ms and the
// median page count. False (with a message on stderr) when mutool fails.
bool mupdf_layout(const std::string& book, int width, int height, int runs, double& ms,
                  double& pages);

// The options every cold-run benchmark takes: --runs N, --child (one run
// in this process), --no-mupdf, --help and the book (the default book when
// none is named).
struct cold_options {
    std::string book;
    int runs = 5;
    bool child = false;
    bool mupdf = true;
};

// The benchmark's own options: `option` and, for one that takes a value,
// `value()` (null when the command line has none left); true when taken.
using option_reader =
    std::function<bool(const std::string& option, const std::function<const char*()>& value)>;

// Reads the command line of the benchmark `name` into `out`, its own
// options through `more`. -1 to go on; otherwise the exit code: 0 after
// --help (the usage printed), 2 for an unknown option, 1 for a book that
// is no file.
int read_cold_options(int argc, char** argv, const char* name, const char* usage, cold_options& out,
                      const option_reader& more);

} // namespace bench
