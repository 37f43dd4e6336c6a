// The home page with doubles (workspace_stage.h): the page request and its
// query, retries and reloads on the queue clock, the skin's own page, and
// where the page's links go.
#include "shell/workspace/wall.h"

#include "core/shell/urls.h"
#include "platform/shell/launcher.h"
#include "shell/workspace/tests/workspace_stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace workspace_fixture;
using vqm::frame::wall;
namespace fs = std::filesystem;

// The "wallpaper" box with its looks; `page` is the web box "html_wall".
std::string wallpaper(const std::string& page) {
    // The box starts hidden, so a test that finds it visible knows the wall has shown it. The type
    // argument of the offline box closes its own quote to slip in one more attribute, giving
    // type="color" color="#F0F0F0".
    return box("wallpaper",
               "<visible>no</visible><selectors><selector name=\"default\">offline</selector>"
               "<selector name=\"online\">html_wall</selector></selectors><content>" +
                   box("offline", "", "color\" color=\"#F0F0F0") + page + "</content>");
}
// A web box with no source of its own, which is what makes the wall ask the server for a page; a
// box with a source is shown as it is.
const std::string web_wall = box("html_wall", "", "web");
const std::string the_query = "loc_=en-us&plat_=win&skin_=default&ver_=1.0.124";

class wall_test : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        // The launch record is static and outlives a fixture, so launches from an earlier test
        // would count in this one.
        platform::shell::headless_shell::clear_launches();
    }
    void open_with(const std::string& page) {
        // The window is composed first, because show_wall needs the layout in place; the drain
        // then lets the first page request reach the data manager before the test looks.
        open(false, main_layout(true, true, wallpaper(page)));
        window->show_wall();
        drain();
    }
    // Looked up afresh on each call, since every open() makes another window; null when there is
    // no such child or it is not a wall.
    wall* home() const { return dynamic_cast<wall*>(window->find_child("wallpaper")); }
    // Counts requests made so far, answered or not, so it never falls while one data manager
    // lives.
    std::size_t pages() const { return data->of("page").size(); }
    // Answers the latest page request.
    void answer_page(std::int32_t status, const std::string& text = std::string()) {
        // At least one page request must have been made: with none, `last` stays 0 and the answer
        // would go to whatever request came first.
        std::size_t last = 0;
        for (std::size_t i = 0; i < data->got.size(); ++i)
            if (data->got[i].r.tag == "page")
                last = i;
        data->answer(last, status, text);
        drain();
    }
    std::string look() const { return home()->element->tag.selector; }
    const pui::web_box::content* shown() const {
        return box_("html_wall")->tag.content.get<pui::web_box::content>();
    }
    layout_pointer box_(const std::string& id) const { return bat::bc::find_box(layout, id); }
    // The delayed loads waiting in the wall's queue.
    std::size_t waiting() const { return home()->queue.delayed.size(); }
};

TEST_F(wall_test, ThePageIsAskedForWithTheQueryInNameOrder) {
    open_with(web_wall);
    ASSERT_TRUE(home());
    ASSERT_EQ(pages(), 1u);
    const request r = data->of("page")[0];
    EXPECT_EQ(r.user_id, "wallpaper.html");
    EXPECT_EQ(r.path.kind, bat::data_manager::request_path::server);
    // The address is the site root set by the stage, the wall's path, then the query.
    EXPECT_EQ(r.path.path, "http://site.example/app/wall/?" + the_query);
    EXPECT_EQ(look(), ""); // the skin's default look until an answer
    // A second call finds the wall there.
    auto* first = home();
    window->show_wall();
    drain();
    EXPECT_EQ(home(), first);
    EXPECT_EQ(pages(), 1u);
}

