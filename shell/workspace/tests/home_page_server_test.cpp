// The home page and the feedback form against quarlo-server, serving the
// site's pages of server/site: the anonymous account's real data manager,
// online. First the home page's retries and reloads, with the server made to
// fail and the queues' clock moved by the test; then the main window of the
// default skin on the headless desktop, where the user follows the page's
// feedback link, types into the form and sends it.
#include "shell/workspace/title_bar.h"
#include "shell/workspace/wall.h"
#include "shell/workspace/workspace.h"

#include "core/itemtree/item_file.h"
#include "core/text/string_table.h"
#include "data/manager/tests/session_fixture.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/visibility.h"
#include "layout/tests/expect_screen.h"
#include "layout/tests/skin_fixture.h"
#include "layout/web/web_page.h"
#include "platform/win/window_api.h"
#include "shell/controller/central.h"
#include "shell/frames/message_popup.h"
#include "shell/frames/tests/frames_fixture.h"
#include "windowing/notus/winobj.h"
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/pump_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
using namespace std::chrono_literals;
using quarlo_server::rule;
using quarlo_server::testing::server_process;
using request = bat::data_manager::request;

// Makes the server answer the home page `times` times with status 500.
rule failing(int times) {
    rule r;
    r.path = "/app/wall/";
    r.status = 500;
    r.times = times;
    return r;
}

fs::path site_folder() {
    return fs::path(QUARLO_SOURCE_DIR) / "server" / "site";
}

// The anonymous account's data manager, which keeps what it is asked.
struct recording_data : vqm::appdata_manager {
    using appdata_manager::appdata_manager;
    void process(connection* c, std::int32_t id, const request& r) override {
        asked.push_back(r);
        appdata_manager::process(c, id, r);
    }
    std::vector<request> of(const std::string& tag) const {
        std::vector<request> out;
        for (const request& r : asked)
            if (r.tag == tag)
                out.push_back(r);
        return out;
    }
    std::vector<request> asked;
};

// The site on quarlo-server, a scratch data folder and the built-in strings.
struct served_site {
    served_site() {
        std::ifstream strings(fs::path(QUARLO_SOURCE_DIR) / "resources/res/strings.rsd");
        EXPECT_TRUE(vqm::string_table::load(strings));
    }
    ~served_site() {
        // The data manager moved the process's log into its user's folder.
        shutdown_logging();
        vqm::string_table::clear();
        fs::remove_all(home);
    }

    // The anonymous account's manager below `parent`, online and started.
    template <class Pump>
    std::shared_ptr<recording_data> start_data(tb::aqueue& parent, const Pump& pump) {
        bool started = false;
        vqm::appdata_manager::callbacks notify;
        notify.started = [&started] { started = true; };
        auto made = std::make_shared<recording_data>(parent, vqm::appdata_manager::user_mode{},
                                                     true, notify);
        EXPECT_TRUE(pump([&started] { return started; }));
        made->notifications().started = nullptr;
        return made;
    }
    // The page requests the server got.
    int page_requests() const {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.target.rfind("/app/wall/", 0) == 0 ? 1 : 0;
        return n;
    }

    fs::path home = test_fixtures::fresh_test_folder("quarlo_home_page_");
    server_process server{[] {
        auto s = session_test::deployment();
        s.root = site_folder().string();
        return s;
    }()};
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", home.string()};
    test_fixtures::scoped_env site{"QUARLO_SITE_ROOT", server.url()};
    test_fixtures::scoped_env backend{"QUARLO_BACKEND_ROOT", server.url()};
    test_fixtures::scoped_env key{"QUARLO_ANONYMOUS_KEY", nullptr};
};

// ---- the home page's retries ----

