// The site of a page document: its host window, the style sheet it gives
// pages, attaching, and pages of both modes on the screen.
#include "layout/web/tests/web_page_fixture.h"

#include "layout/web/page_window.h"

#include <map>
#include <vector>

namespace {

using namespace web_test;

using site_stage = page_stage;

TEST_F(site_stage, TheHostWindowIsHiddenAndKeepsItsPlaceInTheZOrder) {
    web_page& h = show(page_box(html_page("<p>x</p>")));
    const w::hwnd host_window = h.site->host_window();
    ASSERT_TRUE(w::is_window(host_window));
    EXPECT_FALSE(w::is_window_visible(host_window));
    EXPECT_FALSE(w::is_window_enabled(host_window));
    const auto ex = static_cast<std::uint32_t>(w::get_window_long(host_window, w::gwl_exstyle));
    EXPECT_TRUE(ex & w::ws_ex_noactivate);
    EXPECT_TRUE(ex & w::ws_ex_toolwindow);
    // The host window has the page's size.
    w::rect r;
    w::get_window_rect(host_window, &r);
    EXPECT_EQ(r.width(), 300);
    EXPECT_EQ(r.height(), 200);

    w::window_pos pos;
    pos.flags = w::swp_nomove;
    w::send_message(host_window, w::wm_windowposchanging, 0, reinterpret_cast<w::lparam_t>(&pos));
    EXPECT_EQ(pos.flags, w::swp_nomove | w::swp_nozorder);
}

TEST_F(site_stage, SystemCommandsOfTheHostWindowGoToTheLayout) {
    auto box = page_box(html_page("<p>x</p>"));
    auto root = screen_with(box);
    watch(root, false);
    install(root);
    const w::hwnd host_window = host().site->host_window();
    w::send_message(host_window, w::wm_syscommand, w::sc_minimize, 0);
    ASSERT_EQ(seen.states.size(), 1u);
    EXPECT_EQ(seen.states[0].state, 3);

    // Without an owner the window keeps the command to itself.
    host().site->detach();
    w::send_message(host_window, w::wm_syscommand, w::sc_minimize, 0);
    EXPECT_EQ(seen.states.size(), 1u);
}

TEST_F(site_stage, TheHostStyleSheet) {
    set_layout_style_sheet(*layout, "p {margin:0}");
    auto box = page_box(html_page("<p>x</p>"));
    box->page.style = "p {color:red}";
    web_page& h = show(box);
    const std::string hidden = hidden_ui_style_sheet;
    EXPECT_EQ(h.site->host_style_sheet(), hidden + "p {margin:0}p {color:red}" + hidden);

    auto frame = std::make_shared<view_frame>(window_styles());
    frame->show();
    h.create_active(h.primitive, frame);
    EXPECT_EQ(h.site->host_style_sheet(), "p {margin:0}p {color:red}");
}

TEST_F(site_stage, AttachingTwiceFailsDetachingNothingDoesNothing) {
    com_junk idle;
    idle.detach();
    EXPECT_FALSE(idle.advised);

    web_page& h = show(page_box(html_page("<p>x</p>")));
    EXPECT_THROW(
        {
            try {
                h.site->attach_hidden(&h);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "E_FAIL");
                throw;
            }
        },
        std::runtime_error);

    com_junk unplaced;
    EXPECT_THROW(unplaced.attach(&h, window_frame_ref()), std::runtime_error);
}

TEST_F(site_stage, AHalfTransparentPageIsNotMadeAQuarter) {
    // A page of one colour at alpha 0.5 over the backdrop (20, 30, 90).
    auto box = page_box(
        html_page("<html><body style=\"margin:0;background:#C86432\"></body></html>"), 100, 100);
    box->attributes.alpha = 0.5f;
    show(box);
    pump();
    const std::uint32_t px = w::headless::screen().pixel(60, 200);
    const int red = (px >> 16) & 0xFF, green = (px >> 8) & 0xFF, blue = px & 0xFF;
    // 200 x 127 / 255 + 20 x 128 / 255, and so on.
    EXPECT_NEAR(red, 109, 2);
    EXPECT_NEAR(green, 64, 2);
    EXPECT_NEAR(blue, 70, 2);
}

