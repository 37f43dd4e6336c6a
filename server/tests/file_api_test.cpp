/*
 * Runs a server with a known key pair and drives it over HTTP, checking token methods, file
 * rights, revalidation and the lists that the server builds from stored files. The fixture adds
 * two users and a token before each test. Requests go through post for form fields and upload for
 * multipart files, and both return an outcome holding the HTTP status, the body and the
 * Last-Modified date. Tests also reach into the server directly to seed files, make tokens and
 * inspect stored content, so a reply can be compared with what was really kept.
 */
#include "core/itemtree/item_file.h"
#include "core/net/settings.h"
#include "server/http_text.h"
#include "server/testing/patient_client.h"
#include "server/testing/reply_child.h"
#include "server/testing/server_process.h"
#include "server/testing/signed_headers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace quarlo_server;
using namespace quarlo_server::testing;

namespace {

// The same pair goes into the server's settings and into the signature of every request made here,
// so the two sides have to stay in step.
const char* const key = "K-key";
const char* const secret = "s3cret";
// The token methods are called at rest and the file methods at api. A file method sent to rest is
// refused even with a good token, as the token test checks.
const char* const rest = "/services/api/rest/xml/";
const char* const api = "/api/";

// What a test sees of one reply. A request that got no response at all gives the default values:
// http 0, an empty body and so status 99.
struct outcome {
    int http = 0;
    std::string body;
    std::string last_modified;

    // The "status" of a reply document; 99 when the body is none.
    int status() const {
        // The opening tag is 8 characters long, which gives both the start and the length of the
        // number. For "<status>-1</status>" open is 0 and close is 10, so substr(8, 2) yields
        // "-1". Text between the tags that is no number makes stoi throw, which fails the test.
        const auto open = body.find("<status>");
        const auto close = body.find("</status>");
        if (open == std::string::npos || close == std::string::npos)
            return 99;
        return std::stoi(body.substr(open + 8, close - open - 8));
    }
    std::string child(const std::string& name) const { return reply_child(body, name); }
};

// The file API and the token methods, called as the client calls them.
struct store_server : ::testing::Test {
    // Googletest builds a new fixture object for each test, so each has its own server_process,
    // already set up with the key pair by the time SetUp runs.
    server_process server{[] {
        server_settings s;
        s.key = key;
        s.secret = secret;
        return s;
    }()};

    // The users come before the token, which is made for one of them. Bob has an account but no
    // token here; tests that act as him make their own.
    void SetUp() override {
        server.add_user("jane", "pw-jane");
        server.add_user("bob", "pw-bob");
        jane = server.new_token("jane");
    }

    // Signature headers as the transfer engine adds them.
    static httplib::Headers signed_headers(const std::string& body) {
        // The full qualification is needed: inside the class the plain name finds this
        // one-argument member, which hides the free function of the same name.
        return quarlo_server::testing::signed_headers(key, secret, body);
    }

    // Sends a signed form request. A non-empty `since` turns it into a conditional one, normally
    // with the Last-Modified of an earlier outcome.
    outcome post(const char* where, const httplib::Params& fields,
                 const std::string& since = std::string()) {
        // The fields are encoded once, and that same string is both signed and sent, so the
        // signature covers the exact bytes of the body. Params is a multimap ordered by name, so
        // the order of the fields in a test's braces has no effect on it.
        const std::string body = httplib::detail::params_to_query_str(fields);
        httplib::Headers headers = signed_headers(body);
        if (!since.empty())
            headers.emplace("If-Modified-Since", since);
        httplib::Client c = patient_client(server.port());
        auto res = c.Post(where, headers, body, "application/x-www-form-urlencoded");
        if (!res)
            return {};
        return {res->status, res->body, res->get_header_value("Last-Modified")};
    }

    // A multipart upload with the file part "file" named `file_name`.
    outcome upload(const std::string& path, const std::string& token, const std::string& content,
                   const std::string& file_name = "snapshot.hcl") {
        // Here the signature is made over an empty string, not over the content: the multipart
        // body is put together only inside Post, after the headers are made.
        httplib::MultipartFormDataItems items = {{"method", "quarlo.write_file", "", ""},
                                                 {"path", path, "", ""},
                                                 {"file", content, file_name, ""}};
        // An empty token leaves the field out altogether, so the "without token" cases test a
        // missing token and not an empty one. with_token keeps to the same rule.
        if (!token.empty())
            items.push_back({"auth_token", token, "", ""});
        httplib::Client c = patient_client(server.port());
        auto res = c.Post(api, signed_headers(std::string()), items);
        if (!res)
            return {};
        return {res->status, res->body, res->get_header_value("Last-Modified")};
    }

