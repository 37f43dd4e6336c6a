/*
 * Sends requests through a manager's real routing and checks what comes out: the client's reply,
 * the cache requests, the router's transactions, the upload_jobs rows and the log. A test starts a
 * manager, may swap in the storage double, which needs that manager, then opens a client and
 * sends. Draining the central queue runs the routing up to the point where the cache is asked;
 * answering a recorded get by its index and draining again runs the rest. Tests that keep the real
 * cache pump until a reply arrives, since one drain may end before the cache's answer. The last
 * test parses reply documents without a manager.
 */
#include "data/manager/tests/dispatch_fixture.h"

#include "core/net/request.h"
#include "core/xml/dom.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace dispatch_test;
using st = bat::data_manager::reply_status;
using ty = bat::data_manager::reply_type;

const std::string jane = "jane";
// The last part of this path matters too: the full-disk test expects library.hcl in the text of
// the unsaved event.
const std::string path = "/user/private/jane/library.hcl";

// Adds local files that the tests hand to the cache double as its answers. They lie in the test's
// home folder, which TearDown removes.
struct dispatch : dispatch_fixture {
    // A local file standing for the cached copy of a server file.
    std::string cached_copy(const std::string& content) {
        // The counter gives copy1.hcl, copy2.hcl and so on, so a second answer in the same test
        // does not overwrite the file of an earlier one.
        const fs::path p = home / ("copy" + std::to_string(++copies) + ".hcl");
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // disk before the path is handed out. Binary mode keeps the bytes as given for the later
        // comparisons.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    int copies = 0;
};

// Runs ten requests through one offline manager and one client, then checks what they left behind
// together. The checks after the loop therefore depend on the number and order of the rows.
TEST_F(dispatch, requests_answered_at_once_or_not_at_all) {
    start(jane, false);
    // The cache answers only when told: a request waiting for it stays
    // unanswered however fast the cache's thread would have been.
    storage_double& d = use_double();
    client& c = open("client");
    struct row {
        const char* name;
        request r;
        bool answered;
        std::int32_t type, status;
    };
    auto with = [](request r, std::map<std::string, std::string> params) {
        r.params = std::move(params);
        return r;
    };
    // Where answered is false the type and status are placeholders that are not compared; such a
    // row only proves that no reply came.
    const row rows[] = {
        {"netapi offline", request("api-user", "netapi", nullptr), true, ty::data, st::offline},
        {"copy without an engine", request("copy-user", "copy_file", nullptr), true, ty::nothing,
         st::refused},
        {"remove without an engine", server_request("remove_file", path), true, ty::nothing,
         st::refused},
        {"upload without an engine", server_request("upload", path), true, ty::nothing,
         st::refused},
        {"write without content", server_request("write_file", path), true, ty::nothing,
         st::refused},
        {"internal write without a temp file", server_request("write_file_internal", path), false,
         0, 0},
        {"unknown tag", server_request("frobnicate", path), false, 0, 0},
        {"resource waiting for the cache", server_request("skin", "default"), false, 0, 0},
        {"clearing a file's copy", server_request("clear_file_cache", path), false, 0, 0},
        {"write with content, re-sent when nobody waits",
         with(server_request("write_file", path), {{"local_text", "x"}}), false, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        c.replies.clear();
        // Forgets the transactions of the row before, so that an answered row can be checked for
        // leaving none. The client's own pending list is not emptied by this, which is why it
        // still counts requests after the loop.
        manager->router().drop_requests_();
        // The row's name selects the way of sending, so a new name for that row must keep the word
        // re-sent. Sending on the connection itself bypasses the client helper, which would have
        // set a callback.
        if (std::string(r.name).find("re-sent") != std::string::npos)
            c.c->send(r.r); // no callback
        else
            c.send(r.r);
        drain();
        ASSERT_EQ(c.replies.size(), r.answered ? 1u : 0u);
        if (r.answered) {
            EXPECT_EQ(c.replies[0].type, r.type);
            EXPECT_EQ(c.replies[0].status, r.status);
            EXPECT_EQ(c.replies[0].user_id, r.r.user_id);
            EXPECT_TRUE(manager->router().transactions().empty());
        }
    }
    // Nothing waits for the re-sent write on the client (the 10th request);
    // it runs on "upload".
    EXPECT_EQ(c.c->pending.count(20), 0u);
    ASSERT_EQ(manager->router().transactions().size(), 1u);
    EXPECT_EQ(manager->router().transactions()[0]->connection,
              manager->router().upload_connection());
    // The row passed only local_text, so this parameter was added on the manager's side when the
    // write was routed.
    EXPECT_EQ(manager->router().transactions()[0]->request.params.count("auto_create"), 1u);
    // Only the skin and the write asked the cache.
    ASSERT_EQ(d.gets.size(), 2u);
    // The order of the gets follows the rows: index 0 is the skin, index 1 the write.
    EXPECT_EQ(d.gets[1].key.item, path);
    // Requests without an answer stay pending in the client until it closes.
    EXPECT_EQ(c.c->pending.size(), 4u);
    EXPECT_TRUE(logged("ERROR", "vqm::appdata_manager::send_: write_file: p=" + path));
}

TEST_F(dispatch, an_unknown_tag_is_logged_and_gets_no_answer) {
    start(jane, false);
    client& c = open("client");
    c.send(server_request("frobnicate", path, "odd"));
    drain();
    EXPECT_TRUE(c.replies.empty());
    EXPECT_TRUE(manager->router().transactions().empty());
    // The manager holds no transaction for the request, yet the client still counts it as waiting:
    // a caller that sends an unknown tag hears nothing, not even a failure.
    EXPECT_EQ(c.c->pending.size(), 1u);
    EXPECT_TRUE(
        logged("WARN", "vqm::appdata_manager::send_: unknown tag, not answered: frobnicate"));
}

// Checks what a running write holds back: a read_file of the same kind and path. A
// read_file_internal of that path, or a read_file whose path has another kind, starts at once.
// Held reads are then released one at a time, in the order they were sent.
TEST_F(dispatch, a_read_waits_behind_a_write_of_its_path_and_others_do_not) {
    start(jane, false);
    storage_double& d = use_double();
    client& c = open("client");
    // The third argument is the user id, which comes back in the reply, so the tests use it as a
    // label to tell replies apart.
    request write = server_request("write_file", path, "w");
    write.params["local_text"] = "new";
    c.send(write);
    c.send(server_request("read_file", path, "waits 1"));
    c.send(server_request("read_file_internal", path, "internal"));
    c.send(request(request_path{0, path}, "other kind", "read_file", nullptr));
    c.send(server_request("read_file", path, "waits 2"));
    drain();
    // The write, the internal read and the read of another kind asked the cache.
    ASSERT_EQ(d.gets.size(), 3u);
    EXPECT_EQ(d.gets[0].key.item, path);
    EXPECT_TRUE(d.gets[0].use_cached);
    // Transactions keep the order of sending: 0 is the write, 1 and 4 are the reads that wait, 2
    // and 3 the two that started. The gets are numbered apart from them, so get 1 belongs to
    // transaction 2.
    ASSERT_EQ(manager->router().transactions().size(), 5u);
    EXPECT_FALSE(manager->router().transactions()[1]->started);
    EXPECT_FALSE(manager->router().transactions()[4]->started);

    // The write ends: one waiting read starts, the other still waits.
    d.answer_path(0, cached_copy("old"));
    drain();
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].user_id, "w");
    // Gets 0 to 2 were made earlier, so index 3 is the read labelled waits 1. Answering it below
    // ends that read and lets waits 2 make get 4, five in all.
    ASSERT_EQ(d.gets.size(), 4u);
    EXPECT_EQ(d.gets[3].key.item, path);
    EXPECT_FALSE(manager->router().transactions().back()->started);

