// The main window with doubles: a layout written here and composed by the
// chrome controller (no resolver), a data manager that keeps its requests
// for the test to answer, account panels and library screens that record,
// and a UI call queue the test runs as the UI thread when it asks for one.
// Everything runs on the test's thread on the queue clock.
#pragma once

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
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"

#include "tests/fixtures/scoped_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace workspace_fixture {

using frames_test::bcf;
using jj::xml::layout_pointer;
using vqm::frame::active;
using vqm::frame::workspace;
using request = bat::data_manager::request;
using reply = bat::data_manager::reply;
using reply_status = bat::data_manager::reply_status;

// A data manager that keeps off disk and server; its user is told. It keeps
// every request for the test, which answers them by hand.
struct quiet_data : vqm::appdata_manager {
    // `from` and `id` are what an answer needs to find its way back. The connection is not owned
    // here, so `closed` must be checked before the pointer is used.
    struct received {
        connection* from;
        std::int32_t id;
        request r;
        bool closed = false; // its connection went; its address may serve another
    };

    using appdata_manager::appdata_manager;
    // Empty on purpose: the base class would open its database and sign in here, and the tests
    // need neither.
    void init_database() override {}
    void signin_() override {}
    void restore_session() override {}
    void process(connection* c, std::int32_t id, const request& r) override {
        // The request is copied because it must outlast this call; nothing is answered until a
        // test calls answer().
        got.push_back({c, id, r});
    }
    void cancel(connection* c) override {
        // Every request of the connection is marked, answered ones too, before the base class lets
        // go of it. Without the mark a late answer would go through a pointer to a connection that
        // may be gone.
        for (received& g : got)
            if (g.from == c)
                g.closed = true;
        appdata_manager::cancel(c);
    }
    // Answers request `i` unless its connection was closed meanwhile.
    void answer(std::size_t i, std::int32_t status, const std::string& data = std::string()) {
        // An index past the end throws from at() instead of reading a stray entry.
        const received& g = got.at(i);
        if (g.closed)
            return;
        reply r(g.r.user_id, bat::data_manager::reply_type::data, status);
        // With no text the reply still carries a stream, only an empty one, so a reader never
        // meets a null.
        r.data = std::make_shared<std::stringstream>(data);
        // The reply is delivered inside this call; what the receiver posts in turn waits for the
        // test's next drain.
        g.from->on_reply(g.id, r);
    }
    // The requests of one tag, in order.
    std::vector<request> of(const std::string& tag) const {
        // Closed and answered requests are included, so the size tells how many were ever made
        // with this tag.
        std::vector<request> out;
        for (const received& g : got)
            if (g.r.tag == tag)
                out.push_back(g.r);
        return out;
    }

    // Entries are only added, never removed, so an index found once keeps naming the same request.
    std::vector<received> got;
};

// An account panel that counts its reloads.
struct test_panel : vqm::frame::account_panel {
    // `loads` is the stage's own counter held by reference: it adds up over all panels and can be
    // read after a panel is gone, but it must outlive them. The panel uses the definition
    // "_registered_user" from main_layout.
    test_panel(const vqm::frame::account_panel_params& p, int& loads)
        : account_panel(nullptr, "registered_user", p.controller->own_queue, p.updater, p.name,
                        p.model, p.box),
          reloads(loads), links(p.links) {
        status_text = p.status_text;
    }
    // The base class is not called, so a reload asks the data manager for nothing.
    void load_user_info() override { ++reloads; }
    int& reloads;
    // Kept so that a test can call the window's handlers as the panel's page would.
    handlers links;
};

// A library screen that counts how often it lists its documents again.
struct test_library : active, vqm::frame::document_list {
    using active::active;
    // Counts every call, whatever the flag says.
    void show_documents(bool) override { ++shown; }
    int shown = 0;
};

