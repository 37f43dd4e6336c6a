// The resource transactions against quarlo-server: skins, the string
// table, pages and the user's settings, with the built-in resources; and a
// whole run of a user from sign-in to sign-out.
#include "data/manager/tests/session_fixture.h"

#include "core/text/string_table.h"
#include "core/xml/layout_dom.h"
#include "core/zip/fzip.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <sstream>

namespace {

using namespace session_test;
using st = bat::data_manager::reply_status;
using ty = bat::data_manager::reply_type;

const std::string jane = "jane";
const std::string skin_path = "res/bc/win/en-us/default.zip";
const std::string strings_path = "res/str/en-us/strings.rsd";

fs::path built_in() {
    return fs::path(test_paths::binary_dir()) / "res";
}

std::string rsd(const std::string& working) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<strings xmlns=\"http://quarlo.example/schema/rsd\">"
           "<string id=\"status:working\">" +
           working + "</string></strings>";
}

std::string text_of(const reply& r) {
    return r.data ? r.data->str() : std::string("(no data)");
}

struct resources : session_fixture {
    // The anonymous account's manager, online or not, and a client of it.
    client& anonymous(bool online) {
        start_mode(order(mode::anonymous, ""), online);
        return open("client");
    }
    fs::path skin_copy() { return user(manager->user_key()) / "skin" / "default.zip"; }
    std::size_t skin_downloads() {
        const names all = gets();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), "//" + skin_path));
    }
    static request skin(const char* timeout = nullptr) {
        return tagged("skin", "default",
                      timeout ? std::map<std::string, std::string>{{"timeout", timeout}}
                              : std::map<std::string, std::string>{});
    }
    static request page(const std::string& url, const std::string& user_id) {
        return request(request_path{request_path::none, url}, user_id, "page", nullptr);
    }

    moved_clock clock;
};

