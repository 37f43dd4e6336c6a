// The item-collection jobs against a data manager double that the test
// answers by hand: what each job sends and in which order, what it makes of
// the answers, its waits, time-outs and `done`.
#include "data/jobs/hicl_jobs.h"

#include "core/log/log.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/moved_clock.h"
#include "tests/fixtures/pump_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vqm::applet::hicl_copier;
using vqm::applet::hicl_job;
using vqm::applet::hicl_remover;
using vqm::applet::hicl_resolver;
using vqm::applet::hicl_uploader;
using request = bat::data_manager::request;
using reply = bat::data_manager::reply;
using names = std::vector<std::string>;
using st = bat::data_manager::reply_status;

// A data manager that records what reaches it; the test answers.
struct manager_double : bat::data_manager {
    // `from` and `id` are kept so that answer() can reply later on the same connection. `from` is
    // a plain pointer, which cancel() makes invalid.
    struct received {
        connection* from;
        std::int32_t id;
        request r;
    };
    using bat::data_manager::data_manager;
    void process(connection* c, std::int32_t id, const request& r) override {
        got.push_back({c, id, r});
    }
    // The queue's name is noted before the delete, as it is read from the connection itself. Tests
    // take an entry in `closed` as the sign that a job has let go of its connection.
    void cancel(connection* c) override {
        closed.push_back(c->queue.name);
        delete c;
    }
    // `i` counts the requests in order of arrival, from 0, and an index out of range throws. The
    // reply takes over the request's user_id, which is why the jobs' error lines can be found by
    // the value's name. Answer only while the job's connection is open.
    void answer(std::size_t i, std::int32_t status, const std::string& path = std::string()) {
        reply a(got.at(i).r.user_id, bat::data_manager::reply_type::path, status);
        a.path = path;
        got.at(i).from->on_reply(got.at(i).id, a);
    }

    std::vector<received> got;
    names closed;
};

using test_fixtures::moved_clock;

// Item trees written compactly: a value is a path ("p:server path", with
// "|local" for a local copy), a nested collection, or a text.
struct value_spec {
    std::string name;
    std::string path; // empty: a text, unless `nested` is given
    std::string local;
    // Takes precedence over `path`: with a nested list given, make_item ignores `path` and
    // `local`.
    std::vector<std::pair<std::string, std::vector<value_spec>>> nested; // items: id, values
};

// Builds nested items by calling itself, and delete_local goes down to the paths on all levels.
// Values are stored under their names, so of two specs with the same name the later one's content
// stays.
hicl::item_pointer make_item(const std::string& id, const std::vector<value_spec>& values,
                             bool delete_local = false) {
    auto it = std::make_shared<hicl::item>("note", id);
    for (const value_spec& v : values) {
        hicl::item::value& target = it->values[v.name];
        if (!v.nested.empty()) {
            auto inner = std::make_shared<hicl::collection>();
            for (const auto& [inner_id, inner_values] : v.nested)
                inner->push_back(make_item(inner_id, inner_values, delete_local));
            target.content = inner;
        } else if (!v.path.empty()) {
            target.content = hicl::item::value::path{v.path, v.local, delete_local};
        } else {
            target.content = std::string("text");
        }
    }
    return it;
}

struct jobs : ::testing::Test {
    // Logging is shut down first, since its file lies in the folder that is removed next.
    ~jobs() override {
        shutdown_logging();
        fs::remove_all(dir);
    }

