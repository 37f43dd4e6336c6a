// chrome_bench: the main window's chrome, as the program shows it from the
// default skin on the headless desktop (1920 x 1040 full screen).
//
//   chrome_bench [--help] [--runs N]
//
// Times, each from the chrome controller's handler until the new tree is
// installed and drawn by the UI side:
//   - a border-resize step: the pointer moves the right border by a pixel,
//     the whole layout is composed again (bind_layout(false)) and shown;
//   - a single node's update: a frame piece changes its look and only that
//     node is composed again in place.
// Prints the medians of N runs (default 41) and the slowest run. One frame
// at 60 Hz is 16.7 ms.
#include "core/zip/fzip.h"
#include "data/manager/appdata_manager.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/controls/mouse_codes.h"
#include "layout/resolver/bcf_resolver.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "shell/chrome/workspace_chrome.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/uiproxy/uiproxy.h"

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace w = platform::win;
using clock_type = std::chrono::steady_clock;

namespace {

const char* const usage =
    "usage: chrome_bench [--runs N]\n"
    "\n"
    "The default skin's main-window chrome on the headless desktop (1920 x 1040\n"
    "full screen): the medians of N runs (default 41) of a border-resize step (the\n"
    "whole layout composed again and shown) and of a single node's update (one\n"
    "frame piece composed again in place and shown), each until the UI side has\n"
    "installed and drawn the tree.\n";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Every entry of the archive into `folder`.
void unpack(const std::string& archive, const fs::path& folder) {
    tb::fzip zip(archive);
    for (int i = 0; i < zip.count(); ++i) {
        const std::string name = zip.name(i);
        if (!tb::fzip::is_safe_entry_name(name) || name.empty() || name.back() == '/')
            continue;
        tb::fzip::file entry(zip, name);
        fs::create_directories((folder / name).parent_path());
        std::ofstream out(folder / name, std::ios::binary);
        char buffer[8192];
        for (zip_int64_t n; (n = zip_fread(entry.handle, buffer, sizeof buffer)) > 0;)
            out.write(buffer, static_cast<std::streamsize>(n));
    }
}

struct stage {
    stage() {
        w::headless::options screen;
        screen.screen_width = 1920;
        screen.screen_height = 1063;
        w::headless::activate(screen);
        target.queue = &calls;
        target.post = [](std::intptr_t) { return true; };
        target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&target);
    }
    ~stage() {
        set_ui_call_target(nullptr);
        fs::remove_all(folder);
    }

    // Runs the UI calls, the owner's queue and the window messages until
    // nothing is left.
    void settle() {
        for (int quiet = 0; quiet < 2;) {
            bool work = !calls.empty() || !owner.items.empty();
            while (!calls.empty())
                run_one_ui_call(calls);
            owner.process(nullptr);
            w::msg m;
            while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove)) {
                work = true;
                w::translate_message(&m);
                w::dispatch_message(&m);
            }
            quiet = work ? 0 : quiet + 1;
        }
    }

    // The default skin's layout, its pictures loaded by the UI side.
    void load_skin() {
        const fs::path archive = fs::path(vqm::appdata_manager::resources_path()) / "default.zip";
        unpack(archive.string(), folder);
        layout = bat::bc::load_bcf_file((folder / "layout.bcf").string());
        // The built-in skin's pictures, decoded in the program as its own.
        const bat::image_origin origin =
            bat::image_origin_of(archive.string(), vqm::applet::bcf_resolver::skin_picture_box);
        for (const auto& image : layout->select_descendants(bat::bc::bcf_name("image"))) {
            const auto path = image->find_child(bat::bc::bcf_name("path"));
            if (!path)
                continue;
            image->tag.path = (folder / path->text()).string();
            proxy.get_image(image->tag.path, origin, owner.get_reference(),
                            [image](std::shared_ptr<bat::image_proxy> picture) {
                                image->tag.image = std::move(picture);
                                image->tag.state = bat::node_state::ready;
                            });
        }
        settle();
    }

    tool_info calls;
    ui_call_target target;
    tb::aqueue owner{"central_manager"};
    bat::uiproxy proxy;
    fs::path folder = fs::temp_directory_path() / ("chrome_bench_" + std::to_string(::getpid()));
    jj::xml::layout_pointer layout;
};

pui::mouse_event at(int action, int x, int y) {
    pui::mouse_event e;
    e.action = action;
    e.button = bat::bc::mouse::left_button;
    e.inside = true;
    e.x = x;
    e.y = y;
    return e;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 41;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        std::fputs(usage, stderr);
        return 2;
    }

    stage s;
    s.load_skin();
    auto config = std::make_shared<vqm::user_config>();
    vqm::bc::workspace chrome(s.owner, s.layout, s.folder.string(), config);
    int shown = 0;
    chrome.events["updated"] = [&] {
        const auto record = chrome.root_layer();
        if (record.valid) {
            s.proxy.update_layout(record.root_box, record.scale);
            ++shown;
        }
    };
    chrome.bind_layout(true);
    s.settle();
    if (!chrome.record.valid || !s.proxy.layout) {
        std::fprintf(stderr, "chrome_bench: the default skin's chrome was not shown\n");
        return 1;
    }
    const int width = config->width;
    const int height = config->height;

    // Border-resize steps: the right border one pixel out and back in.
    const int right = config->left + config->width - 3;
    const int y = config->top + config->height / 2;
    chrome.on_border_mouse(vqm::bc::workspace::right, at(bat::bc::mouse::act_down, right, y));
    s.settle();
    std::vector<double> resize;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        chrome.on_border_mouse(vqm::bc::workspace::right,
                               at(bat::bc::mouse::act_move, right + (i % 2 == 0 ? 1 : 0), y));
        s.settle();
        resize.push_back(
            std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    chrome.on_border_mouse(vqm::bc::workspace::right, at(bat::bc::mouse::act_up, right, y));
    s.settle();

    // Single-node updates: the top frame piece changes its look.
    const auto piece = bat::bc::find_by_attribute(s.layout, "id", "frame_top");
    std::vector<double> update;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        piece->tag.selector = i % 2 == 0 ? "mouse_over" : "default";
        chrome.update(bat::update_info{piece}, true);
        s.settle();
        update.push_back(
            std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }

    std::printf(
        "chrome_bench: default skin, window %d x %d on a 1920 x 1040 full screen, %d runs\n", width,
        height, runs);
    std::printf("border-resize step: median %.2f ms, slowest %.2f ms\n", median(resize),
                *std::max_element(resize.begin(), resize.end()));
    std::printf("single-node update: median %.2f ms, slowest %.2f ms\n", median(update),
                *std::max_element(update.begin(), update.end()));
    std::printf("frames shown: %d\n", shown);
    return 0;
}
