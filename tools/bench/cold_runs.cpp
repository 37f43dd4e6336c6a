/*
 * Helpers for benchmarks that start a fresh process per measurement and read its figures back from
 * printed text. A command goes through the shell, its output is collected whole, and figures are
 * picked out of a line by name and reduced to a median. The MuPDF comparison chains these steps:
 * it quotes its arguments, runs the script once per repetition and gives up at the first failed
 * run. Command-line reading is separate and settles the run count, the mode and the book before
 * any measuring.
 */
#include "tools/bench/cold_runs.h"

#include "tools/bench/bench_paths.h"
#include "tools/bench/book_chapters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace bench {

namespace {

// MuPDF's side: open, layout at the size with a 16 px em, count pages.
const std::string mupdf_script = bench_paths::source_dir() + "/tools/bench/mupdf_count.js";

} // namespace

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double work_ms(platform::html::work_kind kind) {
    return static_cast<double>(platform::html::work_time_ns(kind)) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Five values give index 2, the middle one; four also give index 2, the upper of the middle
    // pair.
    return values[values.size() / 2];
}

std::string run_command(const std::string& command, bool& ok) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ok = false;
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    // The status is zero only for a normal exit with code 0, so a command ended by a signal also
    // counts as failed.
    ok = pclose(pipe) == 0;
    return out;
}

std::string shell_quoted(const std::string& text) {
    std::string q = "'";
    // A single quote can't be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

double field(const std::string& text, const std::string& line_start, const std::string& name) {
    const auto line = text.find(line_start);
    if (line == std::string::npos)
        return -1;
    // Searching one past the match skips a newline that `line_start` itself begins with, which
    // would otherwise end the line at once.
    const auto end = text.find('\n', line + 1);
    const std::string l = text.substr(line, end == std::string::npos ? end : end - line);
    // The leading space keeps "ms" from matching inside "first_ms="; the 2 added below steps over
    // that space and the equals sign.
    const auto at = l.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atof(l.c_str() + at + name.size() + 2);
}

bool have_mutool() {
    bool ok = false;
    run_command("command -v mutool >/dev/null 2>&1", ok);
    return ok;
}

bool mupdf_layout(const std::string& book, int width, int height, int runs, double& ms,
                  double& pages) {
    std::vector<double> times, counts;
    for (int r = 0; r < runs; ++r) {
        bool ok = false;
        const std::string out = run_command("mutool run " + shell_quoted(mupdf_script) + " " +
                                                shell_quoted(book) + " " + std::to_string(width) +
                                                " " + std::to_string(height) + " 2>/dev/null",
                                            ok);
        // The newline put before the output lets a "pages=" on its very first line match too.
        const double t = field("\n" + out, "\npages=", "ms");
        if (!ok || t < 0) {
            std::fprintf(stderr, "mutool failed\n%s", out.c_str());
            return false;
        }
        times.push_back(t);
        counts.push_back(std::atof(out.c_str() + out.find("pages=") + 6));
    }
    ms = median(times);
    pages = median(counts);
    return !times.empty();
}

int read_cold_options(int argc, char** argv, const char* name, const char* usage, cold_options& out,
                      const option_reader& more) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Taking a value advances the loop's own index, so the value isn't read again as an option
        // or a book.
        const auto value = [&i, argc, argv]() -> const char* {
            return i + 1 < argc ? argv[++i] : nullptr;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        // A count of zero or one that isn't a number becomes 1.
        if (a == "--runs" && i + 1 < argc)
            out.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--child")
            out.child = true;
        else if (a == "--no-mupdf")
            out.mupdf = false;
        else if (more && more(a, value))
            continue;
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n\n%s", name, a.c_str(), usage);
            return 2;
        } else
            out.book = a;
    }
    if (out.book.empty())
        out.book = bench_paths::default_book();
    std::error_code failed;
    // With the error code passed, a path that can't be examined gives false instead of throwing.
    if (!std::filesystem::is_regular_file(out.book, failed)) {
        std::fprintf(stderr, "%s: %s is no file that can be read\n", name, out.book.c_str());
        return 1;
    }
    return -1;
}

} // namespace bench