    // Takes the fields by value, so the table rows and literals passed in stay as they are.
    httplib::Params with_token(httplib::Params p, const std::string& token) {
        if (!token.empty())
            p.emplace("auth_token", token);
        return p;
    }

    // A valid token for jane, made anew in SetUp.
    std::string jane;
};

TEST_F(store_server, token_methods_hand_out_check_renew_and_delete_tokens) {
    const outcome got = post(rest, {{"method", "quarlo.gettoken"},
                                    {"username", "jane"},
                                    {"password", "pw-jane"},
                                    {"api_key", key}});
    ASSERT_EQ(got.status(), 0) << got.body;
    const std::string token = got.child("token");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(got.child("expires_min"), "60");

    EXPECT_EQ(post(rest, {{"method", "quarlo.isvalid_token"}, {"auth_token", token}}).child("name"),
              "jane");
    // Renewing hands out a second token beside the first. The old one is still there afterwards:
    // deleting it below succeeds, while deleting it once more is refused.
    const outcome renewed = post(rest, {{"auth_token", token}, {"method", "quarlo.new_token"}});
    EXPECT_EQ(renewed.status(), 0);
    EXPECT_NE(renewed.child("token"), token);
    EXPECT_EQ(
        post(rest, {{"method", "quarlo.isvalid_token"}, {"auth_token", renewed.child("token")}})
            .child("name"),
        "jane");
    EXPECT_EQ(post(rest, {{"method", "quarlo.deltoken"}, {"auth_token", token}}).status(), 0);

    // The rows rely on the deletion just above, since two of them use the token as one that no
    // longer exists. The last row carries a valid token, so there it is the method that is
    // refused.
    struct row {
        const char* name;
        httplib::Params fields;
    } refused[] = {
        {"wrong password",
         {{"method", "quarlo.gettoken"}, {"username", "jane"}, {"password", "pw-bob"}}},
        {"unknown user", {{"method", "quarlo.gettoken"}, {"username", "carl"}, {"password", "x"}}},
        {"deleted token", {{"method", "quarlo.isvalid_token"}, {"auth_token", token}}},
        {"expired token",
         {{"method", "quarlo.isvalid_token"}, {"auth_token", server.new_token("jane", -1)}}},
        {"renewing a bad token", {{"method", "quarlo.new_token"}, {"auth_token", "nonsense"}}},
        {"deleting twice", {{"method", "quarlo.deltoken"}, {"auth_token", token}}},
        {"another method", {{"method", "quarlo.read_file"}, {"auth_token", jane}}},
    };
    // At this address a refusal is told in the document, as status -1 under HTTP 200. The file API
    // differs: there a bad token gives a bare 401.
    for (const row& r : refused) {
        SCOPED_TRACE(r.name);
        const outcome o = post(rest, r.fields);
        EXPECT_EQ(o.http, 200);
        EXPECT_EQ(o.status(), -1) << o.body;
    }
}

// SetUp adds only jane and bob, so a token for the anonymous account shows that the server made
// that account by itself.
TEST_F(store_server, the_anonymous_account_of_the_settings_exists_from_the_start) {
    const tb::ft::anonymous_account anonymous = tb::ft::load_anonymous_account();
    EXPECT_EQ(post(rest, {{"method", "quarlo.gettoken"},
                          {"username", anonymous.key},
                          {"password", anonymous.password}})
                  .status(),
              0);
}

TEST_F(store_server, rights_of_each_call_by_area_and_token) {
    const std::string own = "/user/private/jane/library.hcl";
    const std::string other = "/user/private/bob/library.hcl";
    const std::string others_public = "/user/public/bob/info.hcl";
    const std::string shared = "/doc/all/doc_list.hcl";
    // Resolves to bob's private file, which is seeded below. The 404 and -1 expected for it are
    // therefore refusals, not the result of a missing file.
    const std::string climbing = "/user/private/jane/../bob/library.hcl";
    const std::string expired = server.new_token("jane", -1);
    // `copy` copies the shared list to the row's path, `copy_from` the row's
    // path to the caller's own file.
    enum op { read, write, copy, copy_from, remove };
    // The rows run in order against one server and build on each other. The reads come first
    // because they expect the seeded content, "write own" and "copy to own" then replace jane's
    // file, and "remove own" deletes it, which the row after it needs. A new row that changes a
    // file has to fit into this sequence.
    struct row {
        const char* name;
        op call;
        std::string path;
        std::string token;
        int http;   // of every call
        int status; // of a reply document; 99 for a read's bytes or a bare error
    } rows[] = {
        {"read own", read, own, jane, 200, 99},
        {"read other's private", read, other, jane, 404, 99},
        {"read other's public", read, others_public, jane, 200, 99},
        {"read shared", read, shared, jane, 200, 99},
        {"read shared without token", read, shared, "", 200, 99},
        {"read own without token", read, own, "", 404, 99},
        {"read with a bad token", read, shared, "nonsense", 401, 99},
        {"read with an expired token", read, own, expired, 401, 99},
        {"read by a climbing path", read, climbing, jane, 404, 99},
        {"write own", write, own, jane, 200, 0},
        {"write other's", write, other, jane, 200, -1},
        {"write other's public", write, others_public, jane, 200, -1},
        {"write shared", write, shared, jane, 200, -1},
        {"write without token", write, own, "", 200, -1},
        {"write with a bad token", write, own, "nonsense", 401, 99},
        {"write by a climbing path", write, climbing, jane, 200, -1},
        {"write feedback", write, "/user/feedback/note.txt", jane, 200, 0},
        {"write feedback without token", write, "/user/feedback/note.txt", "", 200, -1},
        {"copy to own", copy, own, jane, 200, 0},
        {"copy to other's", copy, other, jane, 200, -1},
        {"copy to shared", copy, shared, jane, 200, -1},
        {"copy without token", copy, own, "", 200, -1},
        {"copy with a bad token", copy, own, "nonsense", 401, 99},
        {"copy from other's private", copy_from, other, jane, 200, -1},
        {"remove own", remove, own, jane, 200, 0},
        {"remove own, already gone", remove, own, jane, 200, 0},
        {"remove other's", remove, other, jane, 200, -1},
        {"remove shared", remove, shared, jane, 200, -1},
        {"remove without token", remove, own, "", 200, -1},
        {"remove with a bad token", remove, own, "nonsense", 401, 99},
    };
    // Seeding goes straight to the store, past the rights that the table tests; jane could not
    // write three of these four files through the API.
    for (const std::string& p : {own, other, others_public, shared})
        server.put_file(p, "content of " + p);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        outcome o;
        switch (r.call) {
        case read:
            o = post(api, with_token({{"method", "quarlo.read_file"}, {"path", r.path}}, r.token));
            // A refused read is a 404, the same answer as for a file that does not exist, so only
            // successful reads have content to compare.
            if (o.http == 200) {
                EXPECT_EQ(o.body, "content of " + r.path);
            }
            break;
        case write:
            o = upload(r.path, r.token, "new");
            break;
        // The source is the shared list, readable even without a token, so the outcome depends on
        // the token and the destination alone.
        case copy:
            o = post(api,
                     with_token({{"dst", r.path}, {"method", "quarlo.copy_file"}, {"src", shared}},
                                r.token));
            break;
        // The destination is jane's own file, which she may write, so a refusal here comes from
        // the source.
        case copy_from:
            o = post(api,
                     with_token({{"dst", own}, {"method", "quarlo.copy_file"}, {"src", r.path}},
                                r.token));
            break;
        case remove:
            o = post(api,
                     with_token({{"method", "quarlo.remove_file"}, {"path", r.path}}, r.token));
            break;
        }
        EXPECT_EQ(o.http, r.http) << o.body;
        // 99 marks replies whose document status is not looked at: the raw bytes of a read, or an
        // error told by the HTTP status alone.
        if (r.status != 99) {
            EXPECT_EQ(o.status(), r.status) << o.body;
        }
    }
    // What was refused left the files as they were.
    EXPECT_EQ(server.stored_file(other)->content, "content of " + other);
    EXPECT_EQ(server.stored_file(shared)->content, "content of " + shared);
    // Also shows that the refused writes and copies that ran after the removal, or aimed
    // elsewhere, did not bring jane's file back.
    EXPECT_FALSE(server.stored_file(own));
}

