// The account methods of quarlo-server, called as the client calls them
// (signed, with the deployment's Basic credentials): registration and its
// refusals, the account's information by token, its changes, the password
// change, the users' pictures, and passwords kept out of the request log.
#include "core/net/digest.h"
#include "server/http_text.h"
#include "server/testing/patient_client.h"
#include "server/testing/reply_child.h"
#include "server/testing/server_process.h"
#include "server/testing/signed_headers.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

using namespace quarlo_server;
using namespace quarlo_server::testing;

const char* const key = "K-key";
const char* const secret = "s3cret";
const char* const rest = "/services/api/rest/xml/";

// Each test starts a server of its own, and as settings.store stays empty its accounts live in
// memory, so no user carries over from one test to the next. The helpers call the REST endpoint
// signed and with Basic credentials; picture leaves both out.
struct accounts : ::testing::Test {
    server_process server{[] {
        server_settings s;
        s.key = key;
        s.secret = secret;
        s.user = "site";
        s.password = "site-pw";
        return s;
    }()};

    httplib::Client client() {
        httplib::Client c = patient_client(server.port());
        c.set_basic_auth("site", "site-pw");
        return c;
    }
    // A form call of the REST endpoint; the reply's body.
    std::string call(const httplib::Params& fields) {
        // Built once and used for both the signature and the request: the signature covers this
        // exact text, so another field order or escaping would no longer match it.
        const std::string body = httplib::detail::params_to_query_str(fields);
        auto res = client().Post(rest, signed_headers(key, secret, body), body,
                                 "application/x-www-form-urlencoded");
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. Without an
        // answer the caller gets an empty text, from which reply_child reads only empty values.
        EXPECT_TRUE(res);
        return res ? res->body : std::string();
    }
    // A multipart call with the picture part "avatar".
    std::string call_with_picture(const httplib::Params& fields, const std::string& picture) {
        httplib::MultipartFormDataItems items;
        for (const auto& [name, value] : fields)
            items.push_back({name, value, "", ""});
        items.push_back({"avatar", picture, "me.png", "image/png"});
        // Signed over the empty text, as signed_headers wants for multipart: httplib puts the body
        // together, boundary included, only when it sends the items.
        auto res = client().Post(rest, signed_headers(key, secret, std::string()), items);
        EXPECT_TRUE(res);
        return res ? res->body : std::string();
    }
    httplib::Params signup_fields(const std::string& name, const std::string& email) {
        return {{"method", "quarlo.signup"}, {"username", name},      {"email", email},
                {"name", "Jane D"},          {"password", "secret1"}, {"password2", "secret1"}};
    }
    // Empty when the reply has no token, so tests also use it to learn whether a name and password
    // still sign in.
    std::string token_of(const std::string& name, const std::string& password) {
        return reply_child(
            call({{"method", "quarlo.gettoken"}, {"username", name}, {"password", password}}),
            "token");
    }
    // The picture as a page fetches it: no Basic credentials, no signature.
    httplib::Result picture(const std::string& name, const std::string& since = std::string()) {
        // Built without set_basic_auth, unlike client(), so a 200 shows that pictures need no
        // credentials.
        httplib::Client c = patient_client(server.port());
        httplib::Headers headers;
        if (!since.empty())
            headers.emplace("If-Modified-Since", since);
        return c.Get(("/avatar/" + name).c_str(), headers);
    }
};

