// cover_bench: the default 3D book with moby-dick's cover picture on its
// front, rendered off-screen at a size from the command line (default
// 1024 x 768), as the book cover frame shows it.
//
//   cover_bench [width height]
//
// Prints the time to make the OpenGL context, the first render through the
// UI proxy (model, textures, draw, read-back, with Mesa's shader cache off),
// and the medians of 50 renders of a turned book through the mapper
// (loader and renderer only) and through the UI proxy (which also loads
// the pictures again and makes the image). Last line:
// context_ms=… first_ms=… frame_ms=… proxy_frame_ms=…
//
//   cover_bench --open [--runs N] [BOOK.epub]
//
// The real program, headless, as a reader asks for the cover: every run
// (default 5) a fresh process with a fresh data folder. Once the main
// window shows its buttons, the book (default moby-dick.epub) is opened as
// the open-file button opens it (`open_document_frame`); once the reading
// frame has a position, the book menu's cover button is played
// (`on_show_cover`), and the run ends when the cover frame's 3D box reports
// its first picture drawn. Last line: the medians
// open_to_cover_ms=… show_to_cover_ms=…
#include "windowing/app/entry.h"

#include "app/registrations.h"
#include "core/zip/fzip.h"
#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/gl/tests/default_book_scene.h"
#include "cover3d/matrix44.h"
#include "cover3d/register_cover3d.h"
#include "platform/gl/gl_context.h"
#include "platform/win/headless/headless_desktop.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"
#include "tools/bench/bench_log.h"
#include "tools/bench/bench_paths.h"
#include "tools/bench/cold_runs.h"
#include "windowing/scene/mapper.h"
#include "windowing/uiproxy/uiproxy.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;

using bench::median;
using bench::ms_since;

// Copies the entry `name` of the archive into `out`.
void extract(const std::string& archive_path, const std::string& name, const fs::path& out) {
    tb::fzip archive(archive_path);
    tb::fzip::file entry(archive, name);
    std::ofstream file(out, std::ios::binary);
    char block[65536];
    for (;;) {
        const zip_int64_t read = zip_fread(entry.handle, block, sizeof block);
        if (read < 0)
            entry.throw_read_error();
        if (read == 0)
            break;
        file.write(block, read);
    }
}

// A turn of `angle` radians about y and a fixed tilt, as the view writes it.
std::string rotation_text(float angle) {
    const grap::matrix44 m = grap::multiply(grap::rotation_matrix(-0.35f, 1, 0, 0),
                                            grap::rotation_matrix(angle, 0, 1, 0));
    std::ostringstream text;
    for (float value : m)
        text << value << " ";
    return text.str();
}

grap::scene book_scene(const fs::path& res, const fs::path& cover) {
    grap::scene s = gl_test::default_book_scene(res, rotation_text(-0.55f));
    s.textures["tex_face_cover"].source = cover.string();
    return s;
}

// ---- --open: the program, from the open file to the cover on screen ----

const char* const open_usage =
    "usage: cover_bench --open [--runs N] [BOOK.epub]\n"
    "\n"
    "Runs the program headless with the default skin, N times (default 5), each a\n"
    "fresh process with a fresh data folder; opens the book (default: the test book\n"
    "moby-dick.epub) as the open-file button does, then, once the reading frame has\n"
    "a position, asks for its cover as the book menu's cover button does, until the\n"
    "cover's first picture is drawn. The last line, medians:\n"
    "open_to_cover_ms=<open until the picture> show_to_cover_ms=<cover button until the picture>\n";

// When a run's steps happened, in ms since the opening call; the
// controller's thread writes them.
struct open_times {
    std::atomic<double> positioned{-1};
    std::atomic<double> cover{-1};
    std::atomic<bool> refused{false}; // the frame shows why the book did not open
};

