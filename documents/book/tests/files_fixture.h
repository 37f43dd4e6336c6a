// A book whose requests go to a data manager double: the test sees every
// read and write of the book's item files and answers the reads itself,
// with any status. Server paths, the locator and the edition's resolver use
// the real data manager of the test host.
#pragma once

#include "core/itemtree/item_file.h"
#include "data/broker/connection.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace book_test {

using request = bat::data_manager::request;
using reply = bat::data_manager::reply;
using status = bat::data_manager::reply_status;

struct manager_double : bat::data_manager {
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

// An item of `type` and `id` with text values.
inline hicl::item_pointer text_item(const std::string& type, const std::string& id,
                                    std::vector<std::pair<std::string, std::string>> values = {}) {
    auto i = std::make_shared<hicl::item>(type, id);
    for (const auto& [name, text] : values)
        i->values[name] = hicl::item::value(text);
    return i;
}

// Item files as the files hold them.
inline std::string hcl_text(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}
inline hicl::collection hcl_items(const std::string& text) {
    hicl::collection items;
    std::istringstream in(text);
    EXPECT_TRUE(hicl::read(items, in));
    return items;
}

struct files_fixture : ::testing::Test {
    ~files_fixture() override {
        b.reset();
        host.drain();
    }

    // Opens a book on `p` whose requests reach `requests`, and starts
    // loading its files.
    void open(vqm::doc::package p = titled("A Title")) {
        struct vqm::doc::book::callbacks cb;
        cb.on_updated = [this] { ++updates; };
        b = std::make_unique<plain_book>(&host, cb);
        b->connection->close();
        b->connection = bat::data_manager::connection::create(&requests, "book");
        b->set_package(p, true);
        host.drain();
    }
    static vqm::doc::package titled(const std::string& title) {
        vqm::doc::package p;
        p.titles = {{"main", title}};
        p.identifier = "urn:files";
        return p;
    }

    // The server path of one of the book's files.
    std::string path_of(const std::string& file) const { return b->paths.at("private") + file; }
    // The reads of `file` sent so far.
    std::size_t reads(const std::string& file) {
        host.drain();
        std::size_t n = 0;
        for (const auto& g : requests.got)
            n += g.r.tag == "read_file" && g.r.path.path == path_of(file);
        return n;
    }
    // The texts written to `file`, in order.
    std::vector<std::string> writes(const std::string& file) {
        host.drain();
        std::vector<std::string> out;
        for (const auto& g : requests.got)
            if (g.r.tag == "write_file" && g.r.path.path == path_of(file))
                out.push_back(g.r.params.at("local_text"));
        return out;
    }
    const request& last_write(const std::string& file) {
        host.drain();
        for (auto it = requests.got.rbegin(); it != requests.got.rend(); ++it)
            if (it->r.tag == "write_file" && it->r.path.path == path_of(file))
                return it->r;
        throw std::runtime_error("no write of " + file);
    }

    // Answers the oldest unanswered read of `file`: ok with `content` as the
    // local copy, or `s` (with the missing-file mark when `missing`).
    void answer(const std::string& file, std::int32_t s, const std::string& content = {},
                bool missing = false) {
        host.drain();
        for (auto& g : requests.got) {
            if (g.answered || g.r.tag != "read_file" || g.r.path.path != path_of(file))
                continue;
            g.answered = true;
            reply a(g.r.user_id, bat::data_manager::reply_type::path, s);
            a.not_found = missing;
            if (s == status::ok) {
                a.path = (copies.path / ("copy" + std::to_string(++copy_count))).string();
                std::ofstream(a.path, std::ios::binary) << content;
            }
            g.from->on_reply(g.id, a);
            host.drain();
            return;
        }
        ADD_FAILURE() << "no read of " << file << " to answer";
    }
    // Answers the oldest unanswered write of `file` with `s`.
    void answer_write(const std::string& file, std::int32_t s) {
        host.drain();
        for (auto& g : requests.got) {
            if (g.answered || g.r.tag != "write_file" || g.r.path.path != path_of(file))
                continue;
            g.answered = true;
            g.from->on_reply(g.id, reply(g.r.user_id, bat::data_manager::reply_type::path, s));
            host.drain();
            return;
        }
        ADD_FAILURE() << "no write of " << file << " to answer";
    }
    // Answers the request at `index` of those received with `s`.
    void answer_request(std::size_t index, std::int32_t s) {
        host.drain();
        auto& g = requests.got.at(index);
        ASSERT_FALSE(g.answered);
        g.answered = true;
        g.from->on_reply(g.id, reply(g.r.user_id, bat::data_manager::reply_type::path, s));
        host.drain();
    }
    void answer_text(const std::string& file, const hicl::collection& items) {
        answer(file, status::ok, hcl_text(items));
    }
    void missing(const std::string& file) { answer(file, status::failed, {}, true); }
    void failed(const std::string& file) { answer(file, status::failed); }
    // Runs the chain to its end: the edition missing, its pictures fetched.
    void finish_edition() {
        // One update once the file is handled, one once the pages are
        // rebuilt; counted before the answer, as the fetch may end within its drain.
        const int expected = updates + 2;
        answer("edition/" + b->edition + "/edition.hcl", status::failed, {}, true);
        ASSERT_TRUE(host.pump_until([&] { return updates >= expected && !b->resolver; }));
    }

    test_host host;
    manager_double requests{host.central};
    std::unique_ptr<plain_book> b;
    int updates = 0;
    quarlo_test::temp_folder copies{"read_copies"};
    int copy_count = 0;
};

} // namespace book_test
