// The account panel: what it asks the data manager for, when its loading
// page shows, the name and picture it shows, and where its links go.
#include "community/account/tests/account_stage.h"

#include "community/account/account.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"

#include <gtest/gtest.h>

namespace {

using namespace account_test;
using vqm::frame::account;

// Runs the account panel against a data manager that records requests instead of serving them. A
// test opens the window for an anonymous or a registered user, builds the panel with make, answers
// the recorded requests by their index, and reads the resulting page back through shown. Time
// moves only when a test advances the queue clock, and posted work runs only when the queue is
// drained, so the order of those steps decides what a check sees. The link handlers write their
// names to one shared list, which shows which of them ran.
class panel : public account_stage {
protected:
    std::shared_ptr<account> make(const std::string& status = "all well") {
        vqm::frame::account_panel_params p;
        p.name = "panel_under_test";
        p.links.signin = [this] { called.push_back("signin"); };
        p.links.signup = [this] { called.push_back("signup"); };
        p.links.forgot_password = [this] { called.push_back("forgot_password"); };
        p.links.signout = [this] { called.push_back("signout"); };
        p.links.user_account = [this] { called.push_back("user_account"); };
        p.controller = controller.get();
        p.updater = updater();
        p.status_text = status;
        p.model = layout;
        p.box = window->client_area;
        auto made = std::make_shared<account>(p);
        // Runs what the constructor posted, so that for a registered user the request for the info
        // file is already recorded when the test looks at sent().
        drain();
        return made;
    }
    static layout_pointer html_of(const account& a) { return bat::bc::find_box(a.element, "html"); }
    // The page's four values, as the test template shows them (markers
    // left unfilled show nothing).
    static std::vector<std::string> shown(const account& a) {
        std::string page = vqm::string_table::replace_markers(page_of(html_of(a)));
        const auto open = page.find("<p>");
        // The 3 is the length of "<p>": the cut starts just after the opening tag and ends just
        // before the closing one.
        page = page.substr(open + 3, page.find("</p>") - open - 3);
        std::vector<std::string> out;
        // Splits at each bar and keeps empty parts, so a value's position never shifts. A page of
        // "|media/no_user.png|offline|x" has its first bar at 0 and gives an empty name first,
        // then the other three.
        for (std::size_t at = 0;;) {
            const auto bar = page.find('|', at);
            out.push_back(page.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos)
                return out;
            at = bar + 1;
        }
    }
    // Returns the path of the file, not its text. Each call overwrites the same info.hcl, so an
    // earlier answer has to be read before the next one is written.
    std::string info_file(const std::string& values) {
        return file("info.hcl", "<collection xmlns=\"http://quarlo.example/schema/hicl\">"
                                "<item type=\"user_info\" id=\"u\">" +
                                    values + "</item></collection>");
    }
    // The text goes into the XML as it is, so a caller that wants markup characters in a value
    // must escape them itself.
    static std::string value(const std::string& name, const std::string& text) {
        return "<value name=\"" + name + "\">" + text + "</value>";
    }

    std::vector<std::string> called;
};

TEST_F(panel, the_anonymous_account_sends_nothing_and_shows_the_skins_picture) {
    open_account(false);
    auto a = make("offline");
    EXPECT_EQ(a->definition, "unregistered_user");
    EXPECT_TRUE(sent().empty());
    // The empty name fills its marker: the page never shows the marker.
    EXPECT_EQ(page_of(html_of(*a)).find("[bc:user_name]"), std::string::npos)
        << page_of(html_of(*a));
    const auto values = shown(*a);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], "");
    EXPECT_EQ(values[1], "media/no_user.png");
    EXPECT_EQ(values[2], "offline");
    EXPECT_EQ(values[3].size(), 32u);
    EXPECT_TRUE(a->user_name.empty());
    // Each rendering draws a new "random".
    a->load_user_info();
    // There is no drain after load_user_info, so the new page has to be in place when that call
    // returns.
    EXPECT_NE(shown(*a)[3], values[3]);
}

