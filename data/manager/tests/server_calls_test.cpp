// The manager's transactions and REST calls against quarlo-server.
#include "data/manager/tests/dispatch_fixture.h"

#include "server/testing/server_process.h"
#include "tests/fixtures/default_deployment.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace dispatch_test;
using quarlo_server::logged_request;
using quarlo_server::rule;
using quarlo_server::testing::field_value;
using quarlo_server::testing::header_value;
using quarlo_server::testing::server_process;
using st = bat::data_manager::reply_status;
using ty = bat::data_manager::reply_type;
using names = std::vector<std::string>;

// The sign-in name doubles as the folder name in the paths below, so the literal paths under
// /user/private/jane/ and /user/public/jane/ must change along with it.
const std::string jane = "jane";
const std::string library = "/user/private/jane/library.hcl";

// Runs a server per test and points the manager at it. Tests usually call signed_in() first, send
// requests through call(), then read the server's log through calls(). The member order matters:
// members are initialised in declaration order, and both environment settings need server.url(),
// so server has to come first.
struct server_calls : dispatch_fixture {
    server_process server{test_fixtures::default_deployment()};
    // Both roots name the same server, so file calls to /api/ and REST calls to
    // /services/api/rest/xml/ end up in one request log.
    test_fixtures::scoped_env site{"QUARLO_SITE_ROOT", server.url()};
    test_fixtures::scoped_env backend{"QUARLO_BACKEND_ROOT", server.url()};
    // Empty until signed_in() copies it from the session. The table tests put it back after a row
    // that swapped in a bad token.
    std::string token;

    void SetUp() override {
        // The accounts must exist before signed_in() can log in. Bob never signs in here; he is
        // there so that a path in his folder belongs to somebody else.
        server.add_user(jane, "pw-jane");
        server.add_user("bob", "pw-bob");
    }