TEST_F(wall_test, ThreeFailuresRetryAtHalfASecondTheFourthGoesOfflineForThreeHours) {
    use_strings("<string id=\"content:greeting\">Hello &amp; welcome</string>");
    open_with(web_wall);
    // In round n there are n requests when the answer arrives; 499 ms later there are still n, and
    // one more millisecond makes n + 1.
    for (std::size_t failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE(failure);
        answer_page(reply_status::failed);
        EXPECT_EQ(home()->failures, static_cast<std::int32_t>(failure));
        EXPECT_FALSE(home()->html);
        advance(499);
        EXPECT_EQ(pages(), failure);
        advance(1);
        EXPECT_EQ(pages(), failure + 1);
    }
    answer_page(reply_status::offline);
    // "default" selects the offline box in the wallpaper's selectors, so the fourth failure in a
    // row leaves a plain color showing instead of nothing.
    EXPECT_EQ(look(), "default");
    EXPECT_TRUE(bat::bc::is_visible(home()->element));
    // The half second that brought a retry before must bring none now.
    advance(500);
    EXPECT_EQ(pages(), 4u);
    // With the 500 ms already passed this stops at reload_interval_ms - 1, so the next millisecond
    // is exactly the one the reload is due.
    advance(wall::reload_interval_ms - 501);
    EXPECT_EQ(pages(), 4u);
    advance(1);
    ASSERT_EQ(pages(), 5u);

    // A page: shown with the string table's texts, from the site root.
    answer_page(reply_status::ok, "<p>[bc:content:greeting] [bc:content:none]</p>");
    EXPECT_EQ(look(), "online");
    EXPECT_EQ(home()->failures, 0);
    EXPECT_FALSE(home()->connection);
    ASSERT_TRUE(home()->html && shown());
    EXPECT_EQ(shown()->kind, 1);
    // The greeting goes in with its ampersand still an entity, as HTML needs, and an id missing
    // from the table becomes empty text, which leaves the space before the closing tag.
    EXPECT_EQ(shown()->source, "<p>Hello &amp; welcome </p>");
    EXPECT_EQ(shown()->base, "http://site.example/");
    EXPECT_TRUE(bat::bc::is_visible(box_("html_wall")));
    // The count starts again: the next failure retries after 500 ms.
    advance(wall::reload_interval_ms);
    ASSERT_EQ(pages(), 6u);
    answer_page(reply_status::failed);
    EXPECT_EQ(home()->failures, 1);
    advance(500);
    EXPECT_EQ(pages(), 7u);
}