    // A read that ends starts the next one.
    d.answer_path(3, cached_copy("new"));
    drain();
    EXPECT_EQ(d.gets.size(), 5u);
    EXPECT_TRUE(manager->router().transactions().back()->started);

    // A running read holds back no write.
    c.send(write);
    drain();
    EXPECT_EQ(d.gets.size(), 6u);
}

TEST_F(dispatch, a_closed_client_leaves_no_transaction_and_no_cache_request_and_its_write_goes_on) {
    start(jane, false);
    storage_double& d = use_double();
    client& c = open("client");
    request write = server_request("write_file", path, "w");
    write.params["local_text"] = "kept";
    c.send(write);
    c.send(server_request("read_file", path, "r"));
    drain();
    // One get before the close proves that the read is still held. The second get found later can
    // then only come from dropping the write.
    ASSERT_EQ(d.gets.size(), 1u);
    // This also clears the client's connection pointer, so the close in its destructor does
    // nothing more, and c.c must not be used from here on.
    c.close();
    drain();
    // Dropping the write started the read waiting behind it, which was
    // dropped in turn: every cache request of the client was withdrawn.
    ASSERT_EQ(d.gets.size(), 3u);
    // The three gets are, in order, the write, the read it released and the write sent again. The
    // first two were withdrawn by their cookies; the third must not be, or the user's content
    // would be lost.
    EXPECT_EQ(d.cancels, (std::vector<tb::owner_token>{d.gets[0].cookie, d.gets[1].cookie}));
    EXPECT_TRUE(logged("ERROR", "vqm::appdata_manager::close_: proc central_manager/data_manager/"
                                "connection/client/tproc tid=w tag=write_file path=" +
                                    path));
    EXPECT_TRUE(logged("ERROR", "vqm::appdata_manager::close_: proc central_manager/data_manager/"
                                "connection/client/tproc tid=r tag=read_file path=" +
                                    path));
    // What is left is the write, sent again on "upload": it asks the cache
    // anew and does the write.
    ASSERT_EQ(manager->router().transactions().size(), 1u);
    EXPECT_EQ(manager->router().transactions()[0]->connection,
              manager->router().upload_connection());
    const std::string copy = cached_copy("old");
    // Index 2 is the get of the write sent again. Its answer replaces old by kept in the copy and
    // queues the upload, though no client is left to be told.
    d.answer_path(2, copy);
    drain();
    EXPECT_EQ(test_fixtures::read_file(copy), "kept");
    EXPECT_EQ(upload_rows().size(), 1u);
    EXPECT_TRUE(manager->router().transactions().empty());
}

