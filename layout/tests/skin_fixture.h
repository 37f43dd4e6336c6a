// A skin for the layout tests: the folder layout/tests/fixtures/skin zipped
// at test time, a stand-in for the download cache that serves the entries
// of that archive by item name, and a stage on which a resolver works on a
// layout of the skin for a frame whose queue (and UI thread) the test runs.
#pragma once

#include "core/log/log.h"
#include "core/xml/dom_search.h"
#include "core/zip/fzip.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/resolver/bcf_resolver.h"
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skin_fixture {

namespace fs = std::filesystem;

inline fs::path skin_folder() {
    return fs::path(test_paths::source_dir()) / "layout" / "tests" / "fixtures" / "skin";
}

// Writes every file below `folder` into a new archive, named by its path
// relative to `folder`.
inline void zip_folder(const fs::path& folder, const fs::path& archive) {
    int code = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        throw std::runtime_error("cannot create " + archive.string());
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        zip_source_t* source = zip_source_file(z, entry.path().c_str(), 0, -1);
        if (!source || zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(z);
            throw std::runtime_error("cannot add " + name);
        }
    }
    if (zip_close(z) != 0)
        throw std::runtime_error("cannot write " + archive.string());
}

// Copies the entry `item` of the open archive `zip` to `target`; false when
// the archive has no such entry. Opening an archive reads its whole
// directory: copying many entries, open it once.
inline bool extract_entry(tb::fzip& zip, const std::string& item, const fs::path& target) {
    std::unique_ptr<tb::fzip::file> entry;
    try {
        entry = std::make_unique<tb::fzip::file>(zip, item);
    } catch (const std::runtime_error&) {
        return false;
    }
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    char buffer[4096];
    for (;;) {
        const zip_int64_t n = zip_fread(entry->handle, buffer, sizeof buffer);
        if (n < 0)
            entry->throw_read_error();
        if (n == 0)
            return true;
        out.write(buffer, static_cast<std::streamsize>(n));
    }
}

// Copies the entry `item` of `archive` to `target`; false when the archive
// has no such entry.
inline bool extract_entry(const std::string& archive, const std::string& item,
                          const fs::path& target) {
    tb::fzip zip(archive);
    return extract_entry(zip, item, target);
}

// The download cache as the resolver sees it: an item is an entry of the
// archive named by the key's path, unpacked once into `root` and answered
// with that copy on the asking thread; a missing entry is a failure. Items
// named in `hidden` fail as if missing; the item `held` is never answered.
// Requests that take a cached copy unchecked are counted apart.
struct zip_cache : bat::storage {
    explicit zip_cache(fs::path folder) : root(std::move(folder)) {}

    void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const bat::item_path& key,
             const callbacks& answer, tb::owner_token, bool use_cached) override {
        std::string local;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++requests[key.item];
            if (use_cached)
                ++unchecked_requests;
            if (key.item == held) {
                held_requests.push_back(answer);
                changed.notify_all();
                return;
            }
            const fs::path copy = root / key.item;
            if (!hidden.count(key.item) && tb::fzip::is_safe_entry_name(key.item) &&
                (fs::exists(copy) || extract_entry(key.path, key.item, copy)))
                local = copy.string();
        }
        std::function<void()> reply;
        if (!local.empty())
            reply = [on_path = answer.on_path, local] { on_path(local); };
        else
            reply = [on_status = answer.on_status] { on_status(status::failed); };
        if (reply_to)
            reply_to->post(reply);
        else
            reply();
    }

    void cancel(tb::owner_token, std::function<void()> done) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++cancels;
        }
        if (done)
            done();
    }

    void release(const bat::item_path&) override {}
    void touch(const bat::item_path&, const std::string&) override {}
    void remove(const bat::item_path&) override {}

    int requests_for(const std::string& item) {
        std::lock_guard<std::mutex> lock(mutex);
        return requests[item];
    }
    bool holding() {
        std::lock_guard<std::mutex> lock(mutex);
        return !held_requests.empty();
    }

    fs::path root;
    std::set<std::string> hidden;
    std::string held;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> requests;
    int unchecked_requests = 0;
    std::vector<callbacks> held_requests;
    int cancels = 0;
};

// The frame's side: its queue and UI thread (the test thread), its layout
// document, and the resolver with counters of the four callbacks.
struct skin_stage : uiproxy_test::stage {
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_skin_");
    fs::path archive = dir / "skin.zip";
    std::shared_ptr<zip_cache> cache = std::make_shared<zip_cache>(dir / "cache");
    jj::xml::layout_pointer document;
    std::shared_ptr<vqm::applet::bcf_resolver> resolver;
    int steps = 0;
    int progress = 0;
    int resolved = 0;
    int css_ready = 0;

    void SetUp() override {
        stage::SetUp();
        zip_folder(skin_folder(), archive);
        init_logging((dir / "log.txt").string());
    }
    void TearDown() override {
        resolver.reset();
        document.reset(); // hands its pictures back to the UI side
        stage::TearDown();
        shutdown_logging();
        fs::remove_all(dir);
    }

    // Loads the layout `item` of the skin and starts a resolver on it.
    void start(const std::string& item = "layout.bcf") {
        const fs::path copy = dir / "layout" / item;
        ASSERT_TRUE(extract_entry(archive.string(), item, copy));
        document = bat::bc::load_bcf_file(copy.string());
        bat::applet::layout_dom_proxy dom;
        dom.queue = owner_queue.get();
        dom.root = document;
        auto count = [this](int& n) { return bat::post_callback<void()>(owner, [&n] { ++n; }); };
        resolver = bat::applet::make<vqm::applet::bcf_resolver>(
            "frame/resolver", dom, count(progress), bat::item_path(item, archive.string(), 0, 1),
            count(resolved), count(steps), count(css_ready), cache, proxy);
    }

    // Plays the frame's queue and the UI thread until `done` holds (bounded:
    // only a resolver that hangs reaches the bound).
    template <class C> bool serve_until(C done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            run_ui();
            run_owner();
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    bool serve_until_resolved() {
        return serve_until([this] { return resolved > 0; });
    }

    // Waits until the log holds `line` (bounded generously: a loaded
    // machine may be slow): the resolver writes some lines after it has
    // posted its report. The file is read as it is written, so no line is
    // lost while the test looks.
    bool wait_for_log_line(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (test_fixtures::read_file(dir / "log.txt").find(line) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The ERROR and INFO lines written so far.
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return text;
    }

    // The elements named `local` in the document.
    std::vector<jj::xml::layout_pointer> all(const std::string& local) const {
        return document->select_descendants(bat::bc::bcf_name(local));
    }
    // The `box` elements with the `id` attribute `id`.
    std::vector<jj::xml::layout_pointer> boxes(const std::string& id) const {
        std::vector<jj::xml::layout_pointer> out;
        for (const auto& box : all("box"))
            if (const auto* a = bat::bc::get_attribute(box, "id"); a && a->value == id)
                out.push_back(box);
        return out;
    }
};

} // namespace skin_fixture