TEST_F(wall_test, ALoadWhileAReloadWaitsLeavesOneLoadPending) {
    open_with(web_wall);
    answer_page(reply_status::ok, "<p>page</p>");
    // A page that loaded leaves its next reload waiting in the queue.
    EXPECT_EQ(waiting(), 1u);
    // Loading by hand must take back the waiting reload; otherwise both would go on scheduling and
    // the wall would ask twice as often.
    home()->load_page();
    drain();
    EXPECT_EQ(pages(), 2u);
    EXPECT_EQ(waiting(), 0u);
    answer_page(reply_status::ok, "<p>page</p>");
    // Each call replaces the load that waits, here the reload from the answer and then the 1000 ms
    // one, so only the load at 2000 ms remains.
    home()->schedule_load(1000);
    home()->schedule_load(2000);
    drain();
    EXPECT_EQ(waiting(), 1u);
    advance(1000);
    EXPECT_EQ(pages(), 2u);
    advance(1000);
    EXPECT_EQ(pages(), 3u);
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(wall_test, AFailedNavigationCountsAsAFailure) {
    open_with(web_wall);
    answer_page(reply_status::ok, "<p>page</p>");
    // The test takes the error callback the wall left on the web box and calls it itself, in place
    // of a real browser reporting the failure.
    auto error = std::get<bat::node_state::error_text_slot>(box_("html_wall")->tag.callbacks);
    ASSERT_TRUE(error);
    error("navigate error: -2146697211");
    drain();
    EXPECT_FALSE(home()->html);
    EXPECT_EQ(home()->failures, 1);
    // The page had already scheduled its long reload; the failure must bring the short retry
    // forward in its place.
    advance(500);
    EXPECT_EQ(pages(), 2u);
}

TEST_F(wall_test, ASkinPageOfItsOwnOrNoWebBoxAsksForNothing) {
    struct row {
        const char* name;
        std::string page;
        const char* look;
    };
    // A source in the skin goes straight to the online look, while without a web box no look is
    // chosen and the selector stays empty; the wallpaper is shown in both cases.
    for (const row& r :
         {row{"the skin's page", workspace_fixture::box("html_wall", "<source>x</source>", "web"),
              "online"},
          row{"no web box", "", ""}}) {
        SCOPED_TRACE(r.name);
        open_with(r.page);
        ASSERT_TRUE(home());
        EXPECT_EQ(pages(), 0u);
        EXPECT_EQ(look(), r.look);
        EXPECT_TRUE(bat::bc::is_visible(home()->element));
        // The controller goes first because it owns the window, and the drain finishes what both
        // left in the queue before the next row opens another.
        controller.reset();
        data.reset();
        drain();
    }
}

TEST_F(wall_test, ThePagesLinks) {
    // A file the shell would open: it exists in the program's data folder.
    const fs::path script = dir / "data" / "quarlo" / "run.sh";
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\n";
    const std::string file_link = "file://" + script.string();
    // The general check accepts this link, so when the wall refuses it below, that is the wall's
    // own stricter rule for links from a page.
    ASSERT_TRUE(url_allowed_to_open(file_link));
    struct row {
        std::string url;
        int forums;
        int feedback;
        std::string opened; // what the browser gets; nothing when empty
    };
    // An event link with a known act_ calls its handler and one with an unknown act_ does nothing,
    // while one without act_ is opened like any other address. An absolute path such as the
    // script's becomes a path on the site, never a local file.
    const std::vector<row> rows = {
        {"http://site.example/#quarlo_event?act_=forums", 1, 0, ""},
        {"#quarlo_event?act_=feedback", 0, 1, ""},
        {"http://site.example/#quarlo_event?act_=shop", 0, 0, ""},
        {"http://site.example/#quarlo_event", 0, 0, "http://site.example/#quarlo_event"},
        {"http://site.example/news.html#top", 0, 0, "http://site.example/news.html#top"},
        {"HTTPS://other.example/page?a=1", 0, 0, "HTTPS://other.example/page?a=1"},
        {"mailto:team@site.example", 0, 0, "mailto:team@site.example"},
        // Links as written in the page: read against the site.
        {"more/news.html", 0, 0, "http://site.example/more/news.html"},
        {script.string(), 0, 0, "http://site.example" + script.string()},
        // The page comes over the network: nothing but web and mail links.
        {file_link, 0, 0, ""},
        {"javascript:alert(1)", 0, 0, ""},
    };
    use_ui_thread();
    open_with(web_wall);
    int forums = 0, feedback = 0;
    // The counters stand in for the window's own handlers, so each row shows which one ran and how
    // often.
    home()->links.forums = [&forums] { ++forums; };
    home()->links.feedback = [&feedback] { ++feedback; };
    for (const row& r : rows) {
        SCOPED_TRACE(r.url);
        forums = feedback = 0;
        platform::shell::headless_shell::clear_launches();
        home()->on_navigate(r.url, {});
        EXPECT_EQ(forums + feedback, 0); // never from inside the link
        // The queue runs before the UI calls, so that calls posted by queued work are there for
        // run_ui to find.
        drain();
        run_ui();
        EXPECT_EQ(forums, r.forums);
        EXPECT_EQ(feedback, r.feedback);
        const auto launched = platform::shell::headless_shell::launches();
        if (!r.opened.empty()) {
            ASSERT_EQ(launched.size(), 1u);
            // The link is the last argument of the launched command.
            EXPECT_EQ(launched[0].back(), r.opened);
        } else {
            EXPECT_TRUE(launched.empty());
        }
    }
    // Read once after all rows; a refused link must leave its address in the log, since the user
    // sees nothing happen.
    const std::string text = log();
    EXPECT_NE(
        text.find("ERROR  : quarlo:vqm::frame::wall::on_navigate: link refused: " + file_link),
        std::string::npos)
        << text;
}

} // namespace