TEST_F(store_server, reads_revalidate_and_each_applied_upload_gets_a_new_last_modified) {
    const std::string path = "/user/private/jane/library.hcl";
    const httplib::Params read = {
        {"auth_token", jane}, {"method", "quarlo.read_file"}, {"path", path}};
    EXPECT_EQ(post(api, read).http, 404);

    const outcome first = upload(path, jane, "one", "library_1.hcl");
    ASSERT_EQ(first.status(), 0) << first.body;
    const outcome got = post(api, read);
    EXPECT_EQ(got.body, "one");
    EXPECT_EQ(got.last_modified, first.last_modified);
    // Sending back the very date the read returned means "unchanged", so the answer is a 304
    // without a body.
    const outcome same = post(api, read, got.last_modified);
    EXPECT_EQ(same.http, 304);
    EXPECT_EQ(same.body, "");

    // HTTP dates count whole seconds and both uploads can fall within the same one, so the clock
    // alone would not tell them apart. Were the dates equal, the conditional read below would get
    // a 304 and the reader would keep "one".
    const outcome second = upload(path, jane, "two", "library_2.hcl");
    EXPECT_NE(second.last_modified, first.last_modified);
    EXPECT_EQ(post(api, read, got.last_modified).body, "two");

    // The last upload sent again (its answer was lost) is acknowledged with
    // the Last-Modified it got, and not applied once more.
    const outcome repeated = upload(path, jane, "two", "library_2.hcl");
    EXPECT_EQ(repeated.status(), 0);
    EXPECT_EQ(repeated.last_modified, second.last_modified);
    EXPECT_EQ(server.stored_file(path)->content, "two");
    EXPECT_EQ(server.stored_file(path)->last_modified, second.last_modified);
}

