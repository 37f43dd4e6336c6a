// The main window with doubles: a layout written here and composed by the
// chrome controller (no resolver, no UI thread), a data manager that keeps
// its requests, account panels and library screens that record. Everything
// runs on the test's thread on the queue clock.
#include "shell/workspace/workspace.h"

#include "core/text/string_table.h"
#include "layout/bcf/visibility.h"
#include "platform/win/headless/headless_desktop.h"
#include "shell/chrome/workspace_chrome.h"
#include "shell/controller/central.h"
#include "shell/frames/tests/frames_fixture.h"
#include "shell/workspace/account_info_popup.h"
#include "shell/workspace/document_list.h"
#include "shell/workspace/status_frame.h"
#include "shell/workspace/title_bar.h"

#include "tests/fixtures/scoped_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frames_test::bcf;
using jj::xml::layout_pointer;
using vqm::frame::active;
using vqm::frame::workspace;

// A data manager that keeps off disk and server; its user is told.
struct quiet_data : vqm::appdata_manager {
    using appdata_manager::appdata_manager;
    void init_database() override {}
    void signin_() override {}
    void restore_session() override {}
    void process(connection*, std::int32_t, const request&) override {}
};

// An account panel that counts its reloads.
struct test_panel : vqm::frame::account_panel {
    test_panel(const vqm::frame::account_panel_params& p, int& loads)
        : account_panel(nullptr, "registered_user", p.controller->own_queue, p.updater, p.name,
                        p.model, p.box),
          reloads(loads), links(p.links) {
        status_text = p.status_text;
    }
    void load_user_info() override { ++reloads; }
    int& reloads;
    handlers links;
};

// A library screen that counts how often it lists its documents again.
struct test_library : active, vqm::frame::document_list {
    using active::active;
    void show_documents(bool) override { ++shown; }
    int shown = 0;
};

std::string box(const std::string& id, const std::string& body = "",
                const std::string& type = "v") {
    return "<box id=\"" + id + "\" type=\"" + type + "\">" + body + "</box>";
}
std::string looks() {
    const std::string color = "\" color=\"#808080";
    return "<content>" + box("up" + color, "", "color") + box("down" + color, "", "color") +
           box("mouseover" + color, "", "color") + "</content>";
}
std::string labeled(const std::string& id) {
    return box(id, "<content>" + box("button", looks()) +
                       box("label", "<source>&lt;p&gt;x&lt;/p&gt;</source>", "web") + "</content>");
}

// The main layout: a 1 x 1 window holding "main" with everything the
// window looks up, and the definitions of the screens the tests open.
std::string main_layout(bool with_client_area = true, bool with_main = true) {
    const std::string title =
        box("title_bar", "<content>" + box("account_info_button", looks()) +
                             box("app_close_button", looks()) + box("minimize_button", looks()) +
                             box("maximize_button", looks()) + box("minimal_ui_button", looks()) +
                             box("info", "<source>&lt;p&gt;[bc:info]&lt;/p&gt;</source>", "web") +
                             "</content>");
    const std::string extent =
        box("account_info_extent", "<corners><point name=\"top-right\"><x>1</x>"
                                   "<y ref=\"self\" units=\"px\">10</y></point></corners>");
    const std::string client =
        with_client_area
            ? box("client_area",
                  "<corners><point name=\"bottom-left\"><x>0.1</x><y>0.1</y></point>"
                  "<point name=\"top-right\"><x>0.9</x><y>0.5</y></point></corners><content>" +
                      extent + "</content>")
            : "";
    const std::string inside = title + box("background\" color=\"#FFFFFF", "", "color") +
                               box("application_status") + box("client_area_account_info") +
                               client + labeled("notes_button") + labeled("open_library_button") +
                               labeled("open_desk_button") + labeled("open_file_button") +
                               labeled("recent_docs_button");
    const std::string main = with_main ? box("main", "<content>" + inside + "</content>")
                                       : box("elsewhere", "<content>" + inside + "</content>");
    std::string definitions;
    for (const char* d : {"library_view", "desk_view", "document_frame", "signin_dialog",
                          "account_edit_dialog", "forum", "some_popup", "registered_user"})
        definitions += box(std::string("_") + d, "", "p");
    definitions += box(
        "_status_control",
        "<content>" + box("html", "<source>&lt;p&gt;[bc:status_text]&lt;/p&gt;</source>", "web") +
            "</content>");
    definitions += box("_account_info_popup",
                       "<content>" +
                           box("body_extent", "<corners><point name=\"top-right\"><x>1</x>"
                                              "<y ref=\"self\" units=\"px\">10</y></point>"
                                              "</corners>") +
                           box("body") + "</content>",
                       "p");
    return "<content><base_layer><content>" +
           box("main_window",
               "<content>" + box("body\" color=\"#FFFFFF", "", "color") + main + "</content>") +
           "</content></base_layer></content><definitions>" + definitions + "</definitions>";
}

