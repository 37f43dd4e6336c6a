// A library whose requests go to a recording broker: the test sees every
// read, write and removal the library sends, and answers the reads itself
// with any status. Path keys, the user key and the pagination rows come
// from a real data manager of the anonymous account, offline, in a scratch
// data folder, serviced with the library on the test's own thread.
#pragma once

#include "core/itemtree/item_file.h"
#include "data/broker/connection.h"
#include "data/manager/tests/manager_stage.h"
#include "documents/epub/tests/book_fixture.h"
#include "documents/library/library.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace library_test {

namespace fs = std::filesystem;
using vqm::doc::entry_text;
using vqm::doc::library;
using request = bat::data_manager::request;
using reply = bat::data_manager::reply;
using status = bat::data_manager::reply_status;
using names = std::vector<std::string>;

// Records every request; the test answers the reads.
struct recording_broker : bat::data_manager {
    struct received {
        connection* from;
        std::int32_t id;
        request r;
        bool answered = false;
    };
    using bat::data_manager::data_manager;
    void process(connection* c, std::int32_t id, const request& r) override {
        got.push_back({c, id, r});
    }
    void cancel(connection* c) override { delete c; }

    std::vector<received> got;
};

inline std::string hcl_text(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}
inline hicl::collection hcl_items(const std::string& text) {
    hicl::collection items;
    std::istringstream in(text);
    EXPECT_TRUE(hicl::read(items, in)) << text;
    return items;
}

// ---- Building library files ----

inline hicl::item_pointer entry(const std::string& key, const std::string& docid,
                                std::vector<std::pair<std::string, std::string>> values = {}) {
    auto e = std::make_shared<hicl::item>("document", key);
    e->values["docid"] = hicl::item::value(docid);
    for (auto& [name, text] : values)
        e->values[name] = hicl::item::value(text);
    return e;
}
inline hicl::item_pointer local_entry(const std::string& key, const std::string& docid) {
    return entry(key, docid, {{"local_file", "/home/u/" + docid + ".epub"}, {"format", "epub"}});
}
inline std::shared_ptr<hicl::collection> list_of(hicl::collection items) {
    return std::make_shared<hicl::collection>(std::move(items));
}
inline hicl::item_pointer folder(const std::string& key, const std::string& name,
                                 hicl::collection documents, hicl::collection folders = {},
                                 const std::string& type = "folder") {
    auto f = std::make_shared<hicl::item>(type, key);
    f->values["name"] = hicl::item::value(name);
    f->values["documents"].content = list_of(std::move(documents));
    f->values["folders"].content = list_of(std::move(folders));
    return f;
}
inline hicl::item_pointer root(hicl::collection documents, hicl::collection folders = {}) {
    return folder("root", "My root", std::move(documents), std::move(folders), "root_folder");
}
inline hicl::item_pointer list_item(const std::string& type, const std::string& key,
                                    hicl::collection documents) {
    auto f = std::make_shared<hicl::item>(type, key);
    if (type != "locals")
        f->values["name"] = hicl::item::value(type);
    f->values["documents"].content = list_of(std::move(documents));
    return f;
}
inline hicl::item_pointer desk(hicl::collection documents) {
    return list_item("desk", "desk", std::move(documents));
}
inline hicl::item_pointer recent(hicl::collection documents) {
    return list_item("recent", "recent", std::move(documents));
}
inline hicl::item_pointer locals(hicl::collection documents) {
    return list_item("locals", "locals", std::move(documents));
}

// The keys of a list's entries, in order; "(no list)" without one.
inline names keys_of(const std::shared_ptr<hicl::collection>& list) {
    if (!list)
        return {"(no list)"};
    names out;
    for (const auto& i : *list)
        out.push_back(i->id);
    return out;
}

inline hicl::time at(const char* text) {
    return boost::posix_time::time_from_string(text);
}

// A document id made of one repeated digit.
inline std::string doc(char c) {
    return std::string(32, c);
}