TEST_F(accounts, registration_refusals) {
    // Registered first, so that the rows with a taken name and a taken e-mail have something to
    // collide with.
    ASSERT_EQ(reply_child(call(signup_fields("jane", "jane@example.com")), "status"), "0");
    struct row {
        const char* what;
        httplib::Params fields;
    };
    auto with = [this](const std::string& name, const std::string& field,
                       const std::string& value) {
        httplib::Params p = signup_fields(name, name + "@example.com");
        // Params is a multimap: emplace alone would add a second value beside the old one, so the
        // old one goes first.
        p.erase(field);
        p.emplace(field, value);
        return p;
    };
    // "abc de1" has seven characters, as many as the accepted secret1, so its length is not what
    // is wrong with it.
    const std::vector<row> rows = {
        {"a taken name", signup_fields("jane", "other@example.com")},
        {"a taken e-mail", signup_fields("bob", "jane@example.com")},
        {"an empty name", signup_fields("", "x@example.com")},
        {"a name that is no folder name", signup_fields("..", "dots@example.com")},
        {"a name with a slash", signup_fields("a/b", "ab@example.com")},
        {"a name with a space", signup_fields("a b", "ab@example.com")},
        {"a name with a colon", signup_fields("a:b", "ab@example.com")},
        {"an empty e-mail", with("carl", "email", "")},
        {"a bad e-mail", with("carl", "email", "carl@")},
        {"a short password", with("carl", "password", "abcde")},
        {"a password with a space", with("carl", "password", "abc de1")},
        {"passwords that differ", with("carl", "password2", "secret2")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string body = call(r.fields);
        EXPECT_EQ(reply_child(body, "status"), "-1") << body;
        EXPECT_FALSE(reply_child(body, "message").empty());
    }
    // Nothing of the refused ones was made.
    EXPECT_FALSE(server.stored_file("/user/public/carl/info.hcl"));
    // The carl rows with a bad e-mail or a differing password2 sent secret1 as the password, so an
    // account left by one of them would sign in here.
    EXPECT_EQ(reply_child(call({{"method", "quarlo.verify_account"},
                                {"username", "carl"},
                                {"password", "secret1"}}),
                          "status"),
              "-1");
}

TEST_F(accounts, a_registration_writes_the_info_file_and_the_picture) {
    const std::string body =
        call_with_picture(signup_fields("jane", "jane@example.com"), "PNGDATA");
    EXPECT_EQ(reply_child(body, "status"), "0") << body;
    EXPECT_EQ(reply_child(body, "message_code"), "msg:registration_success");
    EXPECT_FALSE(reply_child(body, "message").empty());
    const auto info = server.stored_file("/user/public/jane/info.hcl");
    ASSERT_TRUE(info);
    const std::string address = server.url("avatar/jane");
    EXPECT_NE(info->content.find("type=\"user_info\""), std::string::npos) << info->content;
    EXPECT_NE(info->content.find("<value name=\"username\">jane</value>"), std::string::npos);
    EXPECT_NE(info->content.find("<value name=\"name\">Jane D</value>"), std::string::npos);
    EXPECT_NE(info->content.find("<value name=\"avatar\">" + address + "</value>"),
              std::string::npos);
    // The picture without Basic credentials, revalidated by date.
    auto got = picture("jane");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "PNGDATA");
    // The date goes back in If-Modified-Since exactly as received; the picture has not changed
    // since, so the answer is 304.
    const std::string stamp = got->get_header_value("Last-Modified");
    EXPECT_FALSE(stamp.empty());
    auto again = picture("jane", stamp);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    auto none = picture("nobody");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
}

TEST_F(accounts, verification_gives_one_answer_for_an_unknown_name_and_a_wrong_password) {
    call(signup_fields("jane", "jane@example.com"));
    auto verify = [this](const std::string& name, const std::string& password) {
        return call(
            {{"method", "quarlo.verify_account"}, {"username", name}, {"password", password}});
    };
    EXPECT_EQ(reply_child(verify("jane", "secret1"), "status"), "0");
    const std::string unknown = verify("carl", "secret1");
    const std::string wrong = verify("jane", "secret2");
    EXPECT_EQ(reply_child(unknown, "status"), "-1");
    // Equal messages keep a caller from learning which names exist. The check after it is needed
    // too, since two replies without a message would compare equal as empty texts.
    EXPECT_EQ(reply_child(unknown, "message"), reply_child(wrong, "message"));
    EXPECT_FALSE(reply_child(wrong, "message").empty());
}

