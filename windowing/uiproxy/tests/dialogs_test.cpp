// File dialogs and minimising through the UI proxy, answered by the
// headless desktop's scripted responder.
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "platform/shell/file_dialog.h"
#include "windowing/notus/displays.h"

using namespace uiproxy_test;
namespace shell = platform::shell;

namespace {

// Drives dialogs through the scripted responder and collects the answers in the order in which the
// owner's queue runs them.
struct dialog_stage : stage {
    void SetUp() override {
        stage::SetUp();
        shell::headless_shell::clear_dialog_requests();
    }
    void TearDown() override {
        // The responder and the request log are static and outlive the fixture, so they are reset
        // here to keep one test's script out of the next.
        shell::headless_shell::set_dialog_responder({});
        shell::headless_shell::clear_dialog_requests();
        stage::TearDown();
    }
    // The answer as the frame gets it: relayed to its own queue.
    bat::uiproxy::path_callback answer() {
        // The callback captures the fixture, so it must run while the fixture is alive; the tests
        // run the owner's queue themselves before they end.
        return bat::uiproxy::relay_string(
            owner, [this](const std::string& path) { answers.push_back(path); });
    }
    std::vector<std::string> answers;
};

TEST_F(dialog_stage, the_chosen_path_or_an_empty_one_reaches_the_owners_queue) {
    shell::headless_shell::set_dialog_responder([](const shell::file_dialog_request& r) {
        // An empty path stands for a cancelled dialog, so with this script the open request is
        // cancelled and the save request succeeds.
        return r.kind == shell::dialog_kind::save ? "/tmp/out.epub" : "";
    });
    bat::uiproxy::file_filters epub{{"EPUB (*.epub)", "*.epub"}};
    proxy.post_open_file_dialog("", "/home/reader", epub, answer()); // cancelled
    proxy.post_save_file_dialog("", "/home/reader", epub, answer());
    run_ui();
    // Running the UI side has only queued the answers; they arrive when the owner's queue runs,
    // which shows that the callback is not called directly from the UI side.
    EXPECT_TRUE(answers.empty());
    run_owner();
    EXPECT_EQ(answers, (std::vector<std::string>{"", "/tmp/out.epub"}));

    auto requests = shell::headless_shell::dialog_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, shell::dialog_kind::open);
    EXPECT_EQ(requests[0].initial_folder, "/home/reader");
    EXPECT_EQ(requests[0].filters, epub);
    EXPECT_EQ(requests[1].kind, shell::dialog_kind::save);
}

TEST_F(dialog_stage, a_dialog_without_responder_is_cancelled) {
    proxy.select_image_file("avatar", "/home/reader/Pictures", answer());
    run_ui();
    run_owner();
    // Cancelling still produces an answer, one empty string, so a caller waiting for the callback
    // is not left without one.
    EXPECT_EQ(answers, (std::vector<std::string>{""}));
    auto requests = shell::headless_shell::dialog_requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].filters.size(), 2u);
    EXPECT_EQ(requests[0].filters[0].second, "*.jpg;*.jpeg;*.png;*.gif;*.bmp");
}

TEST_F(dialog_stage,
       minimising_without_a_layout_does_nothing_and_with_one_minimises_the_main_window) {
    // No layout is installed yet, so this request has no window to act on.
    proxy.minimize();
    run_ui();
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    ASSERT_TRUE(proxy.layout);
    // The same key under which minimize_root looks up the main window.
    auto root_view = proxy.layout->views.find("$$root");
    ASSERT_NE(root_view, proxy.layout->views.end());
    auto frame = notus_layout::entry_window(root_view->second);
    ASSERT_TRUE(frame);
    w::hwnd window = frame->native_window();
    // Still not minimised, so the earlier request was dropped and not kept for the layout
    // installed after it.
    EXPECT_FALSE(w::is_iconic(window));
    proxy.minimize();
    run_ui();
    EXPECT_TRUE(w::is_iconic(window));
}

} // namespace