class workspace_test : public frames_test::stage {
protected:
    void SetUp() override {
        stage::SetUp();
        platform::win::headless::activate();
        vqm::frame::set_account_panel_factory([this](const vqm::frame::account_panel_params& p) {
            ++panels_made;
            return std::make_shared<test_panel>(p, panel_loads);
        });
        vqm::frame::set_library_maker([this](tb::aqueue& parent, std::uint32_t,
                                             std::shared_ptr<vqm::appdata_manager>,
                                             std::function<void()> on_loaded) {
            library_queue = &parent;
            library_loaded = std::move(on_loaded);
            return std::shared_ptr<vqm::doc::library>();
        });
    }
    void TearDown() override {
        controller.reset();
        data.reset();
        drain();
        vqm::frame::set_account_panel_factory({});
        vqm::frame::set_library_maker({});
        vqm::string_table::clear();
        stage::TearDown();
    }

    // A main window for the anonymous account or a registered user, bound
    // to the layout and composed, its layout resolved.
    void open(bool registered = false) {
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central, proxy);
        controller->user_config = std::make_shared<vqm::user_config>();
        vqm::appdata_manager::user_mode mode;
        if (registered) {
            mode.mode = vqm::appdata_manager::user_mode::stored_user;
            mode.user_key = "0123456789ABCDEF0123456789ABCDEF";
        }
        data =
            std::make_shared<quiet_data>(central, mode, false, vqm::appdata_manager::callbacks{});
        controller->current_data = data;
        drain();
        // The controller's own main window: popups find the composed
        // layout through it.
        controller->workspace = std::make_unique<workspace>(*controller, proxy);
        window = static_cast<workspace*>(controller->workspace.get());
        bind(main_layout());
        window->on_resolved();
        drain();
    }
    // What set_bcf does, without the resolver.
    void bind(const std::string& text) {
        layout = bcf(text);
        window->model = layout;
        window->main_box = bat::bc::find_box(layout, "main");
        window->client_area = bat::bc::find_box(window->main_box, "client_area");
        window->controller = std::make_shared<vqm::bc::workspace>(window->queue, layout, "",
                                                                  controller->user_config);
        window->controller->events["updated"] = [this] { window->on_updated(); };
    }
    // Counts whole-window redraws from now on.
    void count_redraws() {
        redraws = 0;
        window->controller->events["updated"] = [this] {
            ++redraws;
            window->on_updated();
        };
    }
    void load_library() {
        ASSERT_TRUE(library_loaded);
        library_queue->post(library_loaded);
        drain();
    }
    std::shared_ptr<active> screen(const std::string& name, const std::string& definition) {
        if (definition == "library_view" || definition == "desk_view")
            return std::make_shared<test_library>(nullptr, definition, window->queue, updater(),
                                                  name, layout, window->client_area);
        return std::make_shared<active>(nullptr, definition, window->queue, updater(), name, layout,
                                        window->client_area);
    }
    bat::update_callback updater() {
        return [this](const bat::update_info& info) { window->update(info); };
    }
    vqm::frame::title_bar* bar() const { return window->find_title_bar(); }
    bool account_button_shown() const {
        return bar() && bar()->account_info_button &&
               bat::bc::is_visible(bar()->account_info_button->node);
    }
    bool excluded(const std::string& id) const {
        return bat::bc::find_box(layout, id)->tag.suppressed;
    }
    std::string info_page() const {
        const auto& html = bar()->info->node->tag.html;
        return html ? *html : std::string();
    }
    void use_strings(const std::string& strings) {
        std::istringstream in("<strings xmlns=\"http://quarlo.example/schema/rsd\">" + strings +
                              "</strings>");
        ASSERT_TRUE(vqm::string_table::load(in));
    }

    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", (dir / "data").string()};
    bat::uiproxy proxy;
    std::shared_ptr<quiet_data> data;
    std::unique_ptr<vqm::central> controller;
    workspace* window = nullptr; // the controller's
    int panels_made = 0;
    int panel_loads = 0;
    int redraws = 0;
    tb::aqueue* library_queue = nullptr;
    std::function<void()> library_loaded;
};