// The parts are pasted in without escaping. Callers use this to add attributes through `id` or
// `type`, by closing the quote early, and so any page text in `body` must be escaped already.
inline std::string box(const std::string& id, const std::string& body = "",
                       const std::string& type = "v") {
    return "<box id=\"" + id + "\" type=\"" + type + "\">" + body + "</box>";
}
inline std::string looks() {
    // Ends without its closing quote, which box() adds: "up" becomes <box id="up" color="#808080"
    // type="color">.
    const std::string color = "\" color=\"#808080";
    return "<content>" + box("up" + color, "", "color") + box("down" + color, "", "color") +
           box("mouseover" + color, "", "color") + "</content>";
}
inline std::string labeled(const std::string& id) {
    // The page in the label is XML text, so its tags are written as entities; once parsed the
    // source reads <p>x</p>.
    return box(id, "<content>" + box("button", looks()) +
                       box("label", "<source>&lt;p&gt;x&lt;/p&gt;</source>", "web") + "</content>");
}

// The main layout: a 1 x 1 window holding "main" with everything the
// window looks up, `extra` inside "main", and the definitions of the
// screens the tests open (`more_definitions` added).
inline std::string main_layout(bool with_client_area = true, bool with_main = true,
                               const std::string& extra = "",
                               const std::string& more_definitions = "") {
    // The [bc:info] mark in the "info" page is where the title bar's text goes, and info_page()
    // reads the result.
    const std::string title =
        box("title_bar", "<content>" + box("account_info_button", looks()) +
                             box("app_close_button", looks()) + box("minimize_button", looks()) +
                             box("maximize_button", looks()) + box("minimal_ui_button", looks()) +
                             box("info", "<source>&lt;p&gt;[bc:info]&lt;/p&gt;</source>", "web") +
                             "</content>");
    const std::string extent =
        box("account_info_extent", "<corners><point name=\"top-right\"><x>1</x>"
                                   "<y ref=\"self\" units=\"px\">10</y></point></corners>");
    // Corners are fractions, so the area runs from 0.1 to 0.9 across and from 0.1 to 0.5 up, 0.8
    // by 0.4 in all. Without it the window has no place to open its screens.
    const std::string client =
        with_client_area
            ? box("client_area",
                  "<corners><point name=\"bottom-left\"><x>0.1</x><y>0.1</y></point>"
                  "<point name=\"top-right\"><x>0.9</x><y>0.5</y></point></corners><content>" +
                      extent + box("document_box") + "</content>")
            : "";
    const std::string inside = title + box("background\" color=\"#FFFFFF", "", "color") +
                               box("application_status") + box("client_area_account_info") +
                               client + labeled("notes_button") + labeled("open_library_button") +
                               labeled("open_desk_button") + labeled("open_file_button") +
                               labeled("recent_docs_button") + extra;
    // Without "main" the same boxes sit under another name, so it is the lookup of "main" that
    // fails and not the layout as a whole.
    const std::string main = with_main ? box("main", "<content>" + inside + "</content>")
                                       : box("elsewhere", "<content>" + inside + "</content>");
    std::string definitions;
    // Definitions have a leading underscore that the screens leave out: screen() passes
    // "library_view" for the box "_library_view".
    for (const char* d : {"library_view", "desk_view", "signin_dialog", "signup_dialog",
                          "account_edit_dialog", "forum", "some_popup", "registered_user"})
        definitions += box(std::string("_") + d, "", "p");
    // A document frame with its title line, and a loader with its status line.
    definitions +=
        box("_document_frame",
            "<content>" +
                box("frame_title", "<content>" + box("html", "<source>[bc:title]</source>", "web") +
                                       "</content>") +
                "</content>",
            "p");
    definitions +=
        box("_loader_frame",
            "<content>" + box("text_status", "<content>" + box("html", "", "web") + "</content>") +
                "</content>",
            "p");
    // This one keeps the default type, unlike the screens and popups around it, which are of type
    // "p".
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
    // The nesting down to "html_message" matters, as the message text replaces [bc:msg] in that
    // innermost page.
    definitions +=
        box("_message",
            "<content>" + box("extent") +
                box("body", "<content>" +
                                box("message_box",
                                    "<content>" +
                                        box("html_message",
                                            "<source>&lt;p&gt;[bc:msg]&lt;/p&gt;</source>", "web") +
                                        "</content>") +
                                "</content>") +
                "</content>",
            "p");
    definitions += more_definitions;
    // Two elements side by side with no root around them, the form in which bind() hands the text
    // to bcf().
    return "<content><base_layer><content>" +
           box("main_window",
               "<content>" + box("body\" color=\"#FFFFFF", "", "color") + main + "</content>") +
           "</content></base_layer></content><definitions>" + definitions + "</definitions>";
}