TEST_F(store_server, a_file_seeded_as_an_old_version_keeps_its_date_until_written) {
    const std::string path = "/user/private/jane/notes.hcl";
    const std::time_t day_ago = std::time(nullptr) - 24 * 3600;
    // put_file returns the Last-Modified text it gave the file, here made from the time passed in.
    const std::string dated = server.put_file(path, "old", day_ago);
    EXPECT_EQ(dated, quarlo_server::http_date(day_ago));
    const outcome got =
        post(api, {{"auth_token", jane}, {"method", "quarlo.read_file"}, {"path", path}});
    EXPECT_EQ(got.body, "old");
    EXPECT_EQ(got.last_modified, dated);
    const outcome written = upload(path, jane, "new", "notes_1.hcl");
    ASSERT_EQ(written.status(), 0) << written.body;
    // Adding the day back gives the time the test began, less a minute of tolerance. With day_ago
    // at 1000000 the limit is 1086340, so a date merely moved one second past the old one,
    // 1000001, would fail. A date that cannot be parsed counts as 0 and fails too.
    EXPECT_GE(quarlo_server::parse_http_date(written.last_modified).value_or(0),
              day_ago + 24 * 3600 - 60);
}

TEST_F(store_server, a_switch_on_one_file_api_method_leaves_the_others_alone) {
    const std::string path = "/user/private/jane/library.hcl";
    server.put_file(path, "kept");
    // The rule narrows by address, method and path pattern together. The second upload differs
    // from it only in the path and the read only in the method, so each shows one condition at
    // work. The read also proves that the failed upload was not stored.
    rule r;
    r.path = api;
    r.call_method = "quarlo.write_file";
    r.call_path = "/user/private/jane/*";
    r.status = 500;
    server.add_rule(r);
    EXPECT_EQ(upload(path, jane, "lost").http, 500);
    EXPECT_EQ(upload("/user/public/jane/info.hcl", jane, "kept too").status(), 0);
    EXPECT_EQ(
        post(api, {{"auth_token", jane}, {"method", "quarlo.read_file"}, {"path", path}}).body,
        "kept");
}

} // namespace