struct wall_on_server : ::testing::Test, served_site {
    void TearDown() override {
        home_page.reset();
        controller.reset();
        data.reset();
        test_fixtures::drain(central);
    }
    bool pump(const std::function<bool()>& done) { return test_fixtures::pump(central, done); }
    void start() {
        data =
            start_data(central, [this](const std::function<bool()>& done) { return pump(done); });
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central, proxy);
        controller->current_data = data;
        layout = frames_test::bcf("<content><base_layer><content><box id=\"wallpaper\"><content>"
                                  "<box id=\"html_wall\" type=\"web\"/></content></box></content>"
                                  "</base_layer></content>");
        home_page = std::make_unique<vqm::frame::wall>(
            [](const bat::update_info&) {}, bat::bc::find_box(layout, "wallpaper"),
            vqm::frame::wall::handlers{}, controller.get());
    }
    // Milliseconds until the wall's next load; -1 when none waits.
    std::int64_t next_load_ms() const {
        const auto& waiting = home_page->queue.delayed;
        if (waiting.size() != 1)
            return -1;
        return (waiting.begin()->first - tb::aqueue::now_ns()) / 1'000'000;
    }
    // Waits for the answer to the wall's latest request.
    bool answered(int failures, const std::string& look) {
        return pump([&] {
            return home_page->failures == failures && home_page->element->tag.selector == look &&
                   !home_page->queue.delayed.empty();
        });
    }

    session_test::moved_clock clock;
    tb::aqueue central{"central_manager"};
    bat::uiproxy proxy;
    std::shared_ptr<recording_data> data;
    std::unique_ptr<vqm::central> controller;
    jj::xml::layout_pointer layout;
    std::unique_ptr<vqm::frame::wall> home_page;
};

TEST_F(wall_on_server, ThreeFailuresRetryAtHalfASecondAndTheFourthRequestBringsThePage) {
    server.add_rule(failing(3));
    start();
    ASSERT_TRUE(pump([&] { return !data->of("page").empty(); }));
    EXPECT_EQ(data->of("page")[0].path.path,
              server.url("app/wall/") + "?loc_=en-us&plat_=win&skin_=default&ver_=1.0.124");
    for (int failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE(failure);
        ASSERT_TRUE(answered(failure, ""));
        EXPECT_FALSE(home_page->html);
        EXPECT_NEAR(next_load_ms(), 500, 20);
        clock.advance(500ms);
        ASSERT_TRUE(pump([&] { return page_requests() == failure + 1; }));
    }
    ASSERT_TRUE(answered(0, "online"));
    EXPECT_TRUE(home_page->html);
    EXPECT_FALSE(home_page->connection);
    EXPECT_NEAR(next_load_ms(), vqm::frame::wall::reload_interval_ms, 1000);
    const auto* page =
        bat::bc::find_box(layout, "html_wall")->tag.content.get<pui::web_box::content>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->kind, 1);
    EXPECT_EQ(page->base, server.url());
    // The page's marker filled from the string table, its links as they are.
    EXPECT_NE(page->source.find("<p>Your books, your notes, your desk.</p>"), std::string::npos)
        << page->source;
    EXPECT_EQ(page->source.find("[bc:"), std::string::npos);
    EXPECT_NE(page->source.find("href=\"#quarlo_event?act_=forums\""), std::string::npos);
    EXPECT_NE(page->source.find("href=\"#quarlo_event?act_=feedback\""), std::string::npos);
}

TEST_F(wall_on_server, TheFourthFailureShowsTheOfflineLookForThreeHours) {
    server.add_rule(failing(4));
    start();
    for (int failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE(failure);
        ASSERT_TRUE(answered(failure, ""));
        EXPECT_NEAR(next_load_ms(), 500, 20);
        clock.advance(500ms);
    }
    ASSERT_TRUE(answered(4, "default"));
    EXPECT_FALSE(home_page->html);
    EXPECT_TRUE(bat::bc::is_visible(home_page->element));
    EXPECT_NEAR(next_load_ms(), vqm::frame::wall::reload_interval_ms, 1000);
    EXPECT_EQ(page_requests(), 4);
    // Three hours later the page comes, and the count starts again.
    clock.advance(std::chrono::milliseconds(vqm::frame::wall::reload_interval_ms));
    ASSERT_TRUE(answered(0, "online"));
    EXPECT_EQ(page_requests(), 5);
    EXPECT_TRUE(home_page->html);
}

// ---- the home page and the feedback form on the screen ----