TEST_F(dispatch, a_dropped_answer_is_never_handled) {
    start(jane, false);
    storage_double& d = use_double();
    client& c = open("client");
    c.send(server_request("read_file", path, "r"));
    drain();
    ASSERT_EQ(d.gets.size(), 1u);
    // The answer is on its way when the client goes.
    d.answer_path(0, cached_copy("x"));
    c.close();
    drain();
    EXPECT_TRUE(c.replies.empty());
    // A read that handles its answer gives the copy back to the cache, so an empty list shows that
    // the handler did not run at all, not just that the client was not told.
    EXPECT_TRUE(d.releases.empty());
    EXPECT_TRUE(manager->router().transactions().empty());
}

TEST_F(dispatch, a_running_read_keeps_the_cache_it_started_with) {
    start(jane, false);
    use_double();
    // A weak pointer, so that the test itself does not keep the cache alive. If the lock below
    // succeeds after the services have started anew, something other than the session's current
    // cache still holds it.
    std::weak_ptr<bat::storage> first = manager->session().download_cache();
    client& c = open("client");
    c.send(server_request("read_file", path));
    drain();
    ASSERT_EQ(cache->gets.size(), 1u);
    // The get is copied out so that it can be answered after the restart without going through the
    // fixture's cache pointer, which owns nothing and would dangle if the double were destroyed.
    const storage_double::get_call asked = cache->gets[0];
    // The services start anew (a sign-in does so) while the read waits.
    manager->start_services();
    // From here the test shares ownership, so the releases can still be read after the read has
    // ended and let go of the cache.
    const std::shared_ptr<bat::storage> held = first.lock();
    ASSERT_TRUE(held);
    const std::string copy = cached_copy("x");
    asked.reply_to->post([asked, copy] { asked.answer.on_path(copy); });
    drain();
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].path, copy);
    // The copy is given back to the cache it came from.
    EXPECT_EQ(static_cast<storage_double*>(held.get())->releases, std::vector<std::string>{path});
}