TEST_F(resources, the_built_in_strings_and_default_skin_come_with_the_build) {
    EXPECT_EQ(fs::path(appdata_manager::resources_path()), built_in());
    std::ifstream in(built_in() / "strings.rsd");
    bool complete = false;
    const auto strings = vqm::string_table::read(in, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(strings.count("status:working") ? strings.at("status:working") : "", "Working...");

    tb::fzip zip((built_in() / "default.zip").string());
    names entries;
    for (int i = 0; i < zip.count(); ++i)
        entries.push_back(zip.name(i));
    std::sort(entries.begin(), entries.end());
    // The default skin's layout and style sheet, beside the pictures it names.
    for (const std::string needed : {"common.css", "layout.bcf"})
        EXPECT_TRUE(std::binary_search(entries.begin(), entries.end(), needed)) << needed;
    tb::fzip::file layout(zip, "layout.bcf");
    std::string text;
    char buffer[4096];
    for (zip_int64_t n; (n = zip_fread(layout.handle, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    std::istringstream bcf(text);
    EXPECT_TRUE(jj::xml::parse_layout(bcf));
}

TEST_F(resources, a_stalled_skin_gives_the_built_in_archive_at_the_time_limit_and_comes_later) {
    serve(skin_path, "archive v1");
    // The server holds the skin until the test lets it go, and the time
    // limit is far beyond what a loaded machine takes to get there: only
    // the moved clock brings it.
    rule stalled;
    stalled.path = "//" + skin_path;
    stalled.hold = true;
    stalled.times = 1;
    server.add_rule(stalled);
    client& c = anonymous(true);
    c.send(skin("30000"));
    ASSERT_TRUE(pump([&] { return skin_downloads() == 1; }));
    drain();
    EXPECT_TRUE(c.replies.empty());
    clock.advance(std::chrono::milliseconds(30000));
    ASSERT_TRUE(pump([&] { return c.replies.size() == 1; }));
    EXPECT_EQ(c.replies[0].type, ty::path);
    EXPECT_EQ(c.replies[0].status, st::ok);
    EXPECT_EQ(c.replies[0].path, (built_in() / "default.zip").string());
    // The download goes on into the cache: a request made while it is
    // still held gets it once it arrives.
    c.send(skin());
    drain();
    EXPECT_EQ(c.replies.size(), 1u);
    server.release();
    ASSERT_TRUE(pump([&] { return c.replies.size() == 2; }));
    const reply later = c.replies[1];
    EXPECT_EQ(later.status, st::ok);
    EXPECT_EQ(later.path, skin_copy().string());
    EXPECT_EQ(test_fixtures::read_file(later.path), "archive v1");
    EXPECT_EQ(skin_downloads(), 1u);
}

TEST_F(resources, offline_the_cached_skin_is_used_or_else_the_built_in_one) {
    serve(skin_path, "archive v1");
    client* c = &anonymous(true);
    // Online the skin is fetched into the cache with no time limit: the
    // limit runs on the steady clock, and a loaded machine can overrun it
    // and answer with the built-in archive.
    ASSERT_EQ(call(*c, skin()).path, skin_copy().string());
    finish();
    server.reset();

    // Offline a time limit is not armed: the cached copy answers however
    // long it takes.
    c = &anonymous(false);
    reply got = call(*c, skin("2000"));
    EXPECT_EQ(got.status, st::ok);
    EXPECT_EQ(got.path, skin_copy().string());
    EXPECT_EQ(test_fixtures::read_file(got.path), "archive v1");
    EXPECT_EQ(skin_downloads(), 0u);
    finish();

    fs::remove_all(home / "quarlo");
    c = &anonymous(false);
    got = call(*c, skin("2000"));
    EXPECT_EQ(got.status, st::ok);
    EXPECT_EQ(got.path, (built_in() / "default.zip").string());
}

TEST_F(resources, a_newer_archive_of_the_same_size_is_copied_and_a_failed_copy_gives_the_built_in) {
    serve(skin_path, "AAAA", std::chrono::seconds(-60));
    client& c = anonymous(true);
    EXPECT_EQ(test_fixtures::read_file(call(c, skin()).path), "AAAA");
    serve(skin_path, "BBBB");
    const reply newer = call(c, skin());
    EXPECT_EQ(newer.path, skin_copy().string());
    EXPECT_EQ(test_fixtures::read_file(newer.path), "BBBB");
    EXPECT_EQ(skin_downloads(), 2u);

    // The copy cannot be put in place: answered as if the cache had failed.
    serve(skin_path, "CCCC", std::chrono::seconds(60));
    fs::remove(skin_copy());
    fs::create_directories(skin_copy() / "in the way");
    const reply blocked = call(c, skin());
    EXPECT_EQ(blocked.type, ty::path);
    EXPECT_EQ(blocked.status, st::ok);
    EXPECT_EQ(blocked.path, (built_in() / "default.zip").string());
    EXPECT_TRUE(logged("ERROR", "tproc_skin::on_path: unable to copy the archive"));
}

TEST_F(resources, a_missing_built_in_file_is_answered_as_failed_with_its_path) {
    client& c = anonymous(false);
    manager->router().set_resources_folder((home / "no resources").string());
    const reply got = call(c, skin());
    EXPECT_EQ(got.type, ty::path);
    EXPECT_EQ(got.status, st::failed);
    EXPECT_EQ(got.path, (home / "no resources" / "default.zip").string());
}

TEST_F(resources, strings_come_from_the_cache_and_each_answer_is_followed_by_one_refresh) {
    serve(strings_path, rsd("v1"), std::chrono::seconds(-60));
    client& c = anonymous(true);
    reply got = call(c, tagged("strings"));
    EXPECT_EQ(got.type, ty::data);
    EXPECT_EQ(got.status, st::ok);
    EXPECT_EQ(text_of(got), rsd("v1"));
    ASSERT_TRUE(pump([&] { return tables.size() == 1; }));
    EXPECT_EQ(tables[0], rsd("v1"));

    // A newer table on the server: the cached one answers, the refresh
    // brings the new one.
    serve(strings_path, rsd("v2"));
    got = call(c, tagged("strings"));
    EXPECT_EQ(text_of(got), rsd("v1"));
    ASSERT_TRUE(pump([&] { return tables.size() == 2; }));
    EXPECT_EQ(tables[1], rsd("v2"));
    drain();
    EXPECT_EQ(tables.size(), 2u);
}

TEST_F(resources, an_empty_table_gives_the_built_in_one_and_without_it_the_program_cannot_go_on) {
    serve(strings_path, "");
    client& c = anonymous(true);
    const reply got = call(c, tagged("strings"));
    EXPECT_EQ(got.status, st::ok);
    EXPECT_EQ(text_of(got), test_fixtures::read_file(built_in() / "strings.rsd"));
    finish();

    // Offline with nothing cached and no built-in table.
    fs::remove_all(home / "quarlo");
    client& offline = anonymous(false);
    manager->router().set_resources_folder((home / "no resources").string());
    offline.send(tagged("strings"));
    try {
        pump([] { return false; });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unable to open strings");
    }
    drain();
    ASSERT_EQ(offline.replies.size(), 1u);
    EXPECT_EQ(offline.replies[0].type, ty::nothing);
    EXPECT_EQ(offline.replies[0].status, st::failed);
}

TEST_F(resources, settings_are_written_whole_and_read_back_and_a_failed_write_keeps_the_old) {
    client& c = anonymous(false);
    reply got = call(c, tagged("cfg"));
    EXPECT_EQ(got.type, ty::data);
    EXPECT_EQ(got.status, st::ok);
    EXPECT_EQ(text_of(got), "");
    const std::string saved = "<config><skin>default</skin></config>";
    got = call(c, tagged("cfg", "", {{"data", saved}}));
    EXPECT_EQ(got.type, ty::nothing);
    EXPECT_EQ(got.status, st::ok);
    EXPECT_EQ(text_of(call(c, tagged("cfg"))), saved);

    // A file may grow no larger than 512 KiB while the write runs.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    got = call(c, tagged("cfg", "", {{"data", std::string(1024 * 1024, 'x')}}));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(got.status, st::failed);
    EXPECT_EQ(text_of(call(c, tagged("cfg"))), saved);
    for (const auto& entry : fs::directory_iterator(user(manager->user_key()) / "cache"))
        EXPECT_NE(entry.path().filename().string().rfind(".hcl-", 0), 0u) << entry.path();
}

TEST_F(resources, pages_are_cached_per_user_id_and_an_unreachable_one_counts_as_a_lost_connection) {
    serve("app/wall/index.html", "<p>wall</p>");
    server.add_user(jane, "pw-jane");
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    client& c = open("client");
    const std::string url = server.url("app/wall/index.html");
    const reply wall = call(c, page(url, "wall"));
    const reply picture = call(c, page(url, "picture"));
    for (const reply* r : {&wall, &picture}) {
        EXPECT_EQ(r->type, ty::data);
        EXPECT_EQ(r->status, st::ok);
        EXPECT_EQ(text_of(*r), "<p>wall</p>");
    }
    EXPECT_NE(wall.path, picture.path);
    const names all = gets();
    EXPECT_EQ(std::count(all.begin(), all.end(), "/app/wall/index.html"), 2);
    EXPECT_FALSE(manager->session().reconnect_owner());

    // Only web pages are fetched. One the server does not have fails and
    // leaves the session alone; one whose host cannot be reached is a lost
    // connection.
    const reply local = call(c, page("file:///etc/passwd", "wall"));
    EXPECT_EQ(local.status, st::failed);
    EXPECT_FALSE(local.data);
    EXPECT_FALSE(manager->session().reconnect_owner());
    const reply missing = call(c, page(server.url("app/missing.html"), "wall"));
    EXPECT_EQ(missing.type, ty::path);
    EXPECT_EQ(missing.status, st::failed);
    EXPECT_FALSE(manager->session().reconnect_owner());
    const reply unreachable = call(c, page("http://127.0.0.1:9/app/wall.html", "wall"));
    EXPECT_EQ(unreachable.type, ty::path);
    EXPECT_EQ(unreachable.status, st::failed);
    EXPECT_TRUE(manager->session().reconnect_owner());
    EXPECT_EQ(manager->session().reconnect_attempts(), 1);
}

// A reader may bound the size of a file or page it takes ("max_size",
// bytes): a larger one is refused with an ERROR line, and the bound never
// goes to the server.
TEST_F(resources, a_file_or_page_larger_than_its_readers_bound_is_refused) {
    const std::string info = "/user/public/bob/info.hcl";
    serve("app/pictures/bob.png", std::string(100, 'p'));
    server.add_user(jane, "pw-jane");
    server.put_file(info, std::string(100, 'i'));
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    client& c = open("client");
    struct row {
        const char* name;
        const char* bound; // none: no bound
        bool taken;
    };
    for (const row& r : {row{"no bound", nullptr, true}, row{"its own size", "100", true},
                         row{"a byte less", "99", false}, row{"nothing", "0", false}}) {
        for (const std::string tag : {"read_file", "page"}) {
            SCOPED_TRACE(std::string(r.name) + ", " + tag);
            request q = tag == "page" ? page(server.url("app/pictures/bob.png"), "picture")
                                      : request(request_path{request_path::server, info}, "bob",
                                                tag, nullptr);
            if (r.bound)
                q.params["max_size"] = r.bound;
            const reply got = call(c, q);
            EXPECT_EQ(got.status, r.taken ? st::ok : st::failed);
            EXPECT_EQ(got.path.empty(), !r.taken);
            EXPECT_EQ(static_cast<bool>(got.data), r.taken && tag == "page");
            const std::string where = tag == "page" ? "tproc_page::on_path" : "tproc_file::on_path";
            EXPECT_EQ(logged("ERROR", where + ": larger than " + (r.bound ? r.bound : "") +
                                          " bytes, refused: size=100"),
                      !r.taken);
        }
    }
    for (const auto& read : calls("quarlo.read_file"))
        for (const auto& [name, value] : read.fields)
            EXPECT_NE(name, "max_size");
}

// The main window asks for its pages (the wall, the user's picture) again
// each time the session is announced as signed in. A page the server does
// not have must not start that over: the session is verified once.
TEST_F(resources, a_missing_page_asked_for_at_every_sign_in_notice_leaves_one_verification) {
    server.add_user(jane, "pw-jane");
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    client& c = open("client");
    auto notices = [this] { return std::count(events.begin(), events.end(), "signed_in"); };
    std::ptrdiff_t answered = 0;
    for (int second = 0; second < 10; ++second) {
        for (; answered < notices(); ++answered)
            EXPECT_EQ(call(c, page(server.url("app/wall/missing.html"), "wall")).status,
                      st::failed);
        clock.advance(std::chrono::milliseconds(1000));
        drain();
        // A verification that went out comes back before the next second.
        ASSERT_TRUE(pump([&] { return manager->session().calls().empty(); }));
        drain();
    }
    EXPECT_EQ(calls("quarlo.isvalid_token").size(), 1u);
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(manager->session().signed_in(), vqm::session_state::verified);
}

TEST_F(resources, a_page_of_another_host_gets_no_credentials_of_the_site) {
    server_process elsewhere{[this] {
        server_settings s;
        s.root = served.string();
        return s;
    }()};
    serve("app/news.html", "<p>news</p>");
    server.add_user(jane, "pw-jane");
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    client& c = open("client");
    EXPECT_EQ(call(c, page(elsewhere.url("app/news.html"), "news")).status, st::ok);
    EXPECT_EQ(call(c, page(server.url("app/news.html"), "news")).status, st::ok);
    const auto arrived = elsewhere.requests();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].auth, "none");
    // The site's own calls and pages carry them.
    for (const logged_request& r : server.requests())
        EXPECT_EQ(r.auth, "ok") << r.target;
    // The engine, and its idle connection to the other host, go first.
    finish();
}

TEST_F(resources, a_user_signs_in_works_quits_and_comes_back_without_a_password) {
    server.add_user(jane, "pw-jane");
    serve(strings_path, rsd("Working on it"));
    serve(skin_path, "jane's skin");
    const std::string saved = "<config><skin>default</skin></config>";
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    const std::string token = manager->session().auth_token();
    {
        client& c = open("client");
        EXPECT_EQ(text_of(call(c, tagged("cfg"))), "");
        EXPECT_EQ(text_of(call(c, tagged("strings"))), rsd("Working on it"));
        const reply s = call(c, skin("2000"));
        EXPECT_EQ(s.path, skin_copy().string());
        EXPECT_EQ(test_fixtures::read_file(s.path), "jane's skin");
        EXPECT_EQ(call(c, tagged("cfg", "", {{"data", saved}})).status, st::ok);
        // The refreshes of the sign-in and of the strings request.
        ASSERT_TRUE(pump([&] { return tables.size() == 2; }));
        bool done = false;
        manager->shutdown([&] { done = true; }, false);
        ASSERT_TRUE(pump([&] { return done; }));
        finish();
    }

    server.reset();
    events.clear();
    start_mode(order(mode::stored_user, jane), true);
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    EXPECT_EQ(methods(), names{"quarlo.isvalid_token"});
    EXPECT_EQ(manager->session().auth_token(), token);
    client& c = open("client");
    EXPECT_EQ(text_of(call(c, tagged("cfg"))), saved);
    bool done = false;
    manager->shutdown([&] { done = true; }, true);
    ASSERT_TRUE(pump([&] { return done; }));
    EXPECT_EQ(methods(), (names{"quarlo.isvalid_token", "quarlo.deltoken"}));
    EXPECT_TRUE(session_rows().empty());
    EXPECT_FALSE(fs::exists(user(jane) / "net" / "cookie.txt"));
    finish();

    // The whole run's log holds neither password nor token.
    const std::string log = test_fixtures::read_file(user(jane) / "log" / "log.txt");
    EXPECT_NE(log.find("vqm::appdata_manager::on_token_verify_status: success"), std::string::npos);
    for (const std::string& secret :
         {std::string("pw-jane"), tb::ft::default_basic_credentials().password, token})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

} // namespace
