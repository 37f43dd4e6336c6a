// A stage for the reading frames' tests: the headless desktop with the
// test's thread as UI thread and as the controller's thread, a real
// controller (`vqm::central`) serving the anonymous account of a fresh data
// folder, and a main window double holding the default skin's layout, in
// whose document area "document_box" the frames go.
//
// Two ways to play: without composing, the test hands the frames the
// reports of their web boxes itself (`report_extent`); with `live` set,
// every redraw a frame asks for composes the whole layout and installs it,
// so that real pages render and report, and `settle` runs the UI's and the
// frames' work until both are idle.
#pragma once

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/xml/namespaces.h"
#include "documents/locator/locator.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/composer.h"
#include "layout/composer/root_layer.h"
#include "layout/resolver/bcf_resolver.h"
#include "layout/walker/layout_walker.h"
#include "layout/web/web_page.h"
#include "reading/frames/publication.h"
#include "reading/frames/pvs_tool.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "shell/controller/central.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "shell/frames/fragment.h"
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace reading_test {

namespace fs = std::filesystem;

// Read by the queues of worker threads too (the EPUB compiler's).
inline std::atomic<std::int64_t> queue_now{1'000'000'000'000};
inline std::int64_t queue_clock() {
    return queue_now.load();
}

inline fs::path source_dir() {
    return fs::path(test_paths::source_dir());
}
inline std::string test_book(const std::string& name) {
    return (fs::path(test_paths::testdata_dir()) / "epub" / name).string();
}
inline std::string fixture_book() {
    return (source_dir() / "tests" / "fixtures" / "epub" / "two_chapters.epub").string();
}
// The same book, its spine saying that its pages progress right to left.
inline std::string right_to_left_book() {
    return (source_dir() / "tests" / "fixtures" / "epub" / "two_chapters_rtl.epub").string();
}

// The user's data manager, keeping the requests the test asks it to hold
// for the test to answer.
struct test_data : vqm::appdata_manager {
    using appdata_manager::appdata_manager;

    struct held_request {
        bat::data_manager::connection* connection;
        std::int32_t id;
        request r;
    };

    void process(connection* c, std::int32_t id, const request& r) override {
        seen.push_back(r);
        if (hold_tags.count(r.tag)) {
            held.push_back({c, id, r});
            return;
        }
        appdata_manager::process(c, id, r);
    }
    // Answers the held request of `tag` with `answer`.
    bool answer(const std::string& tag, const reply& answer) {
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->r.tag == tag) {
                it->connection->on_reply(it->id, answer);
                held.erase(it);
                return true;
            }
        return false;
    }

    std::set<std::string> hold_tags;
    std::vector<request> seen;
    std::vector<held_request> held;
};

// Gives the first box `id` below `node` the id `new_id`, as a skin without
// that box would be.
inline void rename_box(const jj::xml::layout_pointer& node, const std::string& id,
                       const std::string& new_id) {
    const auto box = bat::bc::find_box(node, id);
    ASSERT_TRUE(box) << id;
    auto* start = std::get_if<jj::xml::event::start_element>(&box->node);
    ASSERT_TRUE(start);
    for (auto& a : start->attributes)
        if (a.name == "id")
            a.value = new_id;
}

// The main window's layout controller as the popups see it: the stage's
// last composition (`stage::record`).
struct composed_layout : vqm::bc::fragment {
    composed_layout(tb::aqueue& parent, jj::xml::layout_pointer layout,
                    const vqm::bc::root_layer_record& composed)
        : fragment(parent, std::move(layout), ""), record(composed) {}
    void update(const bat::update_info&, bool) override {}
    void bind_layout(bool) override {}
    vqm::bc::root_layer_record root_layer() override { return record; }
    const vqm::bc::root_layer_record& record;
};