class stage : public frames_test::stage {
protected:
    void SetUp() override {
        frames_test::stage::SetUp();
        platform::win::headless::activate();
        // The makers are shared by the whole program and capture this fixture, so TearDown must
        // take them out again.
        vqm::frame::account_panel_registry::set([this](const vqm::frame::account_panel_params& p) {
            ++panels_made;
            return std::make_shared<test_panel>(p, panel_loads);
        });
        vqm::frame::library_registry::set(
            [this](tb::aqueue& parent, std::uint32_t, std::shared_ptr<vqm::user_store>,
                   bat::data_manager*, std::function<void()> on_loaded) {
                // The queue and the callback are kept instead of used, which leaves the library
                // loading until a test calls load_library().
                library_queue = &parent;
                library_loaded = std::move(on_loaded);
                // Null unless the test has set made_library before the window asks.
                return made_library;
            });
    }
    void TearDown() override {
        // The controller owns the window, so it goes first, then the data manager; the drain runs
        // what they left in the queue while the fixture is still whole.
        controller.reset();
        data.reset();
        drain();
        if (ui_thread_on) {
            // Calls still waiting are run before the target is withdrawn. The target is a member
            // of this fixture and must not stay registered after it.
            run_ui();
            set_ui_call_target(nullptr);
        }
        // An empty function takes out the maker, whose captured `this` is about to become invalid.
        vqm::frame::account_panel_registry::set({});
        vqm::frame::library_registry::set({});
        vqm::string_table::clear();
        frames_test::stage::TearDown();
    }