TEST_F(store_server, an_upload_of_the_same_name_with_new_content_is_stored) {
    const std::string own = "/user/private/jane/notes.hcl";
    const outcome first = upload(own, jane, "first", "notes.hcl");
    ASSERT_EQ(first.status(), 0) << first.body;
    // The same upload again (its answer was lost) is not applied twice.
    const outcome again = upload(own, jane, "first", "notes.hcl");
    EXPECT_EQ(again.status(), 0);
    EXPECT_EQ(again.last_modified, first.last_modified);
    // The name alone does not mark a repeat: "notes.hcl" comes a third time, but with other
    // content, so it has to be applied.
    const outcome changed = upload(own, jane, "second", "notes.hcl");
    EXPECT_EQ(changed.status(), 0) << changed.body;
    EXPECT_EQ(server.stored_file(own)->content, "second");
}

TEST_F(store_server, feedback_is_replaced_or_removed_by_its_author_only) {
    const std::string note = "/user/feedback/jane-note.txt";
    const std::string bob = server.new_token("bob");
    // The first upload makes jane the author. Bob then tries all three ways of changing the file:
    // writing, removing and copying over it.
    ASSERT_EQ(upload(note, jane, "by jane").status(), 0);
    EXPECT_EQ(upload(note, bob, "by bob").status(), -1);
    EXPECT_EQ(
        post(api, with_token({{"method", "quarlo.remove_file"}, {"path", note}}, bob)).status(),
        -1);
    // The source is a list that a new server already has and that anyone may read, so the refusal
    // is about the destination.
    EXPECT_EQ(post(api, with_token({{"dst", note},
                                    {"method", "quarlo.copy_file"},
                                    {"src", "/doc/all/doc_list.hcl"}},
                                   bob))
                  .status(),
              -1);
    EXPECT_EQ(server.stored_file(note)->content, "by jane");
    EXPECT_EQ(upload(note, jane, "jane again").status(), 0);
    EXPECT_EQ(
        post(api, with_token({{"method", "quarlo.remove_file"}, {"path", note}}, jane)).status(),
        0);
    EXPECT_FALSE(server.stored_file(note));
}

// The home page's link to every forum reads the document list: before the
// first message a new server has one with nothing in it, not a missing file
// that the reader shows as a server error.
TEST_F(store_server, a_new_server_lists_no_forum) {
    const outcome got = post(
        api,
        {{"auth_token", jane}, {"method", "quarlo.read_file"}, {"path", "/doc/all/doc_list.hcl"}});
    ASSERT_EQ(got.http, 200) << got.body;
    hicl::collection list;
    std::istringstream in(got.body);
    // Parsing is asserted before the emptiness check, because a list that could not be read might
    // be empty as well.
    ASSERT_TRUE(hicl::read(list, in)) << got.body;
    EXPECT_TRUE(list.empty());
}

TEST_F(store_server, forum_lists_are_rebuilt_at_every_change_of_a_forum_folder) {
    const std::string d1 = "/doc/" + std::string(32, '1');
    const std::string d2 = "/doc/" + std::string(32, '2');
    const std::string bob = server.new_token("bob");
    // Seeded messages with fixed times (1 May 2026, 10:00 and 10:05 UTC).
    server.put_file(d1 + "/public/forum/jane/m1", "one", 1777629600);
    server.put_file(d2 + "/public/forum/bob/m2", "two", 1777629900);
    std::string index = server.stored_file(d1 + "/public/forum_messages.hcl")->content;
    // The searches include the surrounding angle brackets, so they match a whole element text and
    // not a part of a longer one.
    EXPECT_NE(index.find(">jane<"), std::string::npos) << index;
    EXPECT_NE(index.find(">m1<"), std::string::npos);
    EXPECT_NE(index.find(">2026-05-01T10:00:00<"), std::string::npos);
    std::string list = server.stored_file("/doc/all/doc_list.hcl")->content;
    // The second document's message is the later one by 300 seconds, hence 10:05 in the list over
    // all documents.
    EXPECT_NE(list.find(">" + std::string(32, '2') + "<"), std::string::npos) << list;
    EXPECT_NE(list.find(">2026-05-01T10:05:00<"), std::string::npos);
    // Kept as a copy, to compare with the date after the next change.
    const std::string listed_at = server.stored_file("/doc/all/doc_list.hcl")->last_modified;

    // A write, a copy and a removal of the file API each rebuild both.
    ASSERT_EQ(upload(d1 + "/public/forum/bob/m3", bob, "three").status(), 0);
    index = server.stored_file(d1 + "/public/forum_messages.hcl")->content;
    EXPECT_NE(index.find(">bob<"), std::string::npos);
    EXPECT_NE(index.find(">m3<"), std::string::npos);
    EXPECT_NE(server.stored_file("/doc/all/doc_list.hcl")->last_modified, listed_at);
    // The copy crosses from one document to the other, and it is the index of the destination that
    // has to gain the message.
    ASSERT_EQ(post(api, with_token({{"method", "quarlo.copy_file"},
                                    {"src", d1 + "/public/forum/bob/m3"},
                                    {"dst", d2 + "/public/forum/bob/m4"}},
                                   bob))
                  .status(),
              0);
    EXPECT_NE(server.stored_file(d2 + "/public/forum_messages.hcl")->content.find(">m4<"),
              std::string::npos);
    ASSERT_EQ(post(api, with_token({{"method", "quarlo.remove_file"},
                                    {"path", d1 + "/public/forum/jane/m1"}},
                                   jane))
                  .status(),
              0);
    index = server.stored_file(d1 + "/public/forum_messages.hcl")->content;
    // That was jane's only message in this document, so her name goes from the index along with
    // it.
    EXPECT_EQ(index.find(">m1<"), std::string::npos);
    EXPECT_EQ(index.find(">jane<"), std::string::npos);

    // The lists are the server's: no caller writes them.
    EXPECT_EQ(upload(d1 + "/public/forum_messages.hcl", bob, "mine").status(), -1);
    EXPECT_EQ(upload("/doc/all/doc_list.hcl", bob, "mine").status(), -1);
}

