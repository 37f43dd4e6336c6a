// Web views with a stand-in page host: which window each kind of HTML box
// gets, the page reaching the screen, repaint requests and system commands.
#include "windowing/boxes/mem_dc.h"
#include "windowing/boxes/tests/layout_fixture.h"
#include "windowing/boxes/web_primitive.h"
#include "windowing/boxes/web_view.h"

using namespace layout_test;

namespace {

struct host_log {
    int prepared = 0;
    int active_created = 0;
    bool window_shown_at_creation = false;
    bool pass_at_creation = false; // an active page runs a pass as it is made
};

// Draws the page as one opaque colour at the box's pixel size.
struct fake_host : web_page_host {
    explicit fake_host(host_log& l) : log(l) {}
    void prepare(web_primitive& p) override {
        ++log.prepared;
        p.update(p.element());
        if (p.width <= 0 || p.height <= 0)
            return;
        auto bmp = std::make_shared<bmp_cache>(p.width, p.height);
        platform::gdi::bitmap& b = *bmp->bitmap;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                std::uint8_t* px = b.pixel(x, y);
                px[0] = 200, px[1] = 100, px[2] = 50, px[3] = 255;
            }
        p.composed = bmp;
        p.changes |= primitive_base::look_changed;
    }
    bool mouse(web_primitive& p, const mouse_event& e) override {
        return p.primitive_base::mouse(e);
    }
    void create_active(web_primitive& p, window_frame_ref frame) override {
        ++log.active_created;
        log.window_shown_at_creation = w::is_window_visible(frame->native_window());
        // A page that completes its load at once redraws everything, as
        // the program's page host does.
        if (log.pass_at_creation)
            p.layout->update_all();
    }
    host_log& log;
};

constexpr std::uint32_t page_color = 0xFF3264C8;

class web_stage : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        web_page_host_registry::set(
            [this](web_primitive&) { return std::make_unique<fake_host>(log); });
    }
    void TearDown() override {
        stage::TearDown();
        web_page_host_registry::set(nullptr);
    }

    // A base layer with one HTML box at screen (80, 60)-(180, 120).
    ref<base_layer> page_scene(bool active, bool activate) {
        auto root = make_box<base_layer>(place(0, 0, 300, 200), fixed(picture(300, 200, backdrop)),
                                         shared_color(), false, false, "Quarlo");
        root->window_x = 50;
        root->window_y = 40;
        watch(root, false);
        auto page = make_box<web_box>(place(30, 120, 100, 60),
                                      web_box::content{1, "<p>x</p>", "", "", "", ""}, active);
        page->attributes.activate = activate;
        root->add_child("page", page);
        return root;
    }
    // In place of the page of page_scene, a popup: the group "popup" at
    // screen (70, 60), hidden, with a red face when `face`, holding an active
    // page "page" at (80, 70) that has a framed window of its own.
    struct popup_parts {
        ref<base_layer> root;
        ref<group_box> group;
        ref<web_box> page;
    };
    popup_parts hidden_popup_scene(bool face) {
        auto root = page_scene(false, false);
        root->children.clear();
        auto group = make_box<group_box>(place(20, 20, 200, 160), false);
        if (face)
            group->add_child("face", make_box<color_box>(place(0, 0, 200, 160), red));
        group->attributes.visible = false;
        auto page = make_box<web_box>(place(10, 10, 100, 60),
                                      web_box::content{1, "<p>x</p>", "", "", "", ""}, true);
        page->attributes.force_window = true;
        group->add_child("page", page);
        root->add_child("popup", group);
        return {root, group, page};
    }
    std::uint32_t ex_style(w::hwnd h) {
        return static_cast<std::uint32_t>(w::get_window_long(h, w::gwl_exstyle));
    }

    host_log log;
};

} // namespace

TEST_F(web_stage, a_plain_web_view_shows_its_page_in_a_layered_window) {
    install(page_scene(false, false));
    primitive_base* p = prim("page");
    ASSERT_NE(dynamic_cast<web_view*>(p), nullptr);
    w::hwnd h = window_of("page");
    EXPECT_EQ(w::get_parent(h), window_of("$$root"));
    EXPECT_TRUE(ex_style(h) & w::ws_ex_layered);
    EXPECT_TRUE(ex_style(h) & w::ws_ex_transparent); // not activatable: the mouse passes through
    auto screen = w::headless::screen();
    EXPECT_EQ(screen.pixel(85, 65), page_color);
    EXPECT_EQ(screen.pixel(179, 119), page_color);
    EXPECT_EQ(screen.pixel(181, 65), argb(backdrop));
    EXPECT_EQ(log.active_created, 0);
}