TEST_F(workspace_test, ALayoutWithoutMainOrClientAreaIsRefused) {
    struct row {
        bool client_area;
        bool main;
        const char* error;
    };
    for (const row& r : {row{true, false, "the main frame not found"},
                         row{false, true, "the client frame not found"}}) {
        SCOPED_TRACE(r.error);
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central, proxy);
        controller->user_config = std::make_shared<vqm::user_config>();
        workspace w(*controller, proxy);
        try {
            w.set_bcf(nullptr, "", bat::item_path("", "skin.zip", 0, 1),
                      bcf(main_layout(r.client_area, r.main)), nullptr);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.error);
        }
        EXPECT_NE(log().find(std::string("vqm::frame::workspace::set_bcf: ") + r.error),
                  std::string::npos);
    }
}

TEST_F(workspace_test, TheResolvedWindowHasItsTitleBarAndTheButtonsComeOnceWithTheLibrary) {
    open();
    ASSERT_TRUE(bar());
    // The window's own buttons; never maximise or the minimal look.
    EXPECT_TRUE(bar()->account_info_button && bar()->close_button && bar()->minimize_button);
    EXPECT_FALSE(bar()->maximize_button || bar()->minimal_ui_button);
    EXPECT_FALSE(account_button_shown());
    EXPECT_TRUE(window->find_child("client_application_status"));
    EXPECT_FALSE(window->notes_button);

    load_library();
    EXPECT_FALSE(window->find_child("client_application_status"));
    const bat::bc::labeled_button* first[] = {
        window->notes_button.get(), window->open_library_button.get(),
        window->open_desk_button.get(), window->open_file_button.get(),
        window->recent_docs_button.get()};
    for (const auto* b : first)
        EXPECT_TRUE(b);
    // A second load keeps the buttons made.
    window->on_load_library();
    EXPECT_EQ(window->notes_button.get(), first[0]);
    EXPECT_EQ(window->recent_docs_button.get(), first[4]);
}

TEST_F(workspace_test, ScreensCoverTheHomeStateAndUncoverItInTurn) {
    open();
    advance(500); // the account panel
    ASSERT_EQ(panels_made, 1);
    auto library = screen("library", "library_view");
    auto* library_frame = static_cast<test_library*>(library.get());
    window->update_views(library);
    EXPECT_TRUE(excluded("background"));
    EXPECT_TRUE(excluded("account_info"));
    EXPECT_TRUE(account_button_shown());
    window->update_views(screen("doc", "document_frame"));
    EXPECT_TRUE(library_frame->element->tag.suppressed);
    EXPECT_EQ(window->views, (std::vector<std::string>{"library", "doc"}));

    window->remove_child("doc");
    EXPECT_FALSE(library_frame->element->tag.suppressed);
    EXPECT_EQ(library_frame->shown, 1);
    EXPECT_TRUE(account_button_shown());
    EXPECT_TRUE(excluded("background"));

    window->remove_child("library");
    EXPECT_TRUE(window->views.empty());
    EXPECT_FALSE(excluded("background"));
    EXPECT_FALSE(excluded("account_info"));
    EXPECT_FALSE(account_button_shown());
}

TEST_F(workspace_test, AccountDialogsHideTheAccountButtonOtherScreensShowIt) {
    open();
    window->update_views(screen("signin", "signin_dialog"));
    EXPECT_FALSE(account_button_shown());
    window->update_views(screen("forum", "forum"));
    EXPECT_TRUE(account_button_shown());
    window->remove_child("forum");
    EXPECT_FALSE(account_button_shown()); // the sign-in dialog is on top again
}

TEST_F(workspace_test, APopupIsRegisteredAndRemovedWithoutTouchingTheViews) {
    open();
    window->update_views(screen("library", "library_view"));
    count_redraws();
    window->update_views(screen("menu", "some_popup"));
    EXPECT_TRUE(window->find_child("menu"));
    EXPECT_EQ(window->views, std::vector<std::string>{"library"});
    drain();
    EXPECT_GE(redraws, 1);
    count_redraws();
    window->remove_child("menu");
    drain();
    EXPECT_GE(redraws, 1);
    EXPECT_EQ(window->views, std::vector<std::string>{"library"});
    EXPECT_TRUE(excluded("background"));
}

