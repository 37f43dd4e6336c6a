// The cover resources registry against quarlo-server on loopback, through a
// real download cache: the built-in copies first, then one download at a
// time in key order, each after the previous report, with the failures
// that keep a built-in copy.
#include "cover3d/cover_resources.h"

#include "core/log/log.h"
#include "core/net/ft.h"
#include "data/cache/download_cache.h"
#include "server/testing/server_process.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/pump_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quarlo_server::testing::server_process;
using quarlo_server::testing::server_settings;

// Drives vqm::cover_resources from construction to destruction with a live host behind it.
// Requests go from the registry through recording_storage to the download cache, its transfer
// engine and the server process; reports come back over the root queue, which the test thread
// pumps. The table of cases sets what the host serves and the exact order of steps expected. A
// second suite holds one model read open to see that the rest goes on, and the last test calls the
// registry directly with neither host nor cache.
const fs::path built_in = fs::path(test_paths::binary_dir()) / "res";
// No leading slash: fs::path's operator/ would let an absolute path replace the folder on its
// left. The stall rule adds the slash itself.
const std::string served_folder = "res/model/en-us/cover/default/";

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back.
std::string file_of(const std::string& address) {
    return address.substr(address.rfind('/') + 1);
}

// The real cache, with every request and report written down in order.
struct recording_storage : bat::storage {
    explicit recording_storage(std::shared_ptr<bat::storage> c) : real(std::move(c)) {}

    void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const bat::item_path& key,
             const callbacks& answer, tb::owner_token cookie, bool use_cached) override {
        const std::string file = file_of(key.path);
        note("get " + file);
        callbacks seen = answer;
        // Noted before it is forwarded, since the registry's handling may lead straight to its
        // next get, which must stand after this report.
        seen.on_path = [this, file, f = answer.on_path](const std::string& path) {
            note("path " + file);
            f(path);
        };
        seen.on_status = [this, file, f = answer.on_status](status s) {
            note("status " + file);
            f(s);
        };
        real->get(reply_to, key, seen, cookie, use_cached);
    }
    void cancel(tb::owner_token cookie, std::function<void()> done) override {
        note("cancel");
        real->cancel(cookie, std::move(done));
    }
    void release(const bat::item_path& key) override {
        ++releases;
        real->release(key);
    }
    void touch(const bat::item_path& key, const std::string& time) override {
        real->touch(key, time);
    }
    void remove(const bat::item_path& key) override { real->remove(key); }

    void note(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    std::shared_ptr<bat::storage> real;
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> releases{0};
};