TEST_F(web_stage, an_activatable_plain_web_view_takes_the_mouse) {
    install(page_scene(false, true));
    w::hwnd h = window_of("page");
    EXPECT_TRUE(ex_style(h) & w::ws_ex_layered);
    EXPECT_FALSE(ex_style(h) & w::ws_ex_transparent);
}

// A button's label: an activatable plain page with a window of its own, laid
// over the button's own window. A press on the label's window with no capture
// held (as after a layout change let it go) reaches the button under it; a
// label that takes presses gets them itself.
TEST_F(web_stage, a_press_on_an_activatable_plain_web_view_reaches_the_box_under_it) {
    for (const bool label_takes_mouse : {false, true}) {
        SCOPED_TRACE(label_takes_mouse ? "label takes the mouse" : "label passes the mouse");
        auto root = page_scene(false, true);
        root->children.clear();
        auto label = make_box<web_box>(place(30, 120, 100, 60),
                                       web_box::content{1, "<p>x</p>", "", "", "", ""}, false);
        auto button = make_box<color_box>(place(30, 120, 100, 60), red);
        button->attributes.force_window = true;
        watch(button);
        watch(label, label_takes_mouse);
        root->add_child("button", button);
        root->add_child("label", label);
        install(root);
        ASSERT_NE(dynamic_cast<web_view*>(prim("label")), nullptr);
        ASSERT_EQ(w::window_from_point({100, 80}), window_of("label"));
        ASSERT_EQ(w::get_capture(), nullptr);
        seen.clear();

        press({100, 80});
        release({100, 80});
        // A label that passes the mouse still hears of it. Moves are left
        // out: a new tree sends the box under a still pointer a move.
        const std::string taker = label_takes_mouse ? "label" : "button";
        std::vector<std::string> taken;
        std::vector<std::string> presses;
        for (const std::string& id : seen.ids()) {
            if (id.find(":0") != std::string::npos)
                continue;
            presses.push_back(id);
            if (id.rfind(taker + ":", 0) == 0)
                taken.push_back(id);
        }
        EXPECT_EQ(taken, (std::vector<std::string>{taker + ":3+", taker + ":4+"}));
        if (label_takes_mouse) {
            EXPECT_EQ(presses, (std::vector<std::string>{"label:3+", "label:4+"}));
        }
        layout.reset();
        layout = create_layout("body{}");
    }
}

TEST_F(web_stage, an_active_web_view_is_a_framed_window_on_the_box) {
    install(page_scene(true, false));
    ASSERT_NE(dynamic_cast<web_active_view*>(prim("page")), nullptr);
    w::hwnd h = window_of("page");
    EXPECT_FALSE(ex_style(h) & w::ws_ex_layered);
    EXPECT_EQ(log.active_created, 1);
    EXPECT_TRUE(log.window_shown_at_creation);
    w::point origin{0, 0};
    w::client_to_screen(h, &origin);
    EXPECT_EQ(origin, (w::point{80, 60}));
    w::rect client;
    w::get_client_rect(h, &client);
    EXPECT_EQ(client.width(), 100);
    EXPECT_EQ(client.height(), 60);

    // The kind stays even when the box stops being active.
    auto next = page_scene(false, false);
    install(next);
    EXPECT_NE(dynamic_cast<web_active_view*>(prim("page")), nullptr);
    EXPECT_EQ(log.active_created, 1);
}

// A popup's active page lies in a group that stays hidden until the page
// has been measured: the page's framed window must not map before the group
// shows, and goes again when the group hides.
TEST_F(web_stage, an_active_page_in_a_hidden_group_maps_its_window_only_while_the_group_shows) {
    auto [root, group, page] = hidden_popup_scene(false);
    install(root);
    const w::hwnd h = window_of("page");
    ASSERT_TRUE(w::is_window(h));
    EXPECT_EQ(log.active_created, 1);
    EXPECT_FALSE(log.window_shown_at_creation);
    EXPECT_FALSE(w::is_window_visible(h));
    EXPECT_GT(log.prepared, 0); // laid out and drawn while hidden

    // As the composer gives the tree again: the group and its page visible,
    // then hidden.
    for (bool shown : {true, false, true}) {
        group->attributes.visible = page->attributes.visible = shown;
        layout->update_all();
        EXPECT_EQ(w::is_window_visible(h), shown);
    }
}