class stage : public uiproxy_test::stage {
protected:
    void SetUp() override {
        uiproxy_test::stage::SetUp();
        platform::win::headless::options screen;
        screen.screen_width = screen_width;
        screen.screen_height = screen_height;
        screen.desktop_color = 0xFF000000;
        platform::win::headless::activate(screen);
        pui::install_web_page_host();
        tb::aqueue::set_clock(&queue_clock);
        init_logging((dir / "log.txt").string());

        controller = std::make_unique<vqm::central>(nullptr, nullptr, root, proxy);
        vqm::appdata_manager::user_mode anonymous;
        anonymous.mode = vqm::appdata_manager::user_mode::anonymous;
        data = std::make_shared<test_data>(controller->own_queue, anonymous, false,
                                           vqm::appdata_manager::callbacks());
        controller->current_data = data;
        drain();
        // As the controller opens it once its user's data are ready: what
        // must outlive a book (its last history write) goes through it.
        controller->connection = bat::data_manager::connection::create(data.get(), "central");
        // The data manager moved the log into the user's folder.
        shutdown_logging();
        init_logging((dir / "log.txt").string());

        std::ifstream strings(source_dir() / "resources" / "res" / "strings.rsd");
        ASSERT_TRUE(vqm::string_table::load(strings));
        load_skin();
        controller->workspace = std::make_unique<controller_test::quiet_workspace>(*controller);
        controller->workspace->model = layout;
    }
    void TearDown() override {
        if (live)
            vqm::set_root_layer_accessor({});
        frames.clear();
        drain();
        data.reset();
        controller.reset();
        drain();
        tb::aqueue::set_clock(nullptr);
        uiproxy_test::stage::TearDown();
        pui::web_page_host_registry::set({});
        vqm::string_table::clear();
        shutdown_logging();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // ---- The skin ----

    // The default skin's layout from the source tree, on a base layer of
    // the screen's size whose unit is a pixel.
    void load_skin() {
        skin_folder = (source_dir() / "resources" / "skins" / "default").string();
        layout = bat::bc::load_bcf_file((fs::path(skin_folder) / "layout.bcf").string());
        ASSERT_TRUE(layout);
        const auto root = bat::bc::composer::find_root(layout);
        const auto corners = root->find_child(bat::bc::bcf_name("corners"));
        vqm::frame::remove_child_node(corners, root);
        const std::string w = std::to_string(screen_width / layout_unit),
                          h = std::to_string(screen_height / layout_unit);
        add_fragment(root,
                     "<corners><point name=\"bottom-left\"><x units=\"abs\">0</x><y "
                     "units=\"abs\">0</y></point><point name=\"top-right\"><x units=\"abs\">" +
                         w + "</x><y units=\"abs\">" + h + "</y></point></corners>");
        document_box = bat::bc::find_box(layout, "document_box");
        // The dependencies as the skin's resolver leaves them: the skin's
        // files, ready (a box waits for its dependencies before it shows).
        for (const auto& dep : layout->select_descendants(bat::bc::bcf_name("dep")))
            for (const auto& path : dep->select_children(bat::bc::bcf_name("path"))) {
                path->tag.path = (fs::path(skin_folder) / path->text()).string();
                path->tag.state = bat::node_state::ready;
            }
    }
    static void add_fragment(const jj::xml::layout_pointer& parent, const std::string& text) {
        std::istringstream in("<?xml version=\"1.0\"?><wrap xmlns=\"" + bcf_namespace + "\">" +
                              text + "</wrap>");
        const auto wrap = jj::xml::parse_layout(in);
        for (const auto& child : wrap->children)
            if (child.second->is_element())
                vqm::frame::append_child_node(child.second, parent);
    }
    // The pictures and style sheet of the skin, for a live screen.
    void load_skin_resources() {
        for (const auto& image : layout->select_descendants(bat::bc::bcf_name("image"))) {
            const auto path = image->find_child(bat::bc::bcf_name("path"));
            if (!path)
                continue;
            const std::string file = (fs::path(skin_folder) / path->text()).string();
            proxy.get_image(
                file, bat::image_origin_of(file, vqm::applet::bcf_resolver::skin_picture_box),
                root.get_reference(), [image](std::shared_ptr<bat::image_proxy> picture) {
                    image->tag.image = std::move(picture);
                    image->tag.state = bat::node_state::ready;
                });
        }
        proxy.set_style_sheet(test_fixtures::read_file(fs::path(skin_folder) / "common.css"));
        settle();
    }

    // The screen as the running program shows it: every redraw composes and
    // shows the whole layout with the skin's pictures and style sheet, and
    // the popups see that composition as the main window's (the tear-down
    // takes it back).
    void go_live() {
        controller->workspace->controller =
            std::make_shared<composed_layout>(controller->own_queue, layout, record);
        vqm::set_root_layer_accessor([this] { return record; });
        live = true;
        load_skin_resources();
        show();
        settle();
    }

    // ---- Playing the threads ----

    void drain() { test_fixtures::drain(root); }
    void advance(int ms) {
        queue_now += std::int64_t(ms) * 1'000'000;
        drain();
    }
    // Runs the UI calls, the window messages and the queues until all are
    // idle.
    void settle() {
        for (int quiet = 0, round = 0; quiet < 3 && round < 2000; ++round) {
            const bool work = !calls.empty() || !test_fixtures::queue_tree_idle(root);
            run_ui();
            pump();
            test_fixtures::drain(root);
            quiet = work ? 0 : quiet + 1;
        }
    }
    // Services everything until `done` holds (true) or `bound` passed; the
    // EPUB compiler works on a thread of its own meanwhile.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::seconds bound = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            root.items.wait(10);
            run_ui();
            pump();
            test_fixtures::drain(root);
        }
        return true;
    }

    // The frames' redraw requests: recorded, and with `live` the whole
    // layout is composed and shown, then handed to `composed` (as the main
    // window hands each composition to its frames).
    bat::update_callback recorder() {
        return [this](const bat::update_info& info) {
            updates.push_back(info.node);
            if (!live)
                return;
            show();
            if (composed)
                composed(info);
        };
    }
    void show() {
        const auto scale = [unit = layout_unit](float v) { return v * unit; };
        record = vqm::bc::compose_layout(layout, skin_folder, false, scale);
        if (record.valid)
            proxy.update_layout(record.root_box, record.scale);
    }

    // ---- Frames ----

    std::shared_ptr<vqm::frame::publication> open(const std::string& path,
                                                  const std::string& title = "",
                                                  const std::string& name = "$$doc_frame$$_1") {
        vqm::frame::publication::params p;
        p.item_path = bat::item_path(path, 0);
        p.title = title;
        auto frame = std::make_shared<vqm::frame::publication>(
            recorder(), nullptr, controller.get(), name, "document_frame", layout, document_box, p);
        frames.push_back(frame);
        return frame;
    }
    // Waits until the frame's book is loaded, its edition's pictures
    // fetched (the book reports itself updated after each), and its first
    // position set off.
    bool loaded(const std::shared_ptr<vqm::frame::publication>& f) {
        const bool done =
            run_until([&] { return f->package_ready && f->document && !f->document->resolver; });
        drain();
        return done;
    }

    // ---- The spread ----

    // The test book (or `book`) opened, its page-view size measured and its
    // first spread (or page, with `single`) made.
    std::shared_ptr<vqm::frame::publication> shown(bool single = false,
                                                   const std::string& book = fixture_book()) {
        if (single) {
            EXPECT_TRUE(data->store().write_book_history("0", {{"single_page", "1"}}));
        }
        auto f = open(book);
        EXPECT_TRUE(loaded(f));
        report_extent(pvs_box(), 300, 300);
        EXPECT_TRUE(f->position);
        return f;
    }
    // The spread of a reading frame (a book's, or the all-notes book's).
    static vqm::frame::book_gadget* spread(const std::shared_ptr<vqm::frame::book>& f) {
        return dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
    }
    // True once the spread's right page has its position (the spread is
    // made and both its pages asked for).
    static bool spread_made(const std::shared_ptr<vqm::frame::book>& f) {
        auto* s = spread(f);
        auto* right =
            s ? dynamic_cast<vqm::frame::book_page*>(s->find_child("right_page")) : nullptr;
        return right && right->position;
    }
    // True once the spread's slot `name` has its position and its page
    // gadget (its page is complete).
    static bool gadget_made(const std::shared_ptr<vqm::frame::book>& f, const std::string& name) {
        auto* s = spread(f);
        auto* page = s ? dynamic_cast<vqm::frame::book_page*>(s->find_child(name)) : nullptr;
        return page && page->position && page->find_child("page_gadget");
    }
    static vqm::frame::book_page* slot(const std::shared_ptr<vqm::frame::publication>& f,
                                       const std::string& name) {
        return dynamic_cast<vqm::frame::book_page*>(spread(f)->find_child(name));
    }
    static vqm::frame::page_body* body(const std::shared_ptr<vqm::frame::publication>& f,
                                       const std::string& name) {
        vqm::frame::book_page* s = slot(f, name);
        return s ? dynamic_cast<vqm::frame::page_body*>(s->find_child("page_body")) : nullptr;
    }
    // The pages of the test book's two chapters in `volume` (the frame's own
    // by default).
    static void count(const std::shared_ptr<vqm::frame::publication>& f, std::int32_t first,
                      std::int32_t second, std::int32_t volume = 0) {
        auto& pages = *f->document->locator;
        const std::int32_t v = volume ? volume : f->position->volume;
        pages.set_item_pages(f->position->style, v, "chapter1", {first, 0, 0});
        pages.set_item_pages(f->position->style, v, "chapter2", {second, 0, 0});
    }

    // The page of the web box "html" in the frame's box `id` ("" when it
    // shows none).
    static std::string page_of(const std::shared_ptr<vqm::frame::publication>& f,
                               const std::string& id) {
        const auto box = bat::bc::find_box(f->element, id);
        const auto html = bat::bc::find_box(box, "html");
        return html && html->tag.html ? *html->tag.html : std::string();
    }
    static bool shows(const std::shared_ptr<vqm::frame::publication>& f, const std::string& id) {
        return bat::bc::is_visible(bat::bc::find_box(f->element, id));
    }

    // The measuring box and its report.
    jj::xml::layout_pointer pvs_box() const {
        return bat::bc::find_box(layout, vqm::frame::pvs_tool::box_id);
    }
    // Hands `box` an extent report as its web page would, and runs what it
    // set off.
    void report_extent(const jj::xml::layout_pointer& box, int width, int height,
                       int scroll_top = 0) {
        ASSERT_TRUE(box);
        const auto& report = std::get<bat::node_state::extent_slot>(box->tag.callbacks);
        ASSERT_TRUE(report);
        pui::extent_info e;
        e.content_width = width;
        e.content_height = height;
        e.scroll_top = scroll_top;
        report(e);
        drain();
    }

    // ---- The user ----

    // The controller's user becomes `user`, signing in with `password`
    // against the server at the site and back-end roots (which must know
    // the user); true once signed in, else a failure that shows the log and
    // the user's files. The session's sign-in, retries and uploads wait on
    // real time: the queues' clock goes back to it.
    bool sign_in_as(const std::string& user, const std::string& password) {
        controller->connection->close();
        controller->connection = nullptr;
        tb::aqueue::set_clock(nullptr);
        vqm::appdata_manager::user_mode signing_in;
        signing_in.mode = vqm::appdata_manager::user_mode::signing_in;
        signing_in.user_name = user;
        signing_in.password = password;
        data = std::make_shared<test_data>(controller->own_queue, signing_in, true,
                                           vqm::appdata_manager::callbacks());
        controller->current_data = data;
        const bool signed_in =
            run_until([this] { return controller->signed_in(); }, std::chrono::seconds(30));
        controller->connection = bat::data_manager::connection::create(data.get(), "central");
        if (!signed_in) {
            std::string all = log();
            for (const auto& e : fs::recursive_directory_iterator(dir))
                all += e.path().string() + "\n";
            ADD_FAILURE() << user << " did not sign in\n" << all;
        }
        return signed_in;
    }

    // The log written so far.
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return text;
    }

    int screen_width = 1280;
    int screen_height = 800;
    // Pixels per layout unit. The program's unit is the screen's smaller
    // side; tests keep a pixel unless they need the program's.
    float layout_unit = 1.f;
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_reading_");
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", (dir / "data").string()};
    test_fixtures::scoped_env key_setting{"QUARLO_ANONYMOUS_KEY", nullptr};
    tb::aqueue root{"central_manager"};
    std::unique_ptr<vqm::central> controller;
    std::shared_ptr<test_data> data;
    jj::xml::layout_pointer layout;
    jj::xml::layout_pointer document_box;
    std::string skin_folder;
    bool live = false;
    bat::update_callback composed;
    vqm::bc::root_layer_record record;
    std::vector<jj::xml::layout_pointer> updates;
    std::vector<std::shared_ptr<vqm::frame::document>> frames;
};

} // namespace reading_test