    // Jane's manager online and signed in.
    client& signed_in() {
        start(jane, true, "pw-jane");
        // Sign-in finishes while the queues are pumped, so the token can be read only after this
        // wait. The checks are EXPECT because gtest's ASSERT macros need a function returning
        // void.
        EXPECT_TRUE(
            pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
        token = manager->session().auth_token();
        EXPECT_FALSE(token.empty());
        return open("client");
    }

    // Sends `r` and services the queues until it is answered.
    reply call(client& c, request r) {
        // Counted before sending, so that an answer arriving during send() is still seen as new.
        // With two earlier replies, the answer to this request is replies[2].
        const std::size_t before = c.replies.size();
        c.send(std::move(r));
        EXPECT_TRUE(pump([&] { return c.replies.size() > before; }));
        drain();
        return c.replies.size() > before ? c.replies[before] : reply("", -1, -1);
    }

    // The file-API and REST calls the server received, optionally only
    // those of one method.
    std::vector<logged_request> calls(const std::string& method = std::string()) {
        // Keeps the server's order and drops whatever is not a POST. The result is a copy, so a
        // test has to call this again after sending more requests.
        std::vector<logged_request> out;
        for (const logged_request& r : server.requests())
            if (r.method == "POST" && (method.empty() || field_value(r, "method") == method))
                out.push_back(r);
        return out;
    }

    // Sorted, so a comparison does not depend on the order of sending, and expected lists must be
    // written alphabetically. Repeated names are kept, which makes a field sent twice show up.
    // Uploaded files are not here but in the request's files.
    static names field_names(const logged_request& r) {
        names out;
        for (const auto& f : r.fields)
            out.push_back(f.first);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string local_file(const std::string& name, const std::string& content) {
        const fs::path p = home / name;
        // Binary mode keeps the bytes unchanged. The temporary stream closes at the end of this
        // statement, so the file is complete before its path is handed out.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

    // Replaces the whole parameter map instead of merging into it, so parameters set on the
    // request beforehand are lost.
    static request with(request r, std::map<std::string, std::string> params) {
        r.params = std::move(params);
        return r;
    }
};

// Follows one file through three reads and counts the server calls: one after the download, still
// one after the cache_only read, two after the plain read that revalidates.
TEST_F(server_calls, reads_download_revalidate_and_answer_from_the_cache_alone) {
    client& c = signed_in();
    server.put_file(library, "v1");
    const reply first =
        call(c, with(server_request("read_file", library), {{"auto_create", ""}, {"x", "1"}}));
    ASSERT_EQ(first.status, st::ok);
    EXPECT_EQ(first.type, ty::path);
    EXPECT_EQ(test_fixtures::read_file(first.path), "v1");
    auto reads = calls("quarlo.read_file");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].target, "/api/");
    // The ordinary parameter x is passed on to the server, while auto_create is consumed by the
    // manager and must not appear.
    EXPECT_EQ(field_names(reads[0]), (names{"api_key", "auth_token", "method", "path", "x"}));
    EXPECT_EQ(field_value(reads[0], "auth_token"), token);
    EXPECT_EQ(field_value(reads[0], "path"), library);
    EXPECT_EQ(reads[0].signature, "ok");
    EXPECT_EQ(reads[0].auth, "ok");

    // From the cache alone: no call.
    const reply cached = call(c, with(server_request("read_file", library), {{"cache_only", ""}}));
    EXPECT_EQ(cached.status, st::ok);
    EXPECT_EQ(cached.path, first.path);
    EXPECT_EQ(calls("quarlo.read_file").size(), 1u);

    // Asked again: revalidated, unchanged.
    const reply again = call(c, server_request("read_file", library));
    EXPECT_EQ(again.status, st::ok);
    EXPECT_EQ(test_fixtures::read_file(again.path), "v1");
    reads = calls("quarlo.read_file");
    ASSERT_EQ(reads.size(), 2u);
    // The date sent must be the very string the server keeps for the file, as the two are compared
    // as text.
    EXPECT_EQ(header_value(reads[1], "If-Modified-Since"),
              server.stored_file(library)->last_modified);
}

// Each row gives the same failed status and empty path, so a caller can tell the cases apart only
// by not_found. The events and steps show what else the manager does: a 500 counts as a lost
// connection and schedules a reconnect, a rejected token is just reported, and a missing file
// causes neither.
TEST_F(server_calls, failed_reads_tell_a_missing_file_from_a_failure) {
    client& c = signed_in();
    struct row {
        const char* name;
        const char* file;
        int http; // a switch's answer; 0 = the server's own
        bool bad_token;
        bool not_found;
        names events;
        names steps;
    } rows[] = {
        {"missing", "missing.hcl", 0, false, true, {}, {}},
        {"server error",
         "broken.hcl",
         500,
         false,
         false,
         {"connection_lost"},
         {"schedule_reconnect"}},
        {"token rejected", "library.hcl", 0, true, false, {"token_expired"}, {}},
    };
    // The token row reads this file. It has to exist, or the row could fail because the file is
    // missing and not because of the token.
    server.put_file(library, "v1");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both lists accumulate, so what sign-in or the previous row left behind must go before
        // the exact comparison below.
        events.clear();
        manager->steps.clear();
        const std::string p = std::string("/user/private/jane/") + r.file;
        if (r.http) {
            rule sw;
            sw.path = "/api/";
            // Limits the 500 to this row's file, so the token row, which reads another path, still
            // gets the server's own answer.
            sw.call_path = p;
            sw.status = r.http;
            server.add_rule(sw);
        }
        // Set on each pass, so that a row does not depend on the token its predecessor used.
        manager->session().set_auth_token(r.bad_token ? "nonsense" : token);
        const reply got = call(c, server_request("read_file", p));
        EXPECT_EQ(got.type, ty::path);
        EXPECT_EQ(got.status, st::failed);
        EXPECT_EQ(got.path, "");
        EXPECT_EQ(got.not_found, r.not_found);
        EXPECT_EQ(events, r.events);
        EXPECT_EQ(manager->steps, r.steps);
    }
}

TEST_F(server_calls, the_anonymous_accounts_never_written_file_is_not_found_online) {
    // An empty name starts the manager without a sign-in; the account's folder is then named by
    // user_key().
    start("", true);
    client& c = open("client");
    for (const std::string& p : {"/user/private/" + manager->user_key() + "/library.hcl",
                                 "/user/public/" + manager->user_key() + "/info.hcl"}) {
        SCOPED_TRACE(p);
        const reply got = call(c, server_request("read_file", p));
        EXPECT_EQ(got.status, st::failed);
        EXPECT_TRUE(got.not_found);
    }
    // One call per path shows that the answers came from asking the server and not from a local
    // shortcut.
    EXPECT_EQ(calls("quarlo.read_file").size(), 2u);
}