TEST_F(store_server, a_books_user_list_follows_the_items_and_likes_of_its_users) {
    const std::string d = "/doc/" + std::string(32, '3');
    const std::string users = d + "/public/users.hcl";
    const std::string bob = server.new_token("bob");
    // Jane's public record is stored before the files that put her on the list, so the rebuilds
    // these cause can take her display name from it.
    auto info = std::make_shared<hicl::item>("user_info", "jane");
    info->values["name"] = hicl::item::value("Jane J");
    std::ostringstream record;
    ASSERT_TRUE(hicl::write({info}, record));
    server.put_file("/user/public/jane/info.hcl", record.str());
    // Seeded with fixed times (1 May 2026, 10:00 and 10:05 UTC).
    server.put_file(d + "/public/users/jane/items.hcl", "<collection/>", 1777629600);
    server.put_file(d + "/public/users/bob/likes.hcl", "<collection/>", 1777629900);
    std::string list = server.stored_file(users)->content;
    EXPECT_NE(list.find(">jane<"), std::string::npos) << list;
    EXPECT_NE(list.find(">bob<"), std::string::npos);
    EXPECT_NE(list.find(">2026-05-01T10:00:00<"), std::string::npos);
    EXPECT_NE(list.find(">2026-05-01T10:05:00<"), std::string::npos);
    EXPECT_NE(list.find("Jane J"), std::string::npos);
    // Other files of the users' folders are no part of it.
    server.put_file(d + "/public/users/carl/edition/default/x.png", "png");
    EXPECT_EQ(server.stored_file(users)->content.find(">carl<"), std::string::npos);

    // A write and a removal of the file API each rebuild it.
    const std::string listed_at = server.stored_file(users)->last_modified;
    ASSERT_EQ(upload(d + "/public/users/bob/items.hcl", bob, "<collection/>").status(), 0);
    EXPECT_NE(server.stored_file(users)->last_modified, listed_at);
    // Bob's likes file still dates from 10:05, but his new items file is later and sets the date
    // of his entry. Listing the older of the two would leave 10:05 in place.
    EXPECT_EQ(server.stored_file(users)->content.find(">2026-05-01T10:05:00<"), std::string::npos);
    // Both files have to go before bob can leave the list, as either one alone keeps a user on it.
    for (const char* file : {"/items.hcl", "/likes.hcl"})
        ASSERT_EQ(post(api, with_token({{"method", "quarlo.remove_file"},
                                        {"path", d + "/public/users/bob" + file}},
                                       bob))
                      .status(),
                  0);
    list = server.stored_file(users)->content;
    EXPECT_EQ(list.find(">bob<"), std::string::npos) << list;
    EXPECT_NE(list.find(">jane<"), std::string::npos);

    // The list is the server's: no caller writes it.
    EXPECT_EQ(upload(users, bob, "mine").status(), -1);
}