    // A main window for the anonymous account or a registered user, bound
    // to `text` and composed, its layout resolved.
    void open(bool registered = false, const std::string& text = main_layout()) {
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central, proxy);
        // Must be set before bind(), which hands this configuration to the chrome controller.
        controller->user_config = std::make_shared<vqm::user_config>();
        // Left as it is made, the mode stands for the anonymous account; a stored user needs a key
        // as well.
        vqm::appdata_manager::user_mode mode;
        if (registered) {
            mode.mode = vqm::appdata_manager::user_mode::stored_user;
            mode.user_key = "0123456789ABCDEF0123456789ABCDEF";
        }
        data =
            std::make_shared<quiet_data>(central, mode, false, vqm::appdata_manager::callbacks{});
        // Set before the window is made, so that the window finds its data manager from the start.
        controller->current_data = data;
        drain();
        // The controller's own main window: popups find the composed
        // layout through it.
        controller->workspace = std::make_unique<workspace>(*controller, proxy);
        // The controller keeps its window under a base type. This pointer owns nothing and is
        // invalid once the controller is reset.
        window = static_cast<workspace*>(controller->workspace.get());
        bind(text);
        // There is no resolver to report that the layout is ready, so the test says so itself, and
        // only after bind() has filled in the boxes.
        window->on_resolved();
        drain();
    }
    // What set_bcf does, without the resolver.
    void bind(const std::string& text) {
        layout = bcf(text);
        window->model = layout;
        window->main_box = bat::bc::find_box(layout, "main");
        // Searched for inside "main" and not in the whole layout, so a layout without "main" gives
        // no client area either, though one is present under "elsewhere".
        window->client_area = bat::bc::find_box(window->main_box, "client_area");
        // The chrome controller works on the window's own queue and on the same layout object the
        // tests look at, so changes it makes are seen through `layout`.
        window->controller = std::make_shared<vqm::bc::workspace>(window->queue, layout, "",
                                                                  controller->user_config);
        window->controller->events["updated"] = [this] { window->on_updated(); };
    }
    // Counts whole-window redraws from now on.
    void count_redraws() {
        redraws = 0;
        // Takes the place of the handler from bind() and still passes the update on, so the window
        // behaves as before. Call it after open(), which would put the plain handler back.
        window->controller->events["updated"] = [this] {
            ++redraws;
            window->on_updated();
        };
    }
    void load_library() {
        // The window must have asked for a library first; the callback and the queue are stored
        // together, so this check covers both.
        ASSERT_TRUE(library_loaded);
        // Posted and not called, so the window hears of it as queued work, the way a real load
        // would end.
        library_queue->post(library_loaded);
        drain();
    }
    std::shared_ptr<active> screen(const std::string& name, const std::string& definition) {
        // Only these two definitions need a document list; any other name gives a plain screen
        // that counts nothing.
        if (definition == "library_view" || definition == "desk_view")
            return std::make_shared<test_library>(nullptr, definition, window->queue, updater(),
                                                  name, layout, window->client_area);
        return std::make_shared<active>(nullptr, definition, window->queue, updater(), name, layout,
                                        window->client_area);
    }
    bat::update_callback updater() {
        // `window` is read when an update arrives, not when the callback is made, so after another
        // open() updates go to the new window.
        return [this](const bat::update_info& info) { window->update(info); };
    }
    vqm::frame::title_bar* bar() const { return window->find_title_bar(); }
    bool account_button_shown() const {
        // False when there is no title bar, when it has no account button, or when the button is
        // hidden.
        return bar() && bar()->account_info_button &&
               bat::bc::is_visible(bar()->account_info_button->node);
    }
    bool excluded(const std::string& id) const {
        // The box must exist in the layout, for the result is used without a check.
        return bat::bc::find_box(layout, id)->tag.suppressed;
    }
    std::string info_page() const {
        // Empty text when the info page has not been filled yet; the title bar itself must be
        // there.
        const auto& html = bar()->info->node->tag.html;
        return html ? *html : std::string();
    }
    void use_strings(const std::string& strings) {
        // Callers give only the <string> elements. The table is shared by the whole program, which
        // is why TearDown clears it.
        std::istringstream in("<strings xmlns=\"http://quarlo.example/schema/rsd\">" + strings +
                              "</strings>");
        ASSERT_TRUE(vqm::string_table::load(in));
    }

    // From now on calls for the UI thread queue up until `run_ui`, which
    // runs them on the test's thread.
    void use_ui_thread() {
        ui_target.queue = &ui_calls;
        // Reports success without waking anyone: the call simply stays in `ui_calls`.
        ui_target.post = [](std::intptr_t) { return true; };
        // Names the test's thread as the UI thread, since run_ui() runs the calls there.
        ui_target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&ui_target);
        ui_thread_on = true;
    }
    void run_ui() {
        // Goes on until the queue is empty, so calls added by a running call are run as well.
        while (!ui_calls.empty())
            run_one_ui_call(ui_calls);
    }

    // Set while the fixture is built, before SetUp makes anything that reads it, so program data
    // lands in the test's own folder.
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", (dir / "data").string()};
    test_fixtures::scoped_env site{"QUARLO_SITE_ROOT", "http://site.example/"};
    // Declared before the controller, which keeps using it, and therefore destroyed after it.
    bat::uiproxy proxy;
    std::shared_ptr<quiet_data> data;
    std::unique_ptr<vqm::central> controller;
    workspace* window = nullptr; // the controller's
    // Counts panels created, while panel_loads counts reloads over all of them, so a test can tell
    // a new panel from an old one refreshed.
    int panels_made = 0;
    int panel_loads = 0;
    int redraws = 0;
    // Belongs to whoever asked for the library; null until then.
    tb::aqueue* library_queue = nullptr;
    std::function<void()> library_loaded;
    std::shared_ptr<vqm::doc::library> made_library; // what the window's library maker gives
    tool_info ui_calls;
    ui_call_target ui_target;
    // Tells TearDown whether there is a call target to empty and withdraw.
    bool ui_thread_on = false;
};

} // namespace workspace_fixture