struct library_fixture : ::testing::Test {
    library_fixture() {
        manager = manager_test::anonymous_manager(central);
        drain(); // opens the user's databases
        quarlo_test::use_test_log();
    }
    ~library_fixture() override {
        lib.reset();
        drain();
        manager.reset();
        drain();
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    void drain() { test_fixtures::drain(central); }
    // Services the queues until `done` holds; false when it did not in time.
    bool pump_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            central.process(nullptr);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            central.items.wait(20);
        }
    }

    // Makes the library; its read is left unanswered.
    void make(std::uint32_t max_recents = 20) {
        lib = std::make_unique<library>(
            central, max_recents, std::shared_ptr<vqm::user_store>(manager, &manager->store()),
            &broker, [this] { ++loaded_calls; });
        lib->clock = [this] { return now; };
        drain();
    }
    // Makes the library and loads `items` as its file.
    void load(const hicl::collection& items, std::uint32_t max_recents = 20) {
        make(max_recents);
        answer_library(status::ok, hcl_text(items));
    }
    // Listens to the library: every key heard goes to `heard`.
    void listen() {
        lib->add_listener(this, [this](const std::string& key) { heard.push_back(key); });
    }

    std::string library_path() const {
        return "/user/private/" + manager->user_key() + "/library.hcl";
    }
    std::string private_path(const std::string& docid, const std::string& file) {
        return manager->store().get_doc_paths(docid)["private"] + file;
    }

    // The requests of `tag` (any when empty) sent so far.
    std::vector<request> sent(const std::string& tag = std::string()) {
        drain();
        std::vector<request> out;
        for (const auto& g : broker.got)
            if (tag.empty() || g.r.tag == tag)
                out.push_back(g.r);
        return out;
    }
    std::size_t reads_of_library() {
        std::size_t n = 0;
        for (const auto& r : sent("read_file"))
            n += r.path.path == library_path();
        return n;
    }
    // The library's saves, as the items they wrote.
    std::vector<hicl::collection> saves() {
        std::vector<hicl::collection> out;
        for (const auto& r : sent("write_file"))
            if (r.path.path == library_path())
                out.push_back(hcl_items(r.params.at("local_text")));
        return out;
    }

    // Answers the oldest unanswered read of `path`: with `s`, the missing
    // file mark when `missing`, and for an ok answer a local copy holding
    // `content` (none at all when `no_copy`).
    void answer(const std::string& path, std::int32_t s, const std::string& content = {},
                bool missing = false, bool no_copy = false) {
        drain();
        deliver(path, s, content, missing, no_copy);
        drain();
    }
    // As answer(), but the reply only waits in the library's queues: the
    // library hears it at the next drain, together with any other reply
    // delivered before then, with nothing else run in between.
    void deliver(const std::string& path, std::int32_t s, const std::string& content = {},
                 bool missing = false, bool no_copy = false) {
        for (auto& g : broker.got) {
            if (g.answered || g.r.tag != "read_file" || g.r.path.path != path)
                continue;
            g.answered = true;
            reply a(g.r.user_id, bat::data_manager::reply_type::path, s);
            a.not_found = missing;
            if (s == status::ok) {
                a.path = (copies.path / ("copy" + std::to_string(++copy_count))).string();
                if (!no_copy)
                    std::ofstream(a.path, std::ios::binary) << content;
            }
            g.from->on_reply(g.id, a);
            return;
        }
        ADD_FAILURE() << "no read of " << path << " to answer";
    }
    void answer_library(std::int32_t s, const std::string& content = {}, bool missing = false,
                        bool no_copy = false) {
        answer(library_path(), s, content, missing, no_copy);
    }

    fs::path home = test_fixtures::fresh_test_folder("quarlo_library_");
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", home.string()};
    test_fixtures::scoped_env key_setting{"QUARLO_ANONYMOUS_KEY", nullptr};
    tb::aqueue central{"central_manager"};
    std::shared_ptr<vqm::appdata_manager> manager;
    recording_broker broker{central};
    std::unique_ptr<library> lib;
    int loaded_calls = 0;
    names heard;
    hicl::time now = at("2026-05-01 10:00:00");
    quarlo_test::temp_folder copies{"library_copies"};
    int copy_count = 0;
};

} // namespace library_test