// One manager serves the four rows, each writing the same path. The checks inside the reply's
// callback fix the order: when the client hears ok, the copy, the snapshot and the upload row must
// already exist.
TEST_F(dispatch, writes_store_their_content_snapshot_and_upload_row_before_answering) {
    const std::string other = home.string() + "/other.txt";
    std::ofstream(other, std::ios::binary) << "from a file";
    // A local_file wins over a local_text. Only the parameter that supplied the content is taken
    // out of the request, so with both given, local_text stays with its value ignored. An empty
    // text is valid content and yields an empty file, not a refusal.
    struct row {
        const char* name;
        std::map<std::string, std::string> params;
        std::string content;         // of the copy after the write
        const char* left_in_request; // the content parameter the upload request keeps
    } rows[] = {
        {"text", {{"local_text", "new text"}}, "new text", nullptr},
        {"empty text", {{"local_text", ""}}, "", nullptr},
        {"file", {{"local_file", other}}, "from a file", nullptr},
        {"both", {{"local_file", other}, {"local_text", "ignored"}}, "from a file", "local_text"},
    };
    start(jane, false);
    storage_double& d = use_double();
    client& c = open("client");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        manager->internal.clear();
        // The manager is offline, so rows of earlier writes would still be there and the check for
        // exactly one row would fail from the second write on.
        tb::db::stm(*manager->store().user_db(), "DELETE FROM upload_jobs").commit();
        // The count before sending is the index of the get this write will make, for example 2 for
        // the third row.
        const std::size_t asked = d.gets.size();
        request w = server_request("write_file", path, r.name);
        w.params = r.params;
        w.params["debug"] = "label";
        bool checked = false;
        c.send(w, [&](const reply& answer) {
            // What the client is told has already been made to last.
            const auto rows = upload_rows();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][0], manager->settings().file_api_url());
            EXPECT_EQ(rows[0][1], path);
            EXPECT_EQ(rows[0][3], "0");
            EXPECT_EQ(fs::path(rows[0][2]).parent_path(), fs::path(manager->store().net_folder()));
            EXPECT_EQ(test_fixtures::read_file(rows[0][2]), r.content);
            EXPECT_EQ(test_fixtures::read_file(answer.path), r.content);
            // A failed ASSERT in the callback only returns from the callback. The flag then stays
            // false, as it does if the callback never runs, and the check after the drain reports
            // it.
            checked = true;
        });
        drain();
        ASSERT_EQ(d.gets.size(), asked + 1);
        EXPECT_EQ(d.gets.back().key.options, 1); // auto_create
        d.answer_path(asked, cached_copy("old"));
        drain();
        EXPECT_TRUE(checked);
        EXPECT_EQ(c.replies.back().status, st::ok);
        EXPECT_EQ(c.replies.back().type, ty::path);
        // The request handed to the upload queue.
        ASSERT_EQ(manager->internal.size(), 1u);
        const request& up = manager->internal[0];
        EXPECT_EQ(up.tag, "write_file_internal");
        // The upload request carries no callback, as the client has already had its answer. It
        // keeps the label and unrelated parameters such as debug, and gains the path of the
        // snapshot as temp_file.
        EXPECT_FALSE(up.callback);
        EXPECT_EQ(up.user_id, r.name);
        EXPECT_EQ(up.path.path, path);
        EXPECT_EQ(up.path.kind, request_path::server);
        std::map<std::string, std::string> expected = {{"debug", "label"},
                                                       {"temp_file", upload_rows()[0][2]}};
        if (r.left_in_request)
            expected[r.left_in_request] = r.params.at(r.left_in_request);
        EXPECT_EQ(up.params, expected);
    }
}