TEST_F(panel, the_loading_page_shows_only_after_half_a_second) {
    open_account(true);
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow);
        // Forgets the requests of the previous pass, so that index 0 is the one this pass's panel
        // sent.
        data->got.clear();
        auto a = make();
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].tag, "read_file");
        EXPECT_EQ(sent()[0].user_id, "user_info");
        EXPECT_EQ(sent()[0].path.path, "/user/public/0123456789ABCDEF0123456789ABCDEF/info.hcl");
        const auto loading = bat::bc::find_box(a->element, "loading");
        // The slow pass stops 1 ms short of the limit, at 499, and reaches 500 with the next step.
        // The fast pass is answered at 100 and then runs on to 600, so a timer still pending from
        // the start would show the loading page and fail the check.
        advance(slow ? 499 : 100);
        EXPECT_FALSE(bat::bc::is_visible(loading));
        if (!slow)
            answer(0, reply_status::failed);
        advance(slow ? 1 : 500);
        EXPECT_EQ(bat::bc::is_visible(loading), slow);
        if (slow) {
            answer(0, reply_status::failed);
            EXPECT_FALSE(bat::bc::is_visible(loading));
        }
        // A failed read must still leave the page itself visible, whether or not the loading page
        // was shown before it.
        EXPECT_TRUE(bat::bc::is_visible(html_of(*a)));
    }
}