TEST_F(accounts, the_account_methods_act_only_for_the_tokens_owner) {
    call_with_picture(signup_fields("jane", "jane@example.com"), "PNGDATA");
    call(signup_fields("bob", "bob@example.com"));
    const std::string jane = token_of("jane", "secret1");
    ASSERT_FALSE(jane.empty());
    // Three methods with two tokens, one empty and one made up, give six calls. The fields serve
    // all three methods at once, and secret1 is Bob's real password, so a refusal cannot be put
    // down to a wrong one.
    for (const char* method :
         {"quarlo.get_my_info", "quarlo.update_account_info", "quarlo.change_password"}) {
        SCOPED_TRACE(method);
        for (const std::string& token :
             {std::string(), std::string("0123456789abcdef0123456789abcdef")}) {
            const std::string body = call({{"method", method},
                                           {"auth_token", token},
                                           {"username", "bob"},
                                           {"name", "Evil"},
                                           {"email", "evil@example.com"},
                                           {"current_password", "secret1"},
                                           {"password", "evil-pw"},
                                           {"password2", "evil-pw"}});
            EXPECT_EQ(reply_child(body, "status"), "-1") << body;
        }
    }
    // With a real token the same method answers for its owner, and the values are still those of
    // Jane's registration.
    const std::string mine = call({{"method", "quarlo.get_my_info"}, {"auth_token", jane}});
    EXPECT_EQ(reply_child(mine, "name"), "Jane D");
    EXPECT_EQ(reply_child(mine, "email"), "jane@example.com");
    EXPECT_EQ(reply_child(mine, "anonymous_avatar"), "0");
    EXPECT_EQ(reply_child(mine, "avatar"), server.url("avatar/jane"));
    // Bob's account is as it was.
    EXPECT_FALSE(token_of("bob", "secret1").empty());
}

// Takes one account through a refused change, an accepted one and a password change. The order
// matters, as later steps rely on the name, picture and password that earlier ones left.
TEST_F(accounts, changes_keep_what_they_do_not_touch) {
    call_with_picture(signup_fields("jane", "jane@example.com"), "PNGDATA");
    call(signup_fields("bob", "bob@example.com"));
    const std::string jane = token_of("jane", "secret1");
    // Another user's e-mail is refused; a new name and no picture are kept.
    EXPECT_EQ(reply_child(call({{"method", "quarlo.update_account_info"},
                                {"auth_token", jane},
                                {"name", "J"},
                                {"email", "bob@example.com"}}),
                          "status"),
              "-1");
    // Jane sends her own e-mail again, which must not count as taken, although the same method has
    // just refused Bob's.
    const std::string updated = call({{"method", "quarlo.update_account_info"},
                                      {"auth_token", jane},
                                      {"name", "Jane Doe"},
                                      {"email", "jane@example.com"},
                                      {"remove_avatar", "1"}});
    EXPECT_EQ(reply_child(updated, "status"), "0") << updated;
    EXPECT_FALSE(reply_child(updated, "message_code").empty());
    auto gone = picture("jane");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    const auto info = server.stored_file("/user/public/jane/info.hcl");
    ASSERT_TRUE(info);
    EXPECT_NE(info->content.find("<value name=\"name\">Jane Doe</value>"), std::string::npos);
    EXPECT_EQ(info->content.find("avatar"), std::string::npos);
    EXPECT_EQ(reply_child(call({{"method", "quarlo.get_my_info"}, {"auth_token", jane}}),
                          "anonymous_avatar"),
              "1");
    // The password: the current one first, then the rules.
    auto change = [&](const std::string& current, const std::string& next) {
        // The new password is sent twice alike, so a refusal cannot come from the two differing.
        return reply_child(call({{"method", "quarlo.change_password"},
                                 {"auth_token", jane},
                                 {"current_password", current},
                                 {"password", next},
                                 {"password2", next}}),
                           "status");
    };
    // First a wrong current password with a good new one, then the right one with a new one of
    // five letters. The third call also shows that the refusals changed nothing, since secret1 is
    // still accepted as the current password.
    EXPECT_EQ(change("wrong-pw", "newpass1"), "-1");
    EXPECT_EQ(change("secret1", "short"), "-1");
    EXPECT_EQ(change("secret1", "newpass1"), "0");
    EXPECT_TRUE(token_of("jane", "secret1").empty());
    const std::string again = token_of("jane", "newpass1");
    ASSERT_FALSE(again.empty());
    const std::string mine = call({{"method", "quarlo.get_my_info"}, {"auth_token", again}});
    EXPECT_EQ(reply_child(mine, "name"), "Jane Doe");
    EXPECT_EQ(reply_child(mine, "email"), "jane@example.com");
}

