// End to end on the headless desktop, with real pages: a document frame
// built from the tests' skin shows an error line and a status line (their
// arguments as text, not markup), asks a question in a
// message box and, after a text selection in its title, offers the copy
// menu; each screen is compared with an expected picture, and the user's
// clicks go through the desktop to the frames. Everything runs on the test
// thread, which is the UI thread and the controller's thread at once.
#include "shell/frames/document_frame.h"
#include "shell/frames/menu_popup.h"
#include "shell/frames/message_popup.h"
#include "shell/frames/tests/test_window.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "layout/resolver/bcf_resolver.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "platform/win/window_api.h"
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;

std::int64_t queue_now = 1'000'000'000'000;
std::int64_t queue_clock() {
    return queue_now;
}

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "shell" / "tests" / "fixtures";
}

struct frames_screen : uiproxy_test::stage {
    void SetUp() override {
        stage::SetUp();
        w::headless::activate({320, 240, 0xFF000000});
        clock.install();
        pui::install_web_page_host();
        init_logging((dir / "log.txt").string());
        tb::aqueue::set_clock(&queue_clock);
        std::ifstream strings(fixtures() / "strings.rsd");
        ASSERT_TRUE(vqm::string_table::load(strings));

        // The skin's layout with its pictures, as the resolver leaves it.
        window.folder = (fixtures() / "skin").string();
        window.layout = bat::bc::load_bcf_file((fixtures() / "skin" / "layout.bcf").string());
        for (const auto& image : window.layout->select_descendants(bat::bc::bcf_name("image"))) {
            const auto path = image->find_child(bat::bc::bcf_name("path"));
            const std::string file = (fixtures() / "skin" / path->text()).string();
            proxy.get_image(
                file, bat::image_origin_of(file, vqm::applet::bcf_resolver::skin_picture_box),
                central.get_reference(), [image](std::shared_ptr<bat::image_proxy> picture) {
                    image->tag.image = picture;
                    image->tag.state = bat::node_state::ready;
                });
        }
        proxy.set_style_sheet(test_fixtures::read_file(fixtures() / "skin" / "common.css"));
        settle();
        vqm::frame::set_current_main_window(&window);
        window.install();
        settle();
    }
    void TearDown() override {
        frame.reset();
        vqm::frame::set_current_main_window(nullptr);
        tb::aqueue::set_clock(nullptr);
        stage::TearDown();
        pui::web_page_host_registry::set({});
        vqm::string_table::clear();
        shutdown_logging();
        fs::remove_all(dir);
    }

    // Plays the UI thread and the controller's thread until both are idle.
    void settle() {
        for (int quiet = 0, round = 0; quiet < 3 && round < 500; ++round) {
            const bool work = !calls.empty() || !test_fixtures::queue_tree_idle(central);
            run_ui();
            pump();
            test_fixtures::drain(central);
            quiet = work ? 0 : quiet + 1;
        }
    }

    w::point at(const std::string& id, float across, float down) {
        return frames_test::screen_point(window.record, id, across, down, 240);
    }
    void press_at(w::point p) {
        clock.advance(1000);
        w::headless::mouse_move(p);
        pump();
        w::headless::mouse_down(p);
        pump();
        w::headless::mouse_up(p);
        pump();
        settle();
    }
    void expect_screen(const std::string& name) {
        screen_test::expect_screen(w::headless::screen(), fixtures(), name);
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_frames_screen_");
    tb::aqueue central{"central"};
    frames_test::test_window window{central, proxy};
    std::shared_ptr<vqm::frame::document> frame;
};

TEST_F(frames_screen, AnErrorLineAQuestionAndTheCopyMenu) {
    frame = std::make_shared<vqm::frame::document>(nullptr, window.redraw(), &window, "doc",
                                                   "document_frame", window.layout,
                                                   bat::bc::find_box(window.layout, "desk"));
    frame->set_title("Tom & Jerry", nullptr);
    frame->show_error("error:open_failed", "<b>book</b>.epub");
    frame->show_status("status:loading", "Tom & Jerry.epub", false);
    settle();
    // The error line took the height of its text.
    EXPECT_NE(bat::bc::find_corner_coord("top-right", "y",
                                         bat::bc::find_box(frame->get_box(), "text_error"))
                  ->text(),
              "20");
    expect_screen("frames_error_line.png");

    // A question in the client area; "ok" answers true.
    std::vector<bool> answers;
    frame->message_box("Remove the book from the desk?", 3, false, {-1.f, 0.f},
                       [&answers](bool ok) { answers.push_back(ok); });
    settle();
    auto* question = dynamic_cast<vqm::frame::message*>(frame->find_child("message_box"));
    ASSERT_TRUE(question);
    EXPECT_TRUE(bat::bc::is_visible(question->get_box()));
    expect_screen("frames_question.png");
    press_at(at("/message/body/message_box/html_confirmation", 0.1f, 0.8f));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(frame->find_child("message_box"));

    // A selection in the title opens the copy menu; "copy" copies its text.
    const w::point from = at("/desk/doc/frame_title/html", 0.02f, 0.5f);
    const w::point to = at("/desk/doc/frame_title/html", 0.6f, 0.5f);
    clock.advance(1000);
    w::headless::mouse_down(from);
    pump();
    w::headless::mouse_move(to);
    pump();
    w::headless::mouse_up(to);
    pump();
    settle();
    auto* menu = dynamic_cast<vqm::frame::menu_popup*>(frame->find_child("selection_menu_780345"));
    ASSERT_TRUE(menu);
    expect_screen("frames_copy_menu.png");
    w::set_clipboard_text("before");
    press_at(at("/selection_menu_780345/body/copy", 0.5f, 0.5f));
    EXPECT_FALSE(frame->find_child("selection_menu_780345"));
    std::string copied;
    ASSERT_TRUE(w::get_clipboard_text(&copied));
    EXPECT_EQ(copied, "Tom & Jerry");
}

} // namespace