    vqm::applet::done_callback done_callback() {
        return vqm::applet::done_callback(owner.get_reference(), [this] { ++done; });
    }
    // Adds the manager in front and the done callback at the end, where the jobs' constructors
    // expect them, so a test passes only what lies between.
    template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
        return bat::applet::make<T>(&manager, std::forward<A>(args)..., done_callback());
    }

    // Services the manager's and the owner's queues until `ready` holds.
    bool pump(const std::function<bool()>& ready) {
        return test_fixtures::pump(central, ready, 120s);
    }
    // Holds for n requests or more. A test that must rule out extra ones checks the size of `got`
    // as well.
    bool requests(std::size_t n) {
        return pump([&] { return manager.got.size() >= n; });
    }
    // Satisfied by the first `done`; a second one shows only when a test drains the queues and
    // compares `done` with 1.
    bool finished() {
        return pump([&] { return done > 0; });
    }
    // True once everything posted to the job's queue so far has run.
    bool settled(hicl_job& job) {
        // The flag is atomic because the job's queue sets it while the test reads it. It is shared
        // so that the posted function can still write to it if the pump gives up first.
        auto flag = std::make_shared<std::atomic<bool>>(false);
        job.thread->post([flag] { *flag = true; });
        return pump([&] { return flag->load(); });
    }
    // Answers every request with status 1 as it comes, until `done`.
    bool answer_all() {
        // The count is kept between the pump's checks because a resolver or uploader sends its
        // next request only after the last answer, so the requests come in one by one. It starts
        // at 0, so `got` must hold no requests of an earlier job.
        std::size_t answered = 0;
        return pump([&] {
            while (answered < manager.got.size())
                manager.answer(answered++, st::ok, "/copy");
            return done > 0;
        });
    }
    names user_ids() const {
        names out;
        for (const auto& g : manager.got)
            out.push_back(g.r.user_id);
        return out;
    }
    std::string log_text() { return test_fixtures::read_file(dir / "log.txt"); }
    // The file holds its own name as content and lies in the test's folder, so it goes away with
    // it.
    std::string local_file(const std::string& name) {
        const fs::path p = dir / name;
        std::ofstream(p) << name;
        return p.string();
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_jobs_");
    // Declared after `dir` because members are initialised in that order and the log file needs
    // the folder's path. The returned bool serves only to run this as an initialiser, ahead of the
    // queues and the manager.
    bool logging = [this] {
        init_logging((dir / "log.txt").string());
        return true;
    }();
    // The manager and the owner's queue are both built on this queue, so it has to stay declared
    // before them.
    tb::aqueue central{"central_manager"};
    manager_double manager{central};
    tb::aqueue owner{"owner", central};
    int done = 0;
};

TEST_F(jobs, a_collection_without_paths_is_done_without_a_request) {
    // Item "1" holds only texts, one of them in a nested collection, so the walk goes down a level
    // and still finds nothing to send.
    const hicl::collection items = {
        make_item("1", {{"text", "", "", {}}, {"list", "", "", {{"2", {{"more", "", "", {}}}}}}}),
        // A path without a local copy is nothing for the uploader.
        make_item("3", {{"cover", "/doc/d/cover.jpg", "", {}}})};
    // Only item "1" is taken: the path in item "3" would make the remover and the resolver send a
    // request. The uploader gets both items, because it skips a path without a local copy.
    const hicl::collection no_paths(items.begin(), items.begin() + 1);
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<hicl_job>()>>> kinds = {
        {"copier", [&] { return make<hicl_copier>(no_paths, no_paths); }},
        {"remover", [&] { return make<hicl_remover>(no_paths); }},
        {"resolver", [&] { return make<hicl_resolver>(no_paths); }},
        {"uploader", [&] { return make<hicl_uploader>(items); }},
    };
    for (const auto& [name, create] : kinds) {
        SCOPED_TRACE(name);
        done = 0;
        std::shared_ptr<hicl_job> job = create();
        ASSERT_TRUE(finished());
        // Releasing the job closes its connection, and draining lets the manager see that. A
        // `done` posted twice would also have arrived by the check below.
        job.reset();
        test_fixtures::drain(central);
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(manager.got.empty());
        ASSERT_FALSE(manager.closed.empty());
        // The connection's queue carries the name that the job gave its base class, for example
        // "hicl_remover".
        EXPECT_NE(manager.closed.back().find(std::string("/connection/hicl_") + name),
                  std::string::npos);
    }
}