TEST_F(site_stage, AnInterceptedFormReachesNavigateWithItsFields) {
    const std::string form = "<html><body style=\"margin:0\">"
                             "<form method=\"post\" action=\"http://127.0.0.1:9/submit\">"
                             "<input id=\"a\" name=\"first\" style=\"width:120px\"/><br/>"
                             "<input id=\"b\" name=\"second\" style=\"width:120px\"/><br/>"
                             "<input id=\"go\" type=\"submit\" name=\"go\" value=\"Send\"/>"
                             "</form></body></html>";
    auto box = page_box(html_page(form), 300, 200, true);
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> navigated;
    std::get<navigate_slot>(box->attributes.callbacks) =
        [&](const std::string& url, const std::map<std::string, std::string>& fields) {
            navigated.emplace_back(url, fields);
        };
    web_page& h = show(box);
    ASSERT_TRUE(h.site && h.site->page);
    EXPECT_TRUE(h.site->intercept);
    loop();

    // The page window lies over the box: screen (50, 40) to (350, 240).
    auto click_on = [&](const std::string& id) {
        const platform::html::rect r = h.browser->get_element_by_id(id).bounding_client_rect();
        const w::point at{50 + r.left + 4, 40 + r.top + 4};
        clock.advance(1000);
        w::headless::mouse_down(at);
        loop();
        w::headless::mouse_up(at);
        loop();
    };
    auto type = [&](const std::string& text) {
        for (char c : text) {
            const unsigned vk = static_cast<unsigned>(c - 'a' + 'A');
            w::headless::key(vk, true);
            w::headless::key(vk, false);
            loop();
        }
    };
    click_on("a");
    type("ab");
    click_on("b");
    type("cd");
    EXPECT_EQ(h.browser->control_value(h.browser->get_element_by_id("a")), "ab");
    click_on("go");

    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_EQ(navigated[0].first, "http://127.0.0.1:9/submit");
    EXPECT_EQ(navigated[0].second.at("first"), "ab");
    EXPECT_EQ(navigated[0].second.at("second"), "cd");
    EXPECT_TRUE(h.browser->get_element_by_id("go")); // the page stays
}

// A live form that comes with a field marked `autofocus` (the note and
// folder forms) gives its page window the keyboard when it shows: keys
// typed at once go into the field, with no click into it.
TEST_F(site_stage, AFormOpenedForTypingTakesTheKeysAtOnce) {
    auto box = page_box(html_page("<html><body style=\"margin:0\"><form>"
                                  "<input id=\"a\" name=\"a\" autofocus=\"autofocus\"/>"
                                  "</form></body></html>"),
                        300, 200, true);
    web_page& h = show(box);
    ASSERT_TRUE(h.site && h.site->page);
    loop();
    EXPECT_EQ(w::get_focus(), h.site->page->native());
    for (const unsigned vk : {unsigned('H'), unsigned('I')}) {
        w::headless::key(vk, true);
        w::headless::key(vk, false);
        loop();
    }
    EXPECT_EQ(h.browser->control_value(h.browser->get_element_by_id("a")), "hi");
}

TEST_F(site_stage, ControlReleasedWhileAnotherWindowHasTheKeyboardIsReleasedForThePage) {
    auto box = page_box(html_page("<html><body style=\"margin:0\"><input id=\"a\" "
                                  "style=\"width:120px\"/></body></html>"),
                        300, 200, true);
    web_page& h = show(box);
    ASSERT_TRUE(h.site && h.site->page);
    loop();
    const platform::html::rect r = h.browser->get_element_by_id("a").bounding_client_rect();
    const w::point at{50 + r.left + 4, 40 + r.top + 4};
    auto click = [&] {
        clock.advance(1000);
        w::headless::mouse_down(at);
        loop();
        w::headless::mouse_up(at);
        loop();
    };
    auto press = [&](unsigned vk) {
        w::headless::key(vk, true);
        w::headless::key(vk, false);
        loop();
    };
    click();
    press('A');
    press('B');
    // Control goes down over the page and up over another window.
    w::headless::key(w::vk_control, true);
    loop();
    auto other = notus::impl::create_window({notus::popup});
    w::set_focus(other->window);
    w::headless::key(w::vk_control, false);
    loop();
    // Back on the page, A types a letter rather than selecting all.
    click();
    press(w::vk_end);
    press('A');
    EXPECT_EQ(h.browser->control_value(h.browser->get_element_by_id("a")), "aba");
    // Held while the keyboard goes to the view's window, whose keys the page
    // gets too, it stays held: Control+A selects all there.
    w::headless::key(w::vk_control, true);
    loop();
    w::set_focus(h.site->window->native_window());
    press('A');
    w::headless::key(w::vk_control, false);
    loop();
    press('B');
    EXPECT_EQ(h.browser->control_value(h.browser->get_element_by_id("a")), "b");
}