// On the controller's thread, every millisecond until the cover is drawn:
// the cover button once the frame has a position, then a look for the
// cover frame's first picture.
void watch_cover(vqm::frame::publication* f, clock_type::time_point start, open_times& times) {
    tb::aqueue* thread = vqm::current_central_manager()->thread.get();
    auto check = std::make_shared<std::function<void()>>();
    *check = [f, start, &times, check, thread] {
        if (f->open_failed) {
            times.refused = true;
            *check = nullptr;
            return;
        }
        if (times.positioned < 0 && f->package_ready && f->position) {
            times.positioned = ms_since(start);
            f->on_show_cover();
        }
        const auto* cover = f->find_optional_child<vqm::frame::book_cover>("book_cover");
        if (cover && cover->scene_ready) {
            times.cover = ms_since(start);
            *check = nullptr; // ends the cycle
            return;
        }
        thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
    };
    thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
}

// One run in this process: the program up, the book opened, its cover
// shown. Prints "result open_to_cover_ms=… show_to_cover_ms=…".
int open_child(const std::string& book) {
    namespace w = platform::win;
    const fs::path temp = fs::temp_directory_path() / ("cover_bench_" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    unsetenv("QUARLO_ANONYMOUS_KEY");
    // The site and the back-end host at a closed port: nothing waits for a
    // network.
    setenv("QUARLO_SITE_ROOT", "http://127.0.0.1:9/", 1);
    setenv("QUARLO_BACKEND_ROOT", "http://127.0.0.1:9/", 1);
    setenv("QUARLO_PLATFORM", "headless", 1);
    w::headless::options screen;
    screen.screen_width = 1280;
    screen.screen_height = 800;
    w::headless::activate(screen);
    vqm::register_makers();

    open_times times;
    std::string failure;
    std::thread user([&] {
        using namespace program_script;
        if (!wait_for(main_buttons_ready)) {
            failure = "the main window never showed its buttons";
        } else {
            // The start-up work (the home page's retries) comes to rest.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const bool opened = on_main_window([&](vqm::frame::workspace& window) {
                const auto start = clock_type::now();
                window.open_document_frame(
                    std::string(), std::string(), bat::item_path(fs::absolute(book).string(), 0),
                    [&window](const std::string& name, const bat::item_path& path) {
                        window.on_document_opened(name, path);
                    },
                    [&window](const std::string& child) { window.on_close_document(child); });
                auto* f =
                    window.views.empty()
                        ? nullptr
                        : window.find_optional_child<vqm::frame::publication>(window.views.back());
                if (f)
                    watch_cover(f, start, times);
            });
            const auto end = clock_type::now() + std::chrono::seconds(300);
            while (opened && times.cover < 0 && !times.refused && clock_type::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (times.refused)
                failure = bench::refused_book(temp / "data");
            else if (times.cover < 0)
                failure = opened ? "the cover never showed" : "no reading frame";
            // The box reports its drawing with or without a picture: the
            // run counts only when the book was drawn.
            bool drawn = false;
            on_ui([&drawn] {
                for (const auto& entry : bat::ui_proxy.scenes)
                    drawn = drawn || entry.second->image;
            });
            if (failure.empty() && !drawn)
                failure = "the cover's box was drawn without a picture of the book";
        }
        close_main_window({640, 400});
    });
    const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
    user.join();
    fs::remove_all(temp);
    if (!failure.empty()) {
        std::fprintf(stderr, "cover_bench: %s\n", failure.c_str());
        return 1;
    }
    std::printf("result open_to_cover_ms=%.1f show_to_cover_ms=%.1f\n", times.cover.load(),
                times.cover - times.positioned);
    std::fflush(stdout);
    return code == 0 ? 0 : 1;
}