// One row of the table. The name also becomes part of the test's name, so names must still differ
// once spaces and punctuation turn into underscores. A set `stalled` selects the destruction path,
// where `downloaded` is not looked at.
struct registry_case {
    const char* name;
    bool enabled;
    // Files on the host by name; a file not listed is missing (404).
    std::map<std::string, std::string> served;
    // Its download stalls, and the registry is destroyed meanwhile.
    std::string stalled;
    // The entries that end on their downloaded copy; the others keep the
    // built-in one.
    std::vector<std::string> downloaded;
    std::vector<std::string> requests; // files the host is asked for, in order
    std::vector<std::string> steps;    // the registry's requests and the reports, in order
    int releases;                      // copies given back to the cache
    const char* logged;                // an ERROR line's text, or none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// registry_case; without it a failure prints the struct's raw bytes.
void PrintTo(const registry_case& c, std::ostream* out) {
    *out << c.name;
}

// The extra comment line leaves the model readable but unlike the built-in file, so reading it
// back proves which copy is in use. It needs built_in defined above it, as these globals are
// initialised in the order they stand.
const std::string model_text = test_fixtures::read_file(built_in / "book_cover.obj") + "# served\n";

// The pictures are plain words, yet the cases expect them to be taken: only the model's content is
// tested before use.
const std::map<std::string, std::string> all_files = {{"book_cover.obj", model_text},
                                                      {"tex_front.jpg", "front picture"},
                                                      {"tex_side.jpg", "side picture"},
                                                      {"tex_binding.jpg", "spine picture"}};

std::map<std::string, std::string> all_but(const std::string& name, const std::string& instead) {
    auto out = all_files;
    if (instead.empty())
        out.erase(name);
    else
        out[name] = instead;
    return out;
}

// tex_front.jpg is requested twice, first for tex_back and then for tex_front, yet the cases list
// it once among the host's requests: the second comes from the cache. The spine picture's report
// is the one step that differs between the cases using this list.
std::vector<std::string> steps_with(const std::string& binding_report) {
    return {"get book_cover.obj",  "path book_cover.obj", "get tex_front.jpg", "path tex_front.jpg",
            "get tex_binding.jpg", binding_report,        "get tex_front.jpg", "path tex_front.jpg",
            "get tex_side.jpg",    "path tex_side.jpg"};
}

const std::vector<std::string> all_keys = {"obj", "tex_back", "tex_binding", "tex_front",
                                           "tex_side"};

// Releases follow the paths reported: five with every file there, as tex_front.jpg comes twice,
// and four when the spine picture fails. A refused model still counts, because its copy was
// delivered and has to be given back. In the size case the padding is one long comment line, so
// the text stays a model and only its length, model_text plus max_model_bytes, can refuse it.
const std::vector<registry_case> registry_cases = {
    {"every file served",
     true,
     all_files,
     "",
     all_keys,
     {"book_cover.obj", "tex_front.jpg", "tex_binding.jpg", "tex_side.jpg"},
     steps_with("path tex_binding.jpg"),
     5,
     nullptr},
    {"a missing spine picture keeps its built-in copy",
     true,
     all_but("tex_binding.jpg", ""),
     "",
     {"obj", "tex_back", "tex_front", "tex_side"},
     {"book_cover.obj", "tex_front.jpg", "tex_binding.jpg", "tex_side.jpg"},
     steps_with("status tex_binding.jpg"),
     4,
     nullptr},
    {"a model that does not read keeps the built-in one",
     true,
     all_but("book_cover.obj", "<html>not found</html>\nvp 1 2\n"),
     "",
     {"tex_back", "tex_binding", "tex_front", "tex_side"},
     {"book_cover.obj", "tex_front.jpg", "tex_binding.jpg", "tex_side.jpg"},
     steps_with("path tex_binding.jpg"),
     5,
     "vqm::dynamic_resources::on_path: not a model, model/cover/default/obj"},
    {"a model past the size bound keeps the built-in one",
     true,
     all_but("book_cover.obj",
             model_text + std::string(vqm::cover_resources::max_model_bytes, '#')),
     "",
     {"tex_back", "tex_binding", "tex_front", "tex_side"},
     {"book_cover.obj", "tex_front.jpg", "tex_binding.jpg", "tex_side.jpg"},
     steps_with("path tex_binding.jpg"),
     5,
     "vqm::dynamic_resources::on_path: a model past the size bound, model/cover/default/obj"},
    {"destroyed while the model downloads",
     true,
     all_files,
     "book_cover.obj",
     {},
     {"book_cover.obj"},
     {"get book_cover.obj", "cancel"},
     0,
     nullptr},
    {"the site switched off", false, all_files, "", {}, {}, {}, 0, nullptr},
};

struct cover_resources_registry : ::testing::TestWithParam<registry_case> {
    void SetUp() override {
        fs::create_directories(work / "served" / served_folder);
        fs::create_directories(work / "cache");
        init_logging((work / "log.txt").string());
        for (const auto& [name, text] : GetParam().served)
            std::ofstream(work / "served" / served_folder / name, std::ios::binary) << text;
        server_settings s;
        s.root = (work / "served").string();
        server = std::make_unique<server_process>(s);
        if (!GetParam().stalled.empty()) {
            quarlo_server::rule stall;
            stall.path = "/" + served_folder + GetParam().stalled;
            stall.stall_ms = 120000;
            server->add_rule(stall);
        }
        engine = tb::ft::make_engine("", "", "", {});
        cache = bat::download_cache::create({}, (work / "cache").string(), engine);
        storage = std::make_shared<recording_storage>(cache);
    }
    void TearDown() override {
        // The registry goes first, while the queue and storage it was given are still there.
        registry.reset();
        // The host goes first, so that a stalled download ends.
        server.reset();
        storage.reset();
        cache.reset();
        engine.reset();
        shutdown_logging();
        fs::remove_all(work);
    }