// Keys typed at once after a click into a field, and a click on the form's
// button or Enter at once after the keys, with nothing run in between (a
// quick hand, or a busy program): the keys go to the window that has the
// keyboard when they are taken from the queue, which the press into the
// field gave to the page, so the form sends every one of them.
TEST_F(site_stage, KeysTypedAtOnceAfterAClickReachTheFieldBeforeTheFormIsSent) {
    const std::string form = "<html><body style=\"margin:0\">"
                             "<form method=\"post\" action=\"http://127.0.0.1:9/submit\">"
                             "<textarea id=\"t\" name=\"comment\" style=\"width:200px\">"
                             "old text</textarea><br/>"
                             "<input id=\"go\" type=\"submit\" name=\"post\" value=\"Post\"/>"
                             "</form><form method=\"post\" action=\"http://127.0.0.1:9/other\">"
                             "<input id=\"f\" name=\"name\" style=\"width:120px\"/>"
                             "<input type=\"submit\" name=\"done\" value=\"Done\"/>"
                             "</form></body></html>";
    auto box = page_box(html_page(form), 300, 200, true);
    std::vector<std::map<std::string, std::string>> sent;
    std::get<navigate_slot>(box->attributes.callbacks) =
        [&](const std::string&, const std::map<std::string, std::string>& fields) {
            sent.push_back(fields);
        };
    web_page& h = show(box);
    ASSERT_TRUE(h.site && h.site->page);
    loop();
    // The keyboard is elsewhere until the press into the field is handled.
    auto other = notus::impl::create_window({notus::popup});
    w::set_focus(other->window);
    const auto point_of = [&](const char* id) {
        const platform::html::rect r = h.browser->get_element_by_id(id).bounding_client_rect();
        return w::point{50 + r.left + 4, 40 + r.top + 4};
    };
    const auto click = [&](const char* id) {
        clock.advance(1000);
        w::headless::mouse_down(point_of(id));
        w::headless::mouse_up(point_of(id));
    };
    const auto press = [](unsigned vk) {
        w::headless::key(vk, true);
        w::headless::key(vk, false);
    };
    const auto type = [&](const std::string& text) {
        for (const char c : text)
            press(c == ' ' ? w::vk_space : static_cast<unsigned>(c - 'a' + 'A'));
    };

    click("t");
    w::headless::key(w::vk_control, true);
    press(w::vk_end);
    w::headless::key(w::vk_control, false);
    type(" edited");
    click("go");
    loop();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("comment"), "old text edited");

    // A text field sent with Enter at once after its last key.
    w::set_focus(other->window);
    click("f");
    type("jane");
    press(w::vk_return);
    loop();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at("name"), "jane");
}

// A comment form opened over a layout that holds the mouse while the pointer
// is over one of its boxes: a key typed and a move onto Post with a click
// there, all come before any is handled (a quick hand, or a busy program).
// The press went to the layout, which held the mouse when it came and let go
// of it for the move; the first click did nothing. It posts the form.
TEST_F(site_stage, AClickOnPostAtOnceAfterTypingPostsTheFormWithTheFirstClick) {
    const std::string form =
        "<html><body style=\"margin:0;padding:8px\"><p>Moby Dick</p>"
        "<form method=\"post\" action=\"http://127.0.0.1:9/submit\" style=\"margin:0\">"
        "<textarea name=\"comment\" autofocus=\"autofocus\" placeholder=\"Type here\" "
        "style=\"display:block;margin:0;width:95%;height:70px\"></textarea>"
        "<p><input id=\"go\" type=\"submit\" name=\"post\" value=\"Post\" "
        "style=\"margin:0;padding:0;width:80px;height:22px\"/></p></form></body></html>";
    auto box = page_box(html_page(form), 300, 200, true);
    std::vector<std::map<std::string, std::string>> sent;
    std::get<navigate_slot>(box->attributes.callbacks) =
        [&](const std::string&, const std::map<std::string, std::string>& fields) {
            sent.push_back(fields);
        };
    // The page lies at the bottom of a taller screen: screen (50, 140) on.
    web_page& h = show(box, 400, 300);
    ASSERT_TRUE(h.site && h.site->page);
    loop();
    w::headless::mouse_move({60, 60}); // over the layout's own box
    loop();
    ASSERT_NE(w::get_capture(), nullptr);
    ASSERT_NE(w::get_capture(), h.site->page->native());
    const platform::html::rect r = h.browser->get_element_by_id("go").bounding_client_rect();
    const w::point at{50 + r.left + 4, 140 + r.top + 4};
    w::headless::key('X', true);
    w::headless::key('X', false);
    clock.advance(1000);
    w::headless::mouse_move(at);
    w::headless::mouse_down(at);
    w::headless::mouse_up(at);
    loop();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("comment"), "x");
    EXPECT_EQ(sent[0].count("post"), 1u);
}

} // namespace