// With or without a picture, the display name when the user has one, else
// the login name.
TEST_F(panel, the_display_name_when_there_is_one_else_the_login_name) {
    open_account(true);
    const std::string picture = picture_file("me.png");
    // A text named as a picture, as the server may hold one.
    const std::string fake = file("fake.png", "this is not a picture");
    struct row {
        const char* what;
        std::string values;
        std::int32_t picture_status; // 0: no picture asked for
        std::string name;
        std::string image;
        bool text_file = false; // the picture that comes is `fake`
    };
    // An empty display name counts as none. The three picture outcomes differ: a good file is
    // shown by its file URL, a failed request leaves the server's address in the page, and a file
    // that is not a picture gives way to media/no_user.png.
    const std::vector<row> rows = {
        {"no picture", value("username", "jane") + value("name", "Jane D"), 0, "Jane D",
         "media/no_user.png"},
        {"no picture, no display name", value("username", "jane"), 0, "jane", "media/no_user.png"},
        {"no picture, an empty display name", value("username", "jane") + value("name", ""), 0,
         "jane", "media/no_user.png"},
        {"a picture",
         value("username", "jane") + value("name", "Jane D") +
             value("avatar", "http://s/avatar/jane"),
         reply_status::ok, "Jane D", file_url_from_path(picture)},
        {"a picture that cannot come",
         value("username", "jane") + value("name", "Jane D") +
             value("avatar", "http://s/avatar/jane"),
         reply_status::failed, "Jane D", "http://s/avatar/jane"},
        {"no display name", value("username", "jane") + value("avatar", "http://s/avatar/jane"),
         reply_status::ok, "jane", file_url_from_path(picture)},
        {"an empty display name",
         value("username", "jane") + value("name", "") + value("avatar", "http://s/avatar/jane"),
         reply_status::ok, "jane", file_url_from_path(picture)},
        {"a picture that is no picture",
         value("username", "jane") + value("name", "Jane D") +
             value("avatar", "http://s/avatar/jane"),
         reply_status::ok, "Jane D", "media/no_user.png", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        data->got.clear();
        auto a = make();
        // The picture's address is known only from this file, so the second request can appear
        // only after this answer. answer_path drains the queue, which lets it be recorded before
        // the checks below.
        answer_path(0, reply_status::ok, info_file(r.values));
        if (r.picture_status) {
            ASSERT_EQ(sent().size(), 2u);
            EXPECT_EQ(sent()[1].tag, "page");
            EXPECT_EQ(sent()[1].user_id, "avatar.img");
            EXPECT_EQ(sent()[1].path.path, "http://s/avatar/jane");
            answer_path(1, r.picture_status, r.text_file ? fake : picture);
        } else {
            EXPECT_EQ(sent().size(), 1u);
        }
        const auto values = shown(*a);
        EXPECT_EQ(values[0], r.name);
        EXPECT_EQ(values[1], r.image);
        // user_name holds the name chosen for display, which is the login name only when there is
        // no display name.
        EXPECT_EQ(a->user_name, r.name);
        // The page uses a file URL while local_image_path keeps the plain path. A file that turned
        // out not to be a picture must not be kept there.
        if (r.text_file) {
            EXPECT_NE(a->local_image_path, fake);
        } else if (r.picture_status == reply_status::ok) {
            EXPECT_EQ(a->local_image_path, picture);
        }
    }
}

// A reload whose file is damaged or does not come shows what the last good
// file said, picture included; with no good file yet, nothing.
TEST_F(panel, a_damaged_or_missing_file_keeps_the_last_good_record) {
    open_account(true);
    const std::string picture = picture_file("me.png");
    // The text breaks off inside an attribute value, so it cannot be parsed as XML.
    const std::string damaged = file("damaged.hcl", "<collection xmlns=\"http://quarlo.exa");
    for (const bool picture_before : {false, true}) {
        SCOPED_TRACE(picture_before ? "with a picture" : "without a picture");
        data->got.clear();
        auto a = make();
        answer_path(0, reply_status::ok, damaged);
        EXPECT_EQ(shown(*a)[0], "");
        EXPECT_EQ(shown(*a)[1], "media/no_user.png");
        a->load_user_info();
        drain();
        answer_path(1, reply_status::ok,
                    info_file(value("username", "jane") + value("name", "Jane D") +
                              (picture_before ? value("avatar", "http://s/avatar/jane") : "")));
        const std::string image =
            picture_before ? file_url_from_path(picture) : "media/no_user.png";
        // Index of the next request to answer; 0 and 1 were the two reads above. With a picture,
        // request 2 fetches it, each reload then takes one read and one picture (3 and 4, then 5
        // and 6), and next ends at 7. Without one, the reloads are requests 2 and 3.
        std::size_t next = 2;
        if (picture_before)
            answer_path(next++, reply_status::ok, picture);
        for (const bool failed : {false, true}) {
            SCOPED_TRACE(failed ? "a failed read" : "a damaged file");
            a->load_user_info();
            drain();
            if (failed)
                answer(next++, reply_status::failed);
            else
                answer_path(next++, reply_status::ok, damaged);
            // The address comes from the kept record, so even a reload that brought nothing usable
            // asks for the picture again.
            if (picture_before) {
                ASSERT_EQ(sent().size(), next + 1);
                EXPECT_EQ(sent()[next].path.path, "http://s/avatar/jane");
                answer_path(next++, reply_status::ok, picture);
            }
            // No request may be left over, which also proves that a record without a picture asks
            // for none.
            EXPECT_EQ(sent().size(), next);
            EXPECT_EQ(shown(*a)[0], "Jane D");
            EXPECT_EQ(shown(*a)[1], image);
            EXPECT_EQ(a->user_name, "Jane D");
        }
    }
}

TEST_F(panel, names_with_markup_are_shown_as_text) {
    open_account(true);
    auto a = make("<b>status</b>");
    // Reading the XML undoes one level of escaping, so the login name is the literal text a&lt;b.
    // The page has to escape its ampersand again, or a browser would show a<b instead.
    answer_path(0, reply_status::ok, info_file(value("username", "a&amp;lt;b")));
    // The closing bar ties the match to the end of the name, the first of the page's values.
    EXPECT_NE(page_of(html_of(*a)).find("a&amp;lt;b|"), std::string::npos);
    EXPECT_NE(page_of(html_of(*a)).find("&lt;b&gt;status"), std::string::npos);
}

TEST_F(panel, links_go_to_their_handlers_a_turn_later) {
    open_account(false);
    auto a = make();
    // The name after the # must match whole and in its exact case. So about:blank#signup calls its
    // handler, while #SIGNIN, a bare signin and #signin#signup call nothing.
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"#signin", {"signin"}},
        {"about:blank#signup", {"signup"}},
        {"#forgot_password", {"forgot_password"}},
        {"#signout", {"signout"}},
        {"#user_account", {"user_account"}},
        {"#SIGNIN", {}},
        {"signin", {}},
        {"#signin#signup", {}},
        {"#other", {}},
    };
    for (const auto& [url, expected] : rows) {
        SCOPED_TRACE(url);
        called.clear();
        // Called directly because follow drains the queue, which would hide whether the handler
        // ran inside the call or a turn later.
        a->on_navigate(url, {});
        EXPECT_TRUE(called.empty()); // posted, not called
        drain();
        EXPECT_EQ(called, expected);
    }
    // A link without its handler does nothing.
    a->links.signin = nullptr;
    called.clear();
    follow(html_of(*a), "#signin");
    EXPECT_TRUE(called.empty());
}

} // namespace
