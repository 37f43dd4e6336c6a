// picture_bench: picture files decoded as a book's cover picture and a
// skin's pictures are, by the image loader (platform::image::load_file),
// for the library's tile and the 3D book.
//
//   picture_bench [--runs N] FILE...
//   picture_bench --write-hostile DIR
//
// Decodes each file N times (default 1) and prints, for each, its status,
// the size decoded and the median time. --write-hostile writes the SVG
// pictures of the hostile books (tools/bench/hostile_books.h) into DIR as
// cover pictures, NAME.svg and packed NAME.svgz, so that each can be timed
// in a run of its own and its peak memory measured:
//
//   /usr/bin/time -v build/release/tools/bench/picture_bench DIR/svg_entities.svg
//
// Last line: the last file's `status=… width=… height=… decode_ms=…`.
#include "platform/image/image.h"
#include "tools/bench/hostile_books.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const usage = "usage: picture_bench [--runs N] FILE...\n"
                          "       picture_bench --write-hostile DIR\n";

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int write_hostile(const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, svg] : bench::hostile_svg_pictures()) {
        const std::filesystem::path plain = std::filesystem::path(folder) / (name + ".svg");
        const std::filesystem::path packed = std::filesystem::path(folder) / (name + ".svgz");
        if (!write_file(plain, svg) || !write_file(packed, bench::gzipped(svg))) {
            std::fprintf(stderr, "picture_bench: cannot write %s\n", plain.c_str());
            return 1;
        }
        std::printf("%s\n%s\n", plain.c_str(), packed.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--write-hostile" && i + 1 < argc)
            return write_hostile(argv[i + 1]);
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "picture_bench: unknown option %s\n\n%s", a.c_str(), usage);
            return 2;
        } else
            files.push_back(a);
    }
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    for (const std::string& file : files) {
        std::vector<double> times;
        platform::image::status status = platform::image::status::ok;
        platform::image::bitmap picture;
        for (int run = 0; run < runs; ++run) {
            picture = {};
            const auto start = std::chrono::steady_clock::now();
            status = platform::image::load_file(file, picture);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(times.begin(), times.end());
        std::printf("%s\nstatus=%s width=%d height=%d decode_ms=%.2f%s%s\n", file.c_str(),
                    platform::image::status_name(status), picture.width, picture.height,
                    times[times.size() / 2], status == platform::image::status::ok ? "" : " ",
                    status == platform::image::status::ok
                        ? ""
                        : platform::image::last_error_text().c_str());
    }
    return 0;
}