TEST_F(workspace_test, AScreenThatWentAnotherWayDoesNotLeaveTheWindowCovered) {
    open();
    window->update_views(screen("library", "library_view"));
    window->update_views(screen("doc", "document_frame"));
    // The library's entry went without its name leaving the stack.
    window->children.erase("library");
    count_redraws();
    window->remove_child("doc");
    drain();
    EXPECT_TRUE(window->views.empty());
    EXPECT_FALSE(excluded("background"));
    EXPECT_GE(redraws, 1);
}

TEST_F(workspace_test, GeometryOfTheComposedWindow) {
    open();
    const pui::world_params client = window->get_client_params();
    EXPECT_GT(client.width, 0.f);
    EXPECT_GT(client.height, 0.f);
    const pui::world_point half = window->map_from_relative({0.5f, 0.25f});
    EXPECT_FLOAT_EQ(half.x, client.width * 0.5f);
    EXPECT_FLOAT_EQ(half.y, client.height * 0.25f);
    const std::string client_id = window->client_area->tag.id;
    const pui::world_point p{3.f, 4.f};
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"/nothing", client_id}, {client_id, "/nothing"}}) {
        const pui::world_point same = window->map_to_window(from, to, p);
        EXPECT_FLOAT_EQ(same.x, 3.f);
        EXPECT_FLOAT_EQ(same.y, 4.f);
    }
    const pui::world_point to_root = window->map_to_window(client_id, "", p);
    EXPECT_FLOAT_EQ(to_root.x, client.x + 3.f);
    EXPECT_FLOAT_EQ(to_root.y, client.y + 4.f);
    const pui::world_point corner = window->fraction_to_pixels(client_id, {1.f, 0.f});
    EXPECT_FLOAT_EQ(corner.x, client.width);
    EXPECT_FLOAT_EQ(corner.y, 0.f);
    // Nothing composed: the point, or zeros.
    window->controller.reset();
    EXPECT_FLOAT_EQ(window->map_to_window(client_id, "", p).x, 3.f);
    EXPECT_FLOAT_EQ(window->get_client_params().width, 0.f);
    EXPECT_FLOAT_EQ(window->map_from_relative({0.5f, 0.5f}).x, 0.f);
}

TEST_F(workspace_test, TheTitleBarTextByAccountAndStatus) {
    struct row {
        bool registered;
        bool connection_lost;
        const char* shown; // null: the text is left out
    };
    const row rows[] = {
        {false, false, "you are not signed-in"},
        {false, true, "you are not signed-in"},
        {true, false, nullptr},
        {true, true, "working offline..."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.registered ? "registered" : "anonymous") +
                     (r.connection_lost ? ", offline" : ""));
        open(r.registered);
        window->on_signed(); // the status text empty
        if (r.connection_lost)
            window->on_connection_lost();
        const auto& line = bar()->info->node;
        if (r.shown) {
            EXPECT_FALSE(line->tag.suppressed);
            EXPECT_NE(info_page().find(r.shown), std::string::npos) << info_page();
        } else {
            EXPECT_TRUE(line->tag.suppressed);
        }
        controller.reset();
        data.reset();
        drain();
    }
}

TEST_F(workspace_test, EqualNotificationsRefreshTheAccountInformationOnce) {
    open(true);
    advance(500);
    ASSERT_EQ(panels_made, 1);
    window->on_connection_lost();
    window->on_connection_lost();
    EXPECT_EQ(panel_loads, 1);
    EXPECT_EQ(window->status_text, "working offline...");
    window->on_session_expired();
    EXPECT_EQ(panel_loads, 2);
    window->on_signed();
    EXPECT_EQ(panel_loads, 3);
    EXPECT_EQ(window->status_text, "");
}