TEST_F(dispatch, an_acknowledged_write_is_queued_even_when_the_manager_goes_at_once) {
    start(jane, false);
    storage_double& d = use_double();
    client& c = open("client");
    request w = server_request("write_file", path);
    w.params["local_text"] = "last words";
    c.send(w);
    drain();
    d.answer_path(0, cached_copy("old"));
    // One pass handles the cache's answer: the write is acknowledged...
    central.process(nullptr);
    ASSERT_TRUE(c.c->pending.empty());
    // ...and the program ends right then.
    const fs::path db = fs::path(manager->store().db_path());
    clients.clear();
    manager.reset();
    drain();
    tb::db reopened(db.string());
    tb::db::stm rows(reopened, "SELECT temp_file FROM upload_jobs");
    ASSERT_TRUE(rows.next_row());
    EXPECT_EQ(test_fixtures::read_file(rows.column_text(0)), "last words");
}

TEST_F(dispatch, a_write_that_cannot_take_answers_failed_and_queues_nothing) {
    start(jane, false);
    storage_double& d = use_double();
    client& c = open("client");
    request w = server_request("write_file", path);
    // This file is never created, so the write fails only once the cache has answered and the
    // content is to be read.
    w.params["local_file"] = (home / "missing.txt").string();
    c.send(w);
    drain();
    const std::string copy = cached_copy("old");
    d.answer_path(0, copy);
    drain();
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].status, st::failed);
    EXPECT_TRUE(upload_rows().empty());
    // No snapshot may stay behind without a row that names it. The folder itself must exist, as
    // is_empty throws for a path that does not.
    EXPECT_TRUE(fs::is_empty(manager->store().net_folder()));
    EXPECT_EQ(test_fixtures::read_file(copy), "old");
    // The copy handed out for the write is given back.
    EXPECT_EQ(d.releases, std::vector<std::string>{path});
}

TEST_F(dispatch, a_write_on_a_full_disk_keeps_the_old_copy_whole_and_answers_failed) {
    start(jane, false);
    storage_double& d = use_double();
    client& c = open("client");
    request w = server_request("write_file", path);
    // 256 KiB is 262144 bytes, four times the limit of 65536 set below, so the new content cannot
    // be written whole.
    w.params["local_text"] = std::string(256 * 1024, 'n');
    c.send(w);
    drain();
    const std::string copy = cached_copy("old notes");
    {
        // The old copy is written before the limit exists, and only the handling of the cache's
        // answer runs under it.
        test_fixtures::file_size_limit full(64 * 1024);
        d.answer_path(0, copy);
        drain();
    }
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].status, st::failed);
    const std::string left = test_fixtures::read_file(copy);
    // Comparing inside EXPECT_TRUE makes a failure print the size instead of up to 262144 bytes of
    // content.
    EXPECT_TRUE(left == "old notes") << "the copy holds " << left.size() << " bytes";
    // The user hears of it, the file named.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("unsaved: Your changes could not be saved to library.hcl", 0), 0u)
        << events[0];
    EXPECT_TRUE(upload_rows().empty());
    // The copy lies in the home folder, so that is the folder searched. A result of 0 from rfind
    // with position 0 means the name starts with .hcl-, the prefix of a temporary file.
    for (const auto& entry : fs::directory_iterator(fs::path(copy).parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(".hcl-", 0), 0u)
            << "temporary file left behind: " << entry.path();
}

TEST_F(dispatch, the_anonymous_account_writes_its_cache_only) {
    start("", false);
    storage_double& d = use_double();
    client& c = open("client");
    request w =
        server_request("write_file", "/user/private/" + manager->user_key() + "/library.hcl");
    w.params["local_text"] = "mine";
    c.send(w);
    drain();
    const std::string copy = cached_copy("");
    d.answer_path(0, copy);
    drain();
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].status, st::ok);
    EXPECT_EQ(test_fixtures::read_file(copy), "mine");
    // Both stages are checked: no request was handed to the upload queue, and no row was stored
    // for a later one.
    EXPECT_TRUE(manager->internal.empty());
    EXPECT_TRUE(upload_rows().empty());
}