// The books' user lists carry their users' records: a changed record
// rebuilds the list of every book its user shares something for, and only
// those.
TEST_F(accounts, a_changed_record_reaches_the_user_lists_of_the_users_books) {
    call(signup_fields("jane", "jane@example.com"));
    const std::string jane = token_of("jane", "secret1");
    // The digit is repeated 32 times to form the book's folder name: list_of('1') is /doc/,
    // thirty-two ones, then /public/users.hcl.
    const auto list_of = [](char d) { return "/doc/" + std::string(32, d) + "/public/users.hcl"; };
    const auto users = [](char d) { return "/doc/" + std::string(32, d) + "/public/users/"; };
    // Jane has a file in books 1 and 2, under two different names, while book 3 has only one of
    // Bob's.
    server.put_file(users('1') + "jane/items.hcl", "<collection/>");
    server.put_file(users('2') + "jane/likes.hcl", "<collection/>");
    server.put_file(users('3') + "bob/items.hcl", "<collection/>");
    const std::string others = server.stored_file(list_of('3'))->last_modified;
    ASSERT_EQ(reply_child(call({{"method", "quarlo.update_account_info"},
                                {"auth_token", jane},
                                {"name", "Jane Doe"},
                                {"email", "jane@example.com"}}),
                          "status"),
              "0");
    struct row {
        char book;
        bool listed;
    };
    for (const row& r : {row{'1', true}, row{'2', true}, row{'3', false}}) {
        SCOPED_TRACE(r.book);
        const auto list = server.stored_file(list_of(r.book));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->content.find(">Jane Doe<") != std::string::npos, r.listed) << list->content;
        // The angle brackets matter: ">Jane D<" is not part of ">Jane Doe<", while a bare "Jane D"
        // would be found in the new name.
        EXPECT_EQ(list->content.find(">Jane D<"), std::string::npos);
    }
    // The text of book 3's list does not name Jane, so it could not show a rebuild; its date is
    // compared for that.
    EXPECT_EQ(server.stored_file(list_of('3'))->last_modified, others);
}

TEST_F(accounts, the_request_log_hides_passwords) {
    // Empties the log, so that the indexes below are those of the three calls that follow.
    server.reset();
    call(signup_fields("jane", "jane@example.com"));
    call_with_picture(
        {{"method", "quarlo.verify_account"}, {"username", "jane"}, {"password", "secret1"}}, "x");
    call({{"method", "quarlo.change_password"},
          {"current_password", "secret1"},
          {"password", "x y"}});
    const auto logged = server.requests();
    // ASSERT, because the code below reads logged[0] and logged[1]. The count also shows that
    // control calls, such as the reset above, are not in the log.
    ASSERT_EQ(logged.size(), 3u);
    for (const auto& r : logged) {
        for (const char* name : {"password", "password2", "current_password"}) {
            // Not every call sends all three fields, and field_value gives an empty text for an
            // absent one; what is present must be hidden.
            const std::string value = field_value(r, name);
            EXPECT_TRUE(value.empty() || value == "(hidden)") << name << "=" << value;
        }
        EXPECT_EQ(r.body.find("secret1"), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("x+y"), std::string::npos) << r.body;
    }
    // The loop would also pass if the fields were missing altogether, so these checks look for the
    // placeholder itself and for a username left readable.
    EXPECT_EQ(field_value(logged[0], "password"), "(hidden)");
    EXPECT_NE(logged[0].body.find("password=(hidden)"), std::string::npos) << logged[0].body;
    EXPECT_EQ(field_value(logged[0], "username"), "jane");
    EXPECT_EQ(field_value(logged[1], "password"), "(hidden)");
}

// Starts its own server instead of using the fixture's, because the option has to be on the
// command line. No Basic user is set, so a client without credentials is enough.
TEST(account_server_options, verify_email_changes_the_registrations_answer) {
    server_settings s;
    s.key = key;
    s.secret = secret;
    s.extra_args = {"--verify-email"};
    server_process server(s);
    const httplib::Params fields = {{"method", "quarlo.signup"},   {"username", "jane"},
                                    {"email", "jane@example.com"}, {"name", "J"},
                                    {"password", "secret1"},       {"password2", "secret1"}};
    const std::string body = httplib::detail::params_to_query_str(fields);
    auto res = patient_client(server.port())
                   .Post(rest, signed_headers(key, secret, body), body,
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // Without the option, as in the fixture, a registration is answered with
    // msg:registration_success.
    EXPECT_EQ(reply_child(res->body, "message_code"), "msg:verification_email");
}

} // namespace