// A server that fails (or cannot be reached) leaves the anonymous account's
// own files unread otherwise, and a book's history would never be saved.
TEST_F(server_calls, the_anonymous_accounts_own_file_is_not_found_when_the_server_fails) {
    start("", true);
    client& c = open("client");
    const std::string p = "/user/private/" + manager->user_key() + "/history.hcl";
    rule sw;
    sw.path = "/api/";
    sw.call_path = p;
    sw.status = 500;
    server.add_rule(sw);
    const reply got = call(c, server_request("read_file", p));
    EXPECT_EQ(got.status, st::failed);
    // The opposite of the signed-in case: a 500 on Jane's broken.hcl leaves not_found false, but
    // here the same answer must count as a file that does not exist yet.
    EXPECT_TRUE(got.not_found);
}

// A write to an uncached path takes three steps: the manager asks the server for the file, stores
// the new text in the local copy, and queues an upload of it.
TEST_F(server_calls, a_write_of_a_new_file_creates_its_copy_and_queues_its_upload) {
    client& c = signed_in();
    // Set before the write, so that the queued upload can still be inspected below instead of
    // being worked off by call().
    manager->queue_held = true;
    const std::string p = "/user/public/jane/info.hcl";
    const reply got = call(c, with(server_request("write_file", p), {{"local_text", "<info/>"}}));
    ASSERT_EQ(got.status, st::ok);
    EXPECT_EQ(test_fixtures::read_file(got.path), "<info/>");
    const auto reads = calls("quarlo.read_file");
    ASSERT_EQ(reads.size(), 1u);
    // The text to be written must not travel with this read; it belongs to the local copy and the
    // later upload.
    EXPECT_EQ(field_names(reads[0]), (names{"api_key", "auth_token", "method", "path"}));
    const auto rows = upload_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], p);
    ASSERT_EQ(manager->internal.size(), 1u);
    // The queued request already carries the token of the session that made the write.
    EXPECT_EQ(manager->internal[0].params.at("auth_token"), token);
}

TEST_F(server_calls, the_read_behind_a_request_keeps_the_managers_own_parameters_at_home) {
    client& c = signed_in();
    manager->queue_held = true;
    const std::string picture = local_file("cover.png", "picture bytes");
    struct row {
        const char* name;
        const char* tag;
        std::map<std::string, std::string> params;
    } rows[] = {
        {"write of a local file", "write_file", {{"local_file", picture}, {"no_close", ""}}},
        {"write of a text", "write_file", {{"local_text", "<info/>"}, {"debug", "label"}}},
        {"read", "read_file", {{"cache_only", ""}, {"no_close", ""}, {"auto_create", ""}}},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each pass expects exactly one read, so the log must start empty.
        server.reset();
        // A file never cached: the cache asks the server for it.
        const std::string p = "/user/public/jane/file" + std::to_string(++n) + ".png";
        // The cache_only row also makes a call, because nothing is cached under its fresh name. It
        // succeeds although no such file was put on the server, having auto_create among its
        // parameters.
        const reply got = call(c, with(server_request(r.tag, p), r.params));
        EXPECT_EQ(got.status, st::ok);
        const auto reads = calls("quarlo.read_file");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(field_names(reads[0]), (names{"api_key", "auth_token", "method", "path"}));
        // Checking names is not enough: a local path could still leak inside a permitted field's
        // value. The picture lies under home, so its path would be caught here.
        for (const auto& [name, value] : reads[0].fields)
            EXPECT_EQ(value.find(home.string()), std::string::npos) << name;
    }
}