// The UI thread and the controller's thread are both the test's: the main
// window of the default skin at 2.5 % from the corner of a 640 x 480
// full-screen area (607 x 455 pixels at 16, 12).
struct home_page_screen : uiproxy_test::stage, served_site {
    void SetUp() override {
        stage::SetUp();
        w::headless::activate({640, 503, 0xFF000000});
        clock.install();
        pui::install_web_page_host();
        skin_fixture::zip_folder(fs::path(QUARLO_SOURCE_DIR) / "resources/skins/default", archive);
        data = start_data(*owner_queue,
                          [this](const std::function<bool()>& done) { return serve_until(done); });
        controller = std::make_unique<vqm::central>(nullptr, nullptr, *owner_queue, proxy);
        controller->user_config = std::make_shared<vqm::user_config>();
        controller->current_data = data;
        frame = std::make_unique<vqm::frame::workspace>(*controller, proxy);
    }
    void TearDown() override {
        frame.reset();
        controller.reset();
        data.reset();
        serve_until([] { return false; }, 50);
        stage::TearDown();
    }

    void open() {
        const fs::path copy = home / "layout" / "layout.bcf";
        ASSERT_TRUE(skin_fixture::extract_entry(archive.string(), "layout.bcf", copy));
        frame->set_bcf([] {}, copy.parent_path().string(),
                       bat::item_path("", archive.string(), 0, 1),
                       bat::bc::load_bcf_file(copy.string()), cache);
        ASSERT_TRUE(serve_until([this] { return !frame->resolver && frame->library; }));
    }
    vqm::frame::wall* home_page() const {
        return dynamic_cast<vqm::frame::wall*>(frame->find_child("wallpaper"));
    }
    std::string feedback_dialog() const {
        for (const auto& [name, entry] : frame->children)
            if (name.rfind("$$feedback_frame$$_", 0) == 0)
                return name;
        return std::string();
    }
    // The screen point `x`, `y` pixels from the top-left corner of the
    // installed element `id`.
    w::point at(const std::string& id, int x, int y) {
        const pui::element* e = installed(id);
        EXPECT_TRUE(e) << id;
        if (!e)
            return {0, 0};
        // World units to pixels, as the window draws them.
        const auto root = pui::get_world_params(proxy.layout->root, element_of(proxy.layout->root));
        const auto p = pui::get_world_params(proxy.layout->root, e);
        const auto& config = *controller->user_config;
        return {config.left + static_cast<int>(proxy.scale(p.x) + 0.5f) + x,
                config.top + static_cast<int>(proxy.scale(root.height - (p.y + p.height)) + 0.5f) +
                    y};
    }
    void click_at(w::point p) {
        clock.advance(1000);
        w::headless::mouse_move(p);
        pump();
        w::headless::mouse_down(p);
        pump();
        w::headless::mouse_up(p);
        pump();
        settle();
    }
    // Keys typed into the focused page. A live page takes its keys before
    // they are dispatched, as the program's message loop hands them over.
    void type(const std::string& keys) {
        for (char c : keys) {
            const unsigned vk = c == ' ' ? 0x20u : static_cast<unsigned>(std::toupper(c));
            w::headless::key(vk, true);
            pump_keys();
            w::headless::key(vk, false);
            pump_keys();
        }
        settle();
    }
    static void pump_keys() {
        w::msg m;
        while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove)) {
            notus::impl::details::winobj* host = nullptr;
            for (w::hwnd h = m.window; h && !host; h = w::get_parent(h))
                if (auto* o = notus::impl::details::object_of(h); o && o->pre_translate)
                    host = o;
            if (host && host->pre_translate->translate_accelerator(&m) == 0)
                continue;
            w::translate_message(&m);
            w::dispatch_message(&m);
        }
    }
    // Follows the home page's feedback link; the form's page id.
    std::string open_feedback() {
        click_at(at(wall_page, 100, 156));
        EXPECT_TRUE(serve_until([this] { return !feedback_dialog().empty(); }));
        const std::string name = feedback_dialog();
        EXPECT_TRUE(serve_until([&] { return installed(form_page(name)); }));
        settle();
        return form_page(name);
    }
    static std::string form_page(const std::string& dialog) {
        return "/main_window/main/client_area/document_box/" + dialog + "/html";
    }
    // The feedback files written through the data manager (a write the
    // manager hands on to its own connection is one write).
    std::vector<request> feedback_writes() const {
        std::vector<request> out;
        for (const request& r : data->of("write_file"))
            if (r.user_id == "feedback" &&
                std::none_of(out.begin(), out.end(),
                             [&r](const request& o) { return o.path.path == r.path.path; }))
                out.push_back(r);
        return out;
    }
    // The content of a server file as the data manager gives it.
    std::string read_back(const std::string& server_path) {
        std::string content;
        bool done = false;
        auto* c = bat::data_manager::connection::create(data.get(), "test");
        c->send(request(
            bat::data_manager::request_path{bat::data_manager::request_path::server, server_path},
            "feedback", "read_file", [&](const bat::data_manager::reply& r) {
                std::ifstream in(r.path, std::ios::binary);
                content.assign(std::istreambuf_iterator<char>(in), {});
                done = true;
            }));
        EXPECT_TRUE(serve_until([&done] { return done; }));
        c->close();
        return content;
    }
    // Waits for the screen of the picture `name`: a quiet moment on a busy
    // machine is no sign that the window is drawn.
    void expect_screen(const std::string& name) {
        screen_test::expect_screen_after(
            [this] {
                run_ui();
                run_owner();
                pump();
            },
            fs::path(QUARLO_SOURCE_DIR) / "shell/tests/fixtures", name);
    }

    const std::string wall_page = "/main_window/main/wallpaper/html_wall";
    fs::path archive = home / "default.zip";
    std::shared_ptr<skin_fixture::zip_cache> cache =
        std::make_shared<skin_fixture::zip_cache>(home / "cache");
    std::shared_ptr<recording_data> data;
    std::unique_ptr<vqm::central> controller;
    std::unique_ptr<vqm::frame::workspace> frame;
};