// The group of a popup that was hidden from the start has never been drawn,
// so its window has not been put anywhere yet while the page's framed window
// (a child of it) is placed on the box: once the group shows and its window
// goes to its place, the page's window must still lie on the box, not as
// far off as the group's window moved. The group may also move later while
// the page keeps its place in it.
TEST_F(web_stage, an_active_page_in_a_group_shown_late_lies_on_its_box) {
    auto [root, group, page] = hidden_popup_scene(true);
    install(root);
    const w::hwnd h = window_of("page");
    ASSERT_EQ(w::get_parent(h), window_of("popup"));

    // Root at screen (50, 40), 300 x 200; the group's top-left at (70, 60),
    // the page's at (80, 150).
    struct step {
        const char* what;
        bool shown;
        float group_left;
        w::point page_at;
    } steps[] = {
        {"the group shows", true, 20, {80, 150}},
        {"the group moves right", true, 40, {100, 150}},
        {"the group hides and moves back", false, 20, {80, 150}},
        {"the group shows again", true, 20, {80, 150}},
    };
    for (const step& s : steps) {
        group->attributes.visible = page->attributes.visible = s.shown;
        group->attributes.bottom_left.x = s.group_left;
        group->attributes.top_right.x = s.group_left + 200;
        layout->update_all();
        w::point origin{0, 0};
        w::client_to_screen(h, &origin);
        EXPECT_EQ(origin.x, s.page_at.x) << s.what;
        EXPECT_EQ(origin.y, s.page_at.y) << s.what;
        w::rect client;
        w::get_client_rect(h, &client);
        EXPECT_EQ(client.width(), 100) << s.what;
        EXPECT_EQ(client.height(), 60) << s.what;
    }
}

TEST_F(web_stage, an_active_page_made_before_its_siblings_finds_every_box_in_its_pass) {
    log.pass_at_creation = true;
    // A group shown, then an active page before it: the page's pass meets
    // the group's view while the new tree is being set.
    auto with_group = [](ref<base_layer> root) {
        auto group = make_box<group_box>(place(150, 10, 100, 60), false);
        group->add_child("inner", make_box<color_box>(place(0, 0, 50, 50), red));
        root->add_child("later", group);
        return root;
    };
    auto first = with_group(page_scene(false, false));
    first->children.erase(first->children.begin()); // the group alone
    install(first);
    ASSERT_NE(prim("later"), nullptr);
    install(with_group(page_scene(true, false)));
    EXPECT_EQ(fatal, std::vector<std::string>());
    EXPECT_EQ(log.active_created, 1);
    EXPECT_NE(prim("later"), nullptr);
    EXPECT_EQ(w::headless::screen().pixel(225, 200), argb(red));
}

TEST_F(web_stage, a_repaint_request_runs_both_passes) {
    install(page_scene(false, false));
    w::hwnd h = window_of("page");
    int before = log.prepared;
    w::send_message(h, tool_repaint_message, 41, 0);
    EXPECT_EQ(log.prepared, before);
    EXPECT_TRUE(post_tool_repaint(h));
    pump();
    EXPECT_EQ(log.prepared, before + 1);
}

TEST_F(web_stage, system_commands_of_web_views_go_to_the_root_box) {
    for (bool active : {false, true}) {
        install(page_scene(active, false));
        w::hwnd h = window_of("page");
        seen.clear();
        w::send_message(h, w::wm_syscommand, w::sc_close, 0);
        w::send_message(h, w::wm_syscommand, w::sc_maximize, 0);
        EXPECT_TRUE(w::is_window(h));
        EXPECT_FALSE(w::is_zoomed(h));
        ASSERT_EQ(seen.states.size(), 1u) << active;
        EXPECT_EQ(seen.states[0].state, 2);
        layout = create_layout("");
    }
}

TEST_F(web_stage, without_a_page_host_nothing_is_stored) {
    web_page_host_registry::set(nullptr);
    EXPECT_THROW(install(page_scene(false, false)), std::runtime_error);
    EXPECT_EQ(prim("page"), nullptr);
    EXPECT_FALSE(layout_busy());
}
