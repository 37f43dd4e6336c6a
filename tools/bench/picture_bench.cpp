// picture_bench: picture files decoded as a skin's pictures are, by the
// image loader in the program (platform::image::load_file), or with
// --outside as a book's cover is, in the picture helper at the size of the
// 3D book's texture (platform::image::load_outside_file within
// bat::uiproxy::texture_box), under the helper's limits.
//
//   picture_bench [--runs N] [--outside [--box WxH]] FILE...
//   picture_bench --write-hostile DIR
//
// Decodes each file N times (default 1) and prints, for each, its status,
// the size decoded and the median time. --box decodes within another box
// (0x0: whole, as covers were decoded before they were decoded at the size
// they are shown). --write-hostile writes the SVG
// pictures of the hostile books (tools/bench/hostile_books.h) into DIR as
// cover pictures, NAME.svg and packed NAME.svgz, so that each can be timed
// in a run of its own and its peak memory measured:
//
//   /usr/bin/time -v build/release/tools/bench/picture_bench DIR/svg_entities.svg
//
// Last line: the last file's `status=… width=… height=… decode_ms=…`.
#include "platform/image/image.h"
#include "platform/pictures/picture_helper.h"
#include "tools/bench/hostile_books.h"
#include "windowing/uiproxy/uiproxy.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const usage = "usage: picture_bench [--runs N] [--outside [--box WxH]] FILE...\n"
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
    bool outside = false;
    pui::picture_size box = bat::uiproxy::texture_box;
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
        else if (a == "--outside")
            outside = true;
        else if (a == "--box" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &box.width, &box.height) != 2) {
                std::fprintf(stderr, "picture_bench: --box WxH, not %s\n", argv[i]);
                return 2;
            }
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "picture_bench: unknown option %s\n\n%s", a.c_str(), usage);
            return 2;
        } else
            files.push_back(a);
    }
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (outside) {
        // Timed from a helper that is running, as the program's first
        // cover finds one: a picture of one pixel starts it.
        const std::filesystem::path dot_file =
            std::filesystem::temp_directory_path() /
            ("picture_bench_" + std::to_string(::getpid()) + ".png");
        platform::image::bitmap dot, back;
        if (platform::image::create(1, 1, platform::image::pixel_format::pargb32, dot) ==
                platform::image::status::ok &&
            platform::image::save_file(dot, dot_file.string(), "image/png") ==
                platform::image::status::ok)
            (void)platform::image::load_outside_file(dot_file.string(), back); // only warms up
        std::error_code ignored;
        std::filesystem::remove(dot_file, ignored);
        std::printf("decoded in the picture helper within %dx%d\n", box.width, box.height);
    }
    for (const std::string& file : files) {
        std::vector<double> times;
        platform::image::status status = platform::image::status::ok;
        platform::image::bitmap picture;
        for (int run = 0; run < runs; ++run) {
            picture = {};
            const auto start = std::chrono::steady_clock::now();
            status = outside
                         ? platform::image::load_outside_file(file, picture, box.width, box.height)
                         : platform::image::load_file(file, picture);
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
    if (outside)
        platform::pictures::end_picture_helpers();
    return 0;
}