// Uses the real cache, with no copy of the file beforehand. The write must create it, and the read
// that follows must find the same content while still offline. Only the registered user's write
// leaves an upload row.
TEST_F(dispatch, a_first_write_offline_makes_the_file_and_a_registered_users_is_queued) {
    for (bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "anonymous" : "registered");
        start(anonymous ? "" : jane, false);
        client& c = open("client");
        const std::string p = "/user/private/" + manager->user_key() + "/notes.hcl";
        request w = server_request("write_file", p);
        w.params["local_text"] = "<notes/>";
        c.send(w);
        ASSERT_TRUE(pump([&] { return c.replies.size() == 1; }));
        EXPECT_EQ(c.replies[0].status, st::ok);
        c.send(server_request("read_file", p));
        ASSERT_TRUE(pump([&] { return c.replies.size() == 2; }));
        EXPECT_EQ(c.replies[1].status, st::ok);
        EXPECT_EQ(test_fixtures::read_file(c.replies[1].path), "<notes/>");
        const auto rows = upload_rows();
        ASSERT_EQ(rows.size(), anonymous ? 0u : 1u);
        if (!anonymous) {
            EXPECT_EQ(rows[0][1], p);
            EXPECT_EQ(test_fixtures::read_file(rows[0][2]), "<notes/>");
        }
        // Closes the client and destroys the manager before the next pass starts another one, so
        // the reference c must not be used after this.
        finish();
    }
}

// All four reads fail with the type path; they differ in not_found. It is set for the two paths
// that contain the anonymous account's own key, and stays clear for the server's list and for a
// registered user's own private file.
TEST_F(dispatch,
       offline_reads_without_a_copy_fail_and_only_the_anonymous_accounts_own_are_not_found) {
    struct row {
        const char* name;
        bool anonymous;
        std::string path;
        bool not_found;
    } rows[] = {
        {"registered user", false, path, false},
        {"anonymous, own private file", true, "/user/private/#/library.hcl", true},
        {"anonymous, own public file", true, "/doc/0123/public/users/#/document.vqm", true},
        {"anonymous, the server's list", true, "/doc/all/doc_list.hcl", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        start(r.anonymous ? "" : jane, false);
        client& c = open("client");
        std::string p = r.path;
        // The # stands for the account's key, known only after the start. With a key of k,
        // /user/private/#/library.hcl becomes /user/private/k/library.hcl. Only the first # is
        // replaced.
        if (p.find('#') != std::string::npos)
            p.replace(p.find('#'), 1, manager->user_key());
        c.send(server_request("read_file", p));
        ASSERT_TRUE(pump([&] { return !c.replies.empty(); }));
        EXPECT_EQ(c.replies[0].type, ty::path);
        EXPECT_EQ(c.replies[0].status, st::failed);
        EXPECT_EQ(c.replies[0].not_found, r.not_found);
        finish();
    }
}

// A status of 0 counts as success only with a result element, which becomes the node. A refusal
// such as status 3 is reported as -1 with the root as node, and so is a reply with no status at
// all; only is_reply_document tells those two apart.
TEST(parse_reply, reply_documents_and_everything_else) {
    struct row {
        const char* name;
        const char* body;
        std::int32_t status;
        const char* node; // the node's element name; "" for none
        bool document;
    } rows[] = {
        {"success", "<rsp><status>0</status><result><token>t</token></result></rsp>", 0, "result",
         true},
        {"any root name", "<elgg><status>0</status><result/></elgg>", 0, "result", true},
        {"refused", "<rsp><status>3</status><message>no</message></rsp>", -1, "rsp", true},
        {"success without result", "<rsp><status>0</status></rsp>", -1, "", false},
        {"no status", "<rsp><result/></rsp>", -1, "rsp", false},
        {"empty", "", -1, "", false},
        {"not xml", "status 500\n", -1, "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::istringstream in(r.body);
        const vqm::online_session::parsed_reply p = vqm::online_session::parse_reply(in);
        EXPECT_EQ(p.status, r.status);
        // A null node is turned into an empty name, so the rows without a node can be compared in
        // the same way.
        EXPECT_EQ(p.node ? p.node->name() : std::string(), r.node);
        EXPECT_EQ(vqm::online_session::is_reply_document(p), r.document);
    }
}

} // namespace