TEST_F(home_page_screen, TheFeedbackLinkOpensTheFormAndTheFeedbackIsWritten) {
    open();
    // The page, and the title bar's text for the anonymous account.
    ASSERT_TRUE(serve_until([this] {
        const vqm::frame::title_bar* bar = frame->find_title_bar();
        return home_page() && home_page()->element->tag.selector == "online" &&
               installed(wall_page) && bar && bar->info && bar->info->node->tag.html &&
               bat::bc::is_visible(bar->info->node);
    }));
    settle();
    expect_screen("home_page.png");

    // The link, a text typed, "Send": the form goes, the file is written
    // under the anonymous account's key, and the user is thanked.
    const std::string form = open_feedback();
    expect_screen("feedback_form.png");
    click_at(at(form, 60, 70));
    type(" hi ");
    click_at(at(form, 48, 137));
    ASSERT_TRUE(serve_until([this] { return feedback_dialog().empty(); }));
    ASSERT_TRUE(serve_until([this] { return !feedback_writes().empty(); }));
    const request written = feedback_writes()[0];
    const std::string key = data->user_key();
    EXPECT_EQ(key, data->settings().anonymous.key);
    EXPECT_EQ(written.path.path.rfind("/user/feedback/" + key + "_", 0), 0u) << written.path.path;
    hicl::collection items;
    std::istringstream text(read_back(written.path.path));
    EXPECT_TRUE(hicl::read(items, text));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(vqm::doc::entry_text(*items[0], "user"), key);
    EXPECT_EQ(vqm::doc::entry_text(*items[0], "text"), "hi");
    auto* thanks = dynamic_cast<vqm::frame::message*>(frame->find_child("message"));
    ASSERT_TRUE(thanks);
    EXPECT_EQ(thanks->text, "Thanks for your feedback!");
    EXPECT_TRUE(serve_until([this] { return installed("/main_window/main/client_area/message"); }));

    // Spaces only, and a text cancelled: nothing more is written.
    const std::string blank = open_feedback();
    click_at(at(blank, 60, 70));
    type("   ");
    click_at(at(blank, 48, 137));
    ASSERT_TRUE(serve_until([this] { return feedback_dialog().empty(); }));
    const std::string cancelled = open_feedback();
    click_at(at(cancelled, 60, 70));
    type("no");
    click_at(at(cancelled, 140, 137));
    ASSERT_TRUE(serve_until([this] { return feedback_dialog().empty(); }));
    settle();
    EXPECT_EQ(feedback_writes().size(), 1u);
}

} // namespace