TEST_F(jobs, values_are_walked_in_name_order_with_nested_collections_at_their_place) {
    // Values "a", "ab", "b" (nested: "x", "y"), "c", given out of order.
    const hicl::collection items = {make_item(
        "1", {{"c", "/f/c", "/l/c", {}},
              {"b", "", "", {{"n1", {{"y", "/f/y", "/l/y", {}}, {"x", "/f/x", "/l/x", {}}}}}},
              {"ab", "/f/ab", "", {}},
              {"a", "/f/a", "/l/a", {}}})};
    struct row {
        const char* kind;
        const char* tag;
        names expected;
    };
    const row rows[] = {
        {"remover", "remove_file", {"a", "ab", "x", "y", "c"}},
        {"resolver", "read_file", {"a", "ab", "x", "y", "c"}},
        // The uploader leaves out the path without a local copy.
        {"uploader", "write_file", {"a", "x", "y", "c"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        // The requests of the job before must go: answer_all() counts from 0 and would otherwise
        // reply on a connection that is already deleted.
        manager.got.clear();
        done = 0;
        std::shared_ptr<hicl_job> job = std::string(r.kind) == "remover"
                                            ? std::shared_ptr<hicl_job>(make<hicl_remover>(items))
                                        : std::string(r.kind) == "resolver"
                                            ? std::shared_ptr<hicl_job>(make<hicl_resolver>(items))
                                            : std::shared_ptr<hicl_job>(make<hicl_uploader>(items));
        ASSERT_TRUE(answer_all());
        EXPECT_EQ(user_ids(), r.expected);
        for (const auto& g : manager.got) {
            EXPECT_EQ(g.r.tag, r.tag);
            EXPECT_EQ(g.r.path.kind, bat::data_manager::request_path::server);
            EXPECT_EQ(g.r.path.path, "/f/" + g.r.user_id);
            // The remover passes nullptr as callback, as it waits for no answer; the other two
            // depend on theirs to go on.
            EXPECT_EQ(static_cast<bool>(g.r.callback), std::string(r.kind) != "remover");
            if (std::string(r.kind) == "uploader") {
                EXPECT_EQ(g.r.params.at("local_file"), "/l/" + g.r.user_id);
            }
        }
        job.reset();
        test_fixtures::drain(central);
        EXPECT_EQ(done, 1);
    }
}

// A reader's copy of another reader's cover names, in its nested values,
// files of the author's folder, and a crafted item may name any path: a
// remover given the reader's own folders removes only the files inside
// them and leaves the others with an ERROR line.
TEST_F(jobs, a_remover_given_folders_removes_only_the_files_inside_them) {
    // The expected results follow from may_remove. "d_climbing" begins with `mine` and is refused
    // only for its "..", and "e_dot" likewise for its "."; "f_prefix" has "ann2" where the folder
    // has "ann/"; "g_folder" equals the folder and so isn't longer than it. The remaining refused
    // paths begin with neither folder.
    const std::string mine = "/doc/d/private/users/ann/";
    const std::string my_public = "/doc/d/public/users/ann/";
    struct row {
        const char* name; // the value's name, which labels its request
        std::string path;
        bool removed;
    };
    const std::vector<row> rows = {
        {"a_own", mine + "edition/default/a.png", true},
        {"b_public", my_public + "edition/default/b.png", true},
        {"c_author", "/doc/d/public/users/bob/edition/default/c.png", false},
        {"d_climbing", mine + "../bob/d.png", false},
        {"e_dot", mine + "./e.png", false},
        {"f_prefix", "/doc/d/private/users/ann2/f.png", false},
        {"g_folder", mine, false},
        {"h_other_book", "/doc/e/private/users/ann/h.png", false},
        {"i_user", "/user/private/bob/library.hcl", false},
    };
    // The first path on the item, the others nested below it.
    std::vector<value_spec> nested;
    for (std::size_t i = 1; i < rows.size(); ++i)
        nested.push_back({rows[i].name, rows[i].path, "", {}});
    // Both levels are covered: the first row lies on the item itself and the rest below "z", so
    // the folder limit must hold in nested collections too.
    const hicl::collection items = {
        make_item("1", {{rows[0].name, rows[0].path, "", {}}, {"z", "", "", {{"2", nested}}}})};
    std::shared_ptr<hicl_job> job = make<hicl_remover>(items, names{mine, my_public});
    ASSERT_TRUE(answer_all());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bool sent = false;
        // Name and path must both match, so a request sent with the wrong path doesn't count as
        // the removal of this row.
        for (const auto& g : manager.got)
            sent = sent || (g.r.user_id == r.name && g.r.path.path == r.path);
        EXPECT_EQ(sent, r.removed);
        // The log must agree with the requests in both directions: a refused path has its line,
        // and a removed one has none.
        EXPECT_EQ(log_text().find("hicl_remover: not in the own folders, left: " + r.path) !=
                      std::string::npos,
                  !r.removed);
    }
    // Exactly the two permitted rows, which rules out requests that the loop above didn't look
    // for.
    EXPECT_EQ(manager.got.size(), 2u);
    job.reset();
    test_fixtures::drain(central);
}

TEST_F(jobs, the_copier_pairs_items_by_id_and_values_by_name) {
    // Beside the two pairs that match, "a" and the nested "x", the source has three that don't:
    // "b" is missing in the destination, "mixed" is a path here but a collection there, and item
    // "2" has no partner at all.
    const hicl::collection source = {
        make_item("1", {{"a", "/src/a", "", {}},
                        {"b", "/src/b", "", {}},
                        {"mixed", "/src/mixed", "", {}},
                        {"n", "", "", {{"n1", {{"x", "/src/x", "", {}}}}}}}),
        make_item("2", {{"a", "/src/2a", "", {}}}),
    };
    const hicl::collection destination = {
        make_item("1", {{"a", "/dst/a", "", {}},
                        {"mixed", "", "", {{"m1", {{"x", "/dst/m", "", {}}}}}},
                        {"n", "", "", {{"n1", {{"x", "/dst/x", "", {}}}}}}}),
    };
    auto copier = make<hicl_copier>(destination, source);
    ASSERT_TRUE(requests(1));
    // The copies go out one at a time: the request for "x" is awaited only after "a" has its
    // answer.
    manager.answer(0, st::ok);
    ASSERT_TRUE(requests(2));
    manager.answer(1, st::failed);
    ASSERT_TRUE(finished());
    ASSERT_EQ(manager.got.size(), 2u);
    EXPECT_EQ(user_ids(), (names{"a", "x"}));
    for (const auto& g : manager.got) {
        EXPECT_EQ(g.r.tag, "copy_file");
        // A copy has two paths, so they travel as the parameters "src" and "dst", and the
        // request's own path stays empty.
        EXPECT_EQ(g.r.path.path, "");
    }
    EXPECT_EQ(manager.got[0].r.params,
              (std::map<std::string, std::string>{{"dst", "/dst/a"}, {"src", "/src/a"}}));
    EXPECT_EQ(manager.got[1].r.params,
              (std::map<std::string, std::string>{{"dst", "/dst/x"}, {"src", "/src/x"}}));
    // The failed copy is listed under its destination path, not its source.
    EXPECT_EQ(copier->not_stored, names{"/dst/x"});
    const std::string log = log_text();
    EXPECT_NE(log.find("vqm::applet::hicl_copier::copy_ dst value not found b"), std::string::npos);
    EXPECT_NE(log.find("vqm::applet::hicl_copier::copy_ dst item not found note id=2"),
              std::string::npos);
    EXPECT_NE(log.find("vqm::applet::hicl_copier::on_done_copy: tid=x"), std::string::npos);
    // A value that is present but of another kind is passed over without the "not found" line.
    EXPECT_EQ(log.find("dst value not found mixed"), std::string::npos);
}

TEST_F(jobs, the_resolvers_items_name_the_fetched_copies_and_a_failed_read_none) {
    // "b" starts with a local path from before, so the test can tell a cleared path from one that
    // was never set.
    const hicl::collection items = {
        make_item("1", {{"a", "/f/a", "", {}}, {"b", "/f/b", "/earlier/b", {}}})};
    auto resolver = make<hicl_resolver>(items);
    ASSERT_TRUE(requests(1));
    manager.answer(0, st::ok, "/cache/a");
    ASSERT_TRUE(requests(2));
    manager.answer(1, st::failed);
    ASSERT_TRUE(finished());
    const auto& values = resolver->items.at(0)->values;
    EXPECT_EQ(std::get<hicl::item::value::path>(values.at("a").content).local_path, "/cache/a");
    // After the failed read the earlier path is gone from the job's copy, so it can't be taken for
    // the fetched file.
    EXPECT_EQ(std::get<hicl::item::value::path>(values.at("b").content).local_path, "");
    // The owner's items are not touched.
    EXPECT_EQ(std::get<hicl::item::value::path>(items[0]->values.at("b").content).local_path,
              "/earlier/b");
    EXPECT_NE(log_text().find("vqm::applet::hicl_resolver::on_resolved: tid=b"), std::string::npos);
}

TEST_F(jobs, a_resolver_released_while_it_waits_ends_without_done) {
    const hicl::collection items = {make_item("1", {{"a", "/f/a", "", {}}, {"b", "/f/b", "", {}}})};
    auto resolver = make<hicl_resolver>(items);
    ASSERT_TRUE(requests(1));
    // Released with the request for "a" still open. The wait has to end without an answer, or the
    // connection would never be closed.
    resolver.reset();
    ASSERT_TRUE(pump([&] { return !manager.closed.empty(); }));
    test_fixtures::drain(central);
    EXPECT_EQ(done, 0);
    // Still one request: the walk stopped at "a" and didn't go on to "b".
    EXPECT_EQ(manager.got.size(), 1u);
}

TEST_F(jobs, a_late_write_answer_ends_no_other_wait_and_local_files_go_only_once_stored) {
    moved_clock clock;
    const std::string a = local_file("a.hcl");
    const std::string b = local_file("b.hcl");
    const std::string c = local_file("c.hcl");
    // delete_local is true for the three paths, so whether a local file is still there shows how
    // its write was judged.
    const hicl::collection items = {
        make_item("1", {{"a", "/f/a", a, {}}, {"b", "/f/b", b, {}}, {"c", "/f/c", c, {}}}, true)};
    auto uploader = make<hicl_uploader>(items);
    ASSERT_TRUE(requests(1));
    // "a" is not answered in time: the walk goes on, its file stays.
    clock.advance(4001ms);
    // Moving the clock alone may not rouse a sleeping thread; waking it makes it look at its
    // delayed work again.
    uploader->thread->wake();
    ASSERT_TRUE(requests(2));
    EXPECT_TRUE(fs::exists(a));
    // Its answer comes late: it is stored, so its file goes; the wait for
    // "b" goes on.
    manager.answer(0, st::ok);
    // Draining delivers the answer, and with it on_uploaded, which removes the file. resume_ runs
    // later on the job's own queue, so settled() is needed before the next check can show that the
    // wait for "b" wasn't ended by it.
    test_fixtures::drain(central);
    EXPECT_FALSE(fs::exists(a));
    ASSERT_TRUE(settled(*uploader));
    // A third request here would mean that the answer for "a" had ended the wait for "b".
    EXPECT_EQ(manager.got.size(), 2u);
    // "b" fails: its file stays.
    manager.answer(1, st::failed);
    ASSERT_TRUE(requests(3));
    EXPECT_TRUE(fs::exists(b));
    manager.answer(2, st::ok);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(fs::exists(c));
    // "/f/a" stays listed although it was stored in the end: the time-out had already entered it,
    // and a late answer doesn't take it out. "/f/b" is there because its write failed.
    EXPECT_EQ(uploader->not_stored, (names{"/f/a", "/f/b"}));
    EXPECT_EQ(done, 1);
    const std::string log = log_text();
    EXPECT_NE(log.find("vqm::applet::hicl_uploader::on_upload_timeout: p=/f/a"), std::string::npos);
    EXPECT_NE(log.find("on_uploaded: tid=b"), std::string::npos);
}

} // namespace