TEST_F(workspace_test, UploadErrorTexts) {
    struct row {
        const char* table; // the table's "error:upload_error", or none
        const char* error;
        const char* status;
    };
    const row rows[] = {
        {nullptr, "quota", "File upload error, quota."},
        // A translation whose placeholders do not fit: the English text.
        {"Upload %s failed: %s", "quota", "File upload error, quota."},
        {"Upload error (%s)", "a<b", "Upload error (a<b)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.status);
        vqm::string_table::clear();
        if (r.table)
            use_strings(std::string("<string id=\"error:upload_error\">") + r.table + "</string>");
        open(true);
        window->on_upload_error(r.error);
        EXPECT_EQ(window->status_text, r.status);
        if (std::string(r.error) == "a<b") {
            // Shown as text in the title bar's page.
            EXPECT_NE(info_page().find("a&lt;b"), std::string::npos) << info_page();
            EXPECT_EQ(info_page().find("a<b"), std::string::npos) << info_page();
        }
        controller.reset();
        data.reset();
        drain();
    }
    EXPECT_TRUE(platform::win::headless::message_boxes().empty());
}

TEST_F(workspace_test, StatusLineTextIsShownAsText) {
    use_strings("<string id=\"status:loading_library\">Books &amp; &lt;notes&gt;</string>");
    open();
    auto* line =
        dynamic_cast<vqm::frame::status_frame*>(window->find_child("client_application_status"));
    ASSERT_TRUE(line && line->status && line->status->page);
    const auto& html = line->status->page->node->tag.html;
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("Books &amp; &lt;notes&gt;"), std::string::npos) << *html;
}

TEST_F(workspace_test, ClosingKeepsOnlyTheHomePageAndSaysSoLater) {
    use_strings("<string id=\"msg:closing\">Closing...</string>");
    open();
    advance(500);
    window->update_views(screen("library", "library_view"));
    window->on_closing();
    ASSERT_EQ(window->children.size(), 1u);
    EXPECT_EQ(window->children.begin()->first, "wallpaper");
    EXPECT_FALSE(excluded("background"));
    drain();
    advance(699);
    EXPECT_FALSE(window->find_child("client_application_status"));
    advance(1);
    auto* line =
        dynamic_cast<vqm::frame::status_frame*>(window->find_child("client_application_status"));
    ASSERT_TRUE(line);
    EXPECT_NE(line->status->page->node->tag.html->find("Closing..."), std::string::npos);
}

TEST_F(workspace_test, TheAccountPopupTogglesAndIsRecreatedOnARefresh) {
    open(true);
    window->on_account_info();
    auto* first =
        dynamic_cast<vqm::frame::account_info_popup*>(window->find_child("account_info_popup"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->find_child(vqm::frame::account_info_popup::panel_name));
    EXPECT_EQ(first->anchor_node, bar()->account_info_button->node);
    EXPECT_FALSE(bat::bc::is_visible(first->element)); // until the panel's size is known
    auto* panel =
        dynamic_cast<test_panel*>(first->find_child(vqm::frame::account_info_popup::panel_name));
    ASSERT_TRUE(panel && panel->links.extent);
    pui::extent_info extent;
    extent.content_height = 77;
    panel->links.extent(extent);
    drain(); // placed at the account button, and shown
    EXPECT_TRUE(bat::bc::is_visible(first->element));
    EXPECT_EQ(bat::bc::find_corner_coord("top-right", "y",
                                         bat::bc::find_box(first->element, "body_extent"))
                  ->text(),
              "77");

    // A status change while it is open: a fresh popup.
    const auto before = window->children.at("account_info_popup").held;
    window->on_connection_lost();
    ASSERT_TRUE(window->find_child("account_info_popup"));
    EXPECT_NE(window->children.at("account_info_popup").held, before);
    // The button again: closed.
    window->on_account_info();
    EXPECT_FALSE(window->find_child("account_info_popup"));
}

TEST_F(workspace_test, ThePanelsExtentSizesItsPlace) {
    open(true);
    pui::extent_info extent;
    extent.content_height = 123;
    window->on_account_info_extent(extent);
    EXPECT_EQ(bat::bc::find_corner_coord("top-right", "y",
                                         bat::bc::find_box(layout, "account_info_extent"))
                  ->text(),
              "123");
}

TEST_F(workspace_test, AccountInformationWaitsForTheResolvedLayout) {
    controller = std::make_unique<vqm::central>(nullptr, nullptr, central, proxy);
    controller->user_config = std::make_shared<vqm::user_config>();
    controller->workspace = std::make_unique<workspace>(*controller, proxy);
    window = static_cast<workspace*>(controller->workspace.get());
    bind(main_layout());
    window->update_account_info(true);
    EXPECT_EQ(panels_made, 0);
    EXPECT_EQ(window->status_text, "connecting...");
}

} // namespace