    bool pump(const std::function<bool()>& done) { return test_fixtures::pump(root, done); }
    // A model being read no longer has an open request, so empty tokens alone would end the wait
    // too early. The registry must exist when this is called.
    bool all_handled() const {
        for (const auto& [key, r] : registry->resources)
            if (r.status != 1)
                return false;
        return registry->requests.tokens.empty() && registry->models_in_reading == 0;
    }
    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            out.push_back(file_of(r.target));
        return out;
    }
    // Logging is shut down so the file is complete when read, then opened again for TearDown to
    // close.
    std::string log_text() {
        shutdown_logging();
        const std::string text = test_fixtures::read_file(work / "log.txt");
        init_logging((work / "log.txt").string());
        return text;
    }

    fs::path work = test_fixtures::fresh_test_folder("quarlo_cover_resources_");
    std::unique_ptr<server_process> server;
    std::shared_ptr<tb::ft::engine> engine;
    std::shared_ptr<bat::download_cache> cache;
    std::shared_ptr<recording_storage> storage;
    tb::aqueue root{"central"};
    std::unique_ptr<vqm::cover_resources> registry;
};

TEST_P(cover_resources_registry, downloads_one_entry_at_a_time_in_key_order) {
    const registry_case& c = GetParam();
    registry = std::make_unique<vqm::cover_resources>("en-us", built_in, root, c.enabled,
                                                      server->url(), storage);

    // At first every entry is the built-in copy; the back board shows the
    // front board's picture.
    const std::map<std::string, std::string> files = {{"obj", "book_cover.obj"},
                                                      {"tex_front", "tex_front.jpg"},
                                                      {"tex_side", "tex_side.jpg"},
                                                      {"tex_back", "tex_front.jpg"},
                                                      {"tex_binding", "tex_binding.jpg"}};
    ASSERT_EQ(registry->resources.size(), files.size());
    for (const auto& [name, file] : files) {
        const auto& r = registry->resources.at("model/cover/default/" + name);
        EXPECT_EQ(r.local_path, built_in / file) << name;
        EXPECT_EQ(r.server_path, "/res/model/en-us/cover/default/" + file) << name;
    }
    EXPECT_EQ(registry->queue.name, "central/dynamic_resources");

    std::vector<std::string> asked;
    if (!c.stalled.empty()) {
        // The host has to hold the request before the registry goes, or there would be no running
        // download to cancel.
        ASSERT_TRUE(pump([&] { return !requested().empty(); }));
        // Copied out now, as the entry dies with the registry. The first key is obj, the model
        // that stalls.
        const std::string asked_address =
            registry->address_of(registry->resources.begin()->second.server_path);
        registry.reset();
        // Taken before the server is reset, because requested() asks the server object.
        asked = requested();
        // The download ends when the host goes. A request of the same item
        // is answered only once that download is over, and still no report
        // reaches the queue.
        server.reset();
        std::atomic<bool> answered{false};
        bat::storage::callbacks probe;
        probe.on_path = [&](const std::string&) { answered = true; };
        probe.on_status = [&](bat::storage::status) { answered = true; };
        // Goes to the cache itself, past the recorder, so the probe does not show up among the
        // steps. Its fresh token sets it apart from the request that was cancelled.
        cache->get(nullptr, bat::item_path(asked_address, 1), probe, tb::owner_token::next(),
                   false);
        ASSERT_TRUE(pump([&] { return answered.load(); }));
        // Runs whatever is still queued, so a late report would appear in the recorded steps.
        test_fixtures::drain(root);
    } else {
        ASSERT_TRUE(pump([&] { return all_handled(); }));
        test_fixtures::drain(root);
        for (const auto& [name, file] : files) {
            SCOPED_TRACE(name);
            const auto& r = registry->resources.at("model/cover/default/" + name);
            // Status 1 means dealt with, not downloaded: it holds for failed entries and with the
            // site off as well.
            EXPECT_EQ(r.status, 1);
            const bool downloaded =
                std::find(c.downloaded.begin(), c.downloaded.end(), name) != c.downloaded.end();
            if (!downloaded) {
                EXPECT_EQ(r.local_path, built_in / file);
                continue;
            }
            EXPECT_EQ(r.local_path.parent_path(), work / "cache");
            EXPECT_EQ(test_fixtures::read_file(r.local_path), c.served.at(file));
        }
        // Destroyed before the checks, so that the destructor's log line is in the file and no
        // release can follow the count.
        registry.reset();
        asked = requested();
    }
    EXPECT_EQ(storage->seen(), c.steps);
    EXPECT_EQ(asked, c.requests);
    EXPECT_EQ(storage->releases, c.releases);
    const std::string log = log_text();
    EXPECT_NE(log.find("vqm::dynamic_resources::dynamic_resources"), std::string::npos);
    EXPECT_NE(log.find("vqm::dynamic_resources::~dynamic_resources"), std::string::npos);
    // A null `logged` checks nothing; it does not demand a log free of errors.
    if (c.logged) {
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(loopback, cover_resources_registry, ::testing::ValuesIn(registry_cases),
                         [](const ::testing::TestParamInfo<registry_case>& info) {
                             // GoogleTest takes only letters, digits and underscores here: "every
                             // file served" becomes every_file_served. The cast is needed because
                             // isalnum is undefined for negative char values other than EOF.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The downloaded model is read on a thread of its own: while a slow read
// goes on, the controller's queue runs on and the textures come; the model
// is taken once its read says it is one.
using cover_resources_reading = cover_resources_registry;

// The replaced reader waits on a condition until the test lets it go, while the queue is pumped.
// If the read ran on the controller's thread, the pump would sit in it until the wait times out,
// and read_elsewhere would be false.
TEST_P(cover_resources_reading, a_slow_model_read_holds_neither_the_queue_nor_the_textures) {
    registry = std::make_unique<vqm::cover_resources>("en-us", built_in, root, true, server->url(),
                                                      storage);
    const std::thread::id controller = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    std::atomic<bool> read_elsewhere{false};
    registry->read_model = [&](const fs::path& path) {
        read_elsewhere = std::this_thread::get_id() != controller;
        // The predicate covers a release that comes before the wait as well as spurious wake-ups.
        std::unique_lock<std::mutex> hold(lock);
        // Bounded, so that a read on the controller's thread fails the test
        // instead of stopping it.
        changed.wait_for(hold, std::chrono::seconds(20), [&] { return release; });
        return fs::file_size(path) > 0;
    };
    const auto& model = registry->resources.at("model/cover/default/obj");
    const auto& side = registry->resources.at("model/cover/default/tex_side");
    // tex_side is the last key, so its being done shows that the model still in reading held back
    // none of the textures.
    ASSERT_TRUE(pump([&] { return side.status == 1 && registry->requests.tokens.empty(); }));
    EXPECT_TRUE(read_elsewhere);
    EXPECT_EQ(registry->models_in_reading, 1);
    EXPECT_EQ(model.local_path, built_in / "book_cover.obj");
    EXPECT_EQ(side.local_path.parent_path(), work / "cache");
    {
        // Set under the lock, or the reader could test `release`, miss the change and sleep
        // through the notification.
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pump([&] { return all_handled(); }));
    EXPECT_EQ(test_fixtures::read_file(model.local_path), model_text);
}

INSTANTIATE_TEST_SUITE_P(loopback, cover_resources_reading, ::testing::Values(registry_cases[0]));

TEST(cover_resources, a_report_for_an_unknown_key_is_logged_and_the_next_step_still_runs) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_cover_unknown_");
    init_logging((dir / "log.txt").string());
    tb::aqueue root{"central"};
    {
        // With the site off and no storage nothing is requested, and the address serves only for
        // the joining check below. The inner scope ends the registry before the log is closed.
        vqm::cover_resources registry("en-us", built_in, root, false, "http://127.0.0.1:1/",
                                      nullptr);
        // One entry is put back to waiting, so the report leaves a next step to take.
        registry.resources.at("model/cover/default/tex_side").status = 0;
        registry.on_status(tb::owner_token::next(), "model/cover/other/obj",
                           bat::storage::status::failed);
        // The next step sits in the delayed tokens, as this queue is never pumped.
        EXPECT_EQ(registry.delayed.tokens.size(), 1u);
        // The base ends in a slash and the path starts with one; a single one remains.
        EXPECT_EQ(registry.address_of("/res/x"), "http://127.0.0.1:1/res/x");
    }
    shutdown_logging();
    EXPECT_NE(test_fixtures::read_file(dir / "log.txt")
                  .find("vqm::dynamic_resources::on_status: not found, model/cover/other/obj"),
              std::string::npos);
    fs::remove_all(dir);
}

} // namespace