// The three steps build on each other and must stay in order: the upload creates the source of the
// copy, and the copy creates the file that is removed.
TEST_F(server_calls, upload_copy_and_remove_send_their_fields) {
    client& c = signed_in();
    const std::string snapshot = local_file("library_1a2b.hcl", "uploaded");
    reply got = call(c, with(server_request("upload", library),
                             {{"file", snapshot}, {"auto_create", ""}, {"note", "n"}}));
    EXPECT_EQ(got.status, st::ok);
    auto sent = calls("quarlo.write_file");
    ASSERT_EQ(sent.size(), 1u);
    // The note goes through as a field, auto_create stays behind, and the local file's path is
    // replaced by its content, sent as a file part. The server stores it under the request's path,
    // whatever the snapshot is called.
    EXPECT_EQ(field_names(sent[0]), (names{"api_key", "auth_token", "method", "note", "path"}));
    EXPECT_EQ(sent[0].files,
              (std::vector<std::pair<std::string, std::string>>{{"file", "uploaded"}}));
    EXPECT_EQ(sent[0].signature, "ok");
    EXPECT_EQ(server.stored_file(library)->content, "uploaded");

    const std::string copy_to = "/user/public/jane/library.hcl";
    got = call(c,
               with(request("copier", "copy_file", nullptr), {{"src", library}, {"dst", copy_to}}));
    EXPECT_EQ(got.status, st::ok);
    EXPECT_EQ(got.user_id, "copier");
    sent = calls("quarlo.copy_file");
    ASSERT_EQ(sent.size(), 1u);
    // A copy names its two ends as src and dst and has no path field, unlike the other two calls.
    EXPECT_EQ(field_names(sent[0]), (names{"api_key", "auth_token", "dst", "method", "src"}));
    EXPECT_EQ(server.stored_file(copy_to)->content, "uploaded");

    got = call(c, server_request("remove_file", copy_to));
    EXPECT_EQ(got.status, st::ok);
    sent = calls("quarlo.remove_file");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field_names(sent[0]), (names{"api_key", "auth_token", "method", "path"}));
    EXPECT_EQ(field_value(sent[0], "path"), copy_to);
    EXPECT_FALSE(server.stored_file(copy_to));
}

// Rows share the server's state, so their order matters. The first remove deletes what the upload
// and copy rows stored under own, and the next row finds it gone and must still succeed.
TEST_F(server_calls, outcomes_of_upload_copy_and_remove) {
    client& c = signed_in();
    const std::string snapshot = local_file("snap.hcl", "s");
    const std::string own = "/user/private/jane/notes.hcl";
    const std::string others = "/user/private/bob/notes.hcl";
    struct row {
        const char* name;
        const char* tag;
        std::string path;
        int http;         // a switch's answer on the call; 0 = the server's own
        const char* body; // the switch's body
        bool bad_token;
        // The same cause gives different statuses by operation, so a row cannot be derived from
        // its neighbour. Bob's folder yields refused for upload and remove but not_authorized for
        // copy; a 500 yields failed for upload and remove but refused for copy.
        std::int32_t status;
    } rows[] = {
        {"upload", "upload", own, 0, "", false, st::ok},
        {"upload refused", "upload", others, 0, "", false, st::refused},
        {"upload, token rejected", "upload", own, 0, "", true, st::not_authorized},
        {"upload, server error", "upload", own, 500, "", false, st::failed},
        {"upload, no reply document", "upload", own, 200, "<html>busy</html>", false, st::failed},
        {"copy", "copy_file", own, 0, "", false, st::ok},
        {"copy refused", "copy_file", others, 0, "", false, st::not_authorized},
        {"copy, token rejected", "copy_file", own, 0, "", true, st::not_authorized},
        {"copy, server error", "copy_file", own, 500, "", false, st::refused},
        {"remove", "remove_file", own, 0, "", false, st::ok},
        {"remove, already gone", "remove_file", own, 0, "", false, st::ok},
        {"remove refused", "remove_file", others, 0, "", false, st::refused},
        {"remove, token rejected", "remove_file", own, 0, "", true, st::not_authorized},
        {"remove, server error", "remove_file", own, 500, "", false, st::failed},
    };
    // The source of the copy rows; without it they could fail for a reason the table does not
    // mean.
    server.put_file(library, "source");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string tag = r.tag;
        const std::string method = tag == "upload"      ? "quarlo.write_file"
                                   : tag == "copy_file" ? "quarlo.copy_file"
                                                        : "quarlo.remove_file";
        if (r.http) {
            rule sw;
            sw.path = "/api/";
            sw.call_method = method;
            sw.status = r.http;
            sw.body = r.body;
            // Used up by this row's call, so a later row with the same method is not answered by
            // it. The upload row with a 200 and an HTML body follows directly on the one with a
            // 500.
            sw.times = 1;
            server.add_rule(sw);
        }
        manager->session().set_auth_token(r.bad_token ? "nonsense" : token);
        request q = tag == "copy_file"
                        ? with(request("u", tag, nullptr), {{"src", library}, {"dst", r.path}})
                    : tag == "upload" ? with(server_request(tag, r.path), {{"file", snapshot}})
                                      : server_request(tag, r.path);
        const reply got = call(c, q);
        // Success or failure, these operations answer without a path or data.
        EXPECT_EQ(got.type, ty::nothing);
        EXPECT_EQ(got.status, r.status);
    }
}