int open_main(int argc, char** argv) {
    bench::cold_options options;
    options.mupdf = false;
    const int read = bench::read_cold_options(
        argc, argv, "cover_bench", open_usage, options,
        [](const std::string& a, const std::function<const char*()>&) { return a == "--open"; });
    if (read >= 0)
        return read;
    if (options.child)
        return open_child(options.book);
    std::printf("cover_bench --open: %s, %d cold runs\n", fs::path(options.book).filename().c_str(),
                options.runs);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> open_ms, show_ms;
    for (int r = 0; r < options.runs; ++r) {
        bool ok = false;
        const std::string out = bench::run_command(
            bench::shell_quoted(self) + " --open --child " + bench::shell_quoted(options.book), ok);
        if (!ok || out.find("result ") == std::string::npos) {
            std::fprintf(stderr, "cover_bench: run %d failed\n%s", r + 1, out.c_str());
            return 1;
        }
        open_ms.push_back(bench::field(out, "result ", "open_to_cover_ms"));
        show_ms.push_back(bench::field(out, "result ", "show_to_cover_ms"));
        std::printf("  run %d: open to cover %.1f ms, cover button to cover %.1f ms\n", r + 1,
                    open_ms.back(), show_ms.back());
    }
    const double show = median(show_ms);
    std::printf("  target: cover button to picture <= 1000 ms %s\n",
                show <= 1000 ? "met" : "MISSED");
    std::printf("open_to_cover_ms=%.1f show_to_cover_ms=%.1f\n", median(open_ms), show);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--open")
            return open_main(argc, argv);
    unsigned width = 1024, height = 768;
    if (argc == 3) {
        width = unsigned(std::strtoul(argv[1], nullptr, 10));
        height = unsigned(std::strtoul(argv[2], nullptr, 10));
    }
    if (width == 0 || height == 0 || argc == 2 || argc > 3) {
        std::fprintf(stderr, "usage: cover_bench [width height]\n");
        return 2;
    }
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    const fs::path work = fs::temp_directory_path() / ("cover_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path cover = work / "cover.jpg";
    extract(bench_paths::default_book(), "OPS/images/9780316000000.jpg", cover);
    const fs::path res = fs::path(bench_paths::source_dir()) / "resources" / "res";
    const grap::scene scene = book_scene(res, cover);

    auto start = clock_type::now();
    auto context = std::make_unique<platform::gl::context>();
    const double context_ms = ms_since(start);
    vqm::register_cover3d();

    int failures = 0;
    double first_ms = 0, frame_ms = 0, proxy_frame_ms = 0;
    {
        bat::uiproxy proxy;
        start = clock_type::now();
        failures += proxy.render_scene("book", scene, width, height) ? 0 : 1;
        first_ms = ms_since(start);

        // The mapper alone: a new rotation loaded, drawn and read back.
        auto loaded = std::make_shared<grap::scene>(scene);
        proxy.load_textures(loaded);
        auto loader = grap::scene_loader::create(loaded);
        auto mapper = grap::mapper::make(width, height);
        std::vector<double> frames;
        for (int i = 0; i < 50; ++i) {
            auto turned = std::make_shared<grap::scene>(scene);
            turned->params["rotation"] = grap::scene::entry(rotation_text(-0.55f + 0.01f * i));
            start = clock_type::now();
            loader->load(turned);
            bool drawn = false;
            mapper->map(*loader, [&drawn](const std::vector<std::uint8_t>&, unsigned, unsigned) {
                drawn = true;
            });
            frames.push_back(ms_since(start));
            failures += drawn ? 0 : 1;
        }
        frame_ms = median(frames);

        // Through the UI proxy, which loads the pictures of a changed scene
        // again and makes the image.
        frames.clear();
        for (int i = 0; i < 50; ++i) {
            grap::scene turned = scene;
            turned.params["rotation"] =
                grap::scene::entry(rotation_text(-0.55f - 0.01f * float(i + 1)));
            start = clock_type::now();
            failures += proxy.render_scene("book", turned, width, height) ? 0 : 1;
            frames.push_back(ms_since(start));
        }
        proxy_frame_ms = median(frames);
        proxy.scenes.clear();
    }
    context.reset();
    fs::remove_all(work);

    std::printf("size %ux%u, failed renders %d\n", width, height, failures);
    std::printf("context_ms=%.1f first_ms=%.1f frame_ms=%.1f proxy_frame_ms=%.1f\n", context_ms,
                first_ms, frame_ms, proxy_frame_ms);
    return failures ? 1 : 0;
}