TEST_F(server_calls, a_remove_answers_when_the_server_has_and_holds_back_reads_until_then) {
    client& c = signed_in();
    server.put_file(library, "soon gone");
    rule slow;
    slow.path = "/api/";
    slow.call_method = "quarlo.remove_file";
    // The delay gives the read ample time to overtake the remove if the manager did not hold it
    // back; it would then find the file and succeed.
    slow.stall_ms = 300;
    server.add_rule(slow);
    // Sent directly, because call() would wait for the remove's answer before the read could be
    // queued.
    c.send(server_request("remove_file", library, "remove"));
    c.send(server_request("read_file", library, "read"));
    // An ASSERT, since the lines below index both replies.
    ASSERT_TRUE(pump([&] { return c.replies.size() == 2; }));
    EXPECT_EQ(c.replies[0].user_id, "remove");
    EXPECT_EQ(c.replies[0].status, st::ok);
    // The read went out only after the server had removed the file.
    EXPECT_EQ(c.replies[1].user_id, "read");
    EXPECT_EQ(c.replies[1].status, st::failed);
    EXPECT_TRUE(c.replies[1].not_found);
    EXPECT_FALSE(server.stored_file(library));
}

// A local file is sent only if it was added with add_file_param(). A value that merely begins with
// "file:" stays text, so the content of secret.txt must not reach the server.
TEST_F(server_calls, netapi_sends_only_marked_files_and_reports_failures) {
    client& c = signed_in();
    const std::string attachment = local_file("attachment.txt", "attached bytes");
    const std::string secret = local_file("secret.txt", "never sent");
    request marked("api", "netapi", nullptr);
    marked.params["method"] = "quarlo.comment";
    marked.params["note"] = "file:" + secret;
    marked.add_file_param("attachment", attachment);
    reply got = call(c, marked);
    EXPECT_EQ(got.type, ty::data);
    EXPECT_EQ(got.status, st::ok);
    ASSERT_TRUE(got.data);
    // The reply is ok although the document reports -1: the status covers the exchange with the
    // server, and reading the document's own result is left to the caller.
    EXPECT_NE(got.data->str().find("<status>-1</status>"), std::string::npos);
    auto sent = calls("quarlo.comment");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/services/api/rest/xml/");
    EXPECT_EQ(sent[0].files,
              (std::vector<std::pair<std::string, std::string>>{{"attachment", "attached bytes"}}));
    EXPECT_EQ(field_value(sent[0], "note"), "file:" + secret);
    // The request set no token; the manager added it.
    EXPECT_EQ(field_value(sent[0], "auth_token"), token);
    EXPECT_EQ(sent[0].signature, "ok");

    // Text that looks like a file is text.
    request typed("api", "netapi", nullptr);
    typed.params["method"] = "quarlo.search";
    typed.params["q"] = "file:" + secret;
    got = call(c, typed);
    EXPECT_EQ(got.status, st::ok);
    sent = calls("quarlo.search");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].files.empty());
    EXPECT_EQ(field_value(sent[0], "q"), "file:" + secret);
    // Searches the raw body as well, in case the content was sent in some form the parsed fields
    // and files do not show.
    EXPECT_EQ(sent[0].body.find("never sent"), std::string::npos);

    struct row {
        const char* name;
        int http;
        std::int32_t status;
        names events;
        names steps;
    } rows[] = {
        {"token rejected", 401, st::not_authorized, {"token_expired"}, {}},
        {"server error", 500, st::failed, {"connection_lost"}, {"schedule_reconnect"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        events.clear();
        manager->steps.clear();
        rule sw;
        sw.path = "/services/api/rest/xml/";
        sw.status = r.http;
        // Both rows match on the same path, so the 401 has to be spent before the 500 row runs.
        sw.times = 1;
        server.add_rule(sw);
        got = call(c, typed);
        EXPECT_EQ(got.type, ty::data);
        EXPECT_EQ(got.status, r.status);
        // A failed call still carries the sender's id, so it can be matched to its request.
        EXPECT_EQ(got.user_id, "api");
        EXPECT_EQ(events, r.events);
        EXPECT_EQ(manager->steps, r.steps);
    }
}

} // namespace
