// End to end on the headless desktop: the tests' skin resolved from its
// archive, composed by a test controller and installed through the UI
// proxy, with a note built from its definition in the desk; then the
// pointer over the box "hover", and a fade of the note on the queue clock,
// each against an expected screen. Web boxes show solid pages: the test
// runs under the thread checker, and the text renderer's own threads are
// beyond it (the title's text is the active frame tests' part).
#include "shell/frames/tests/skin_stage.h"
#include "shell/frames/tests/test_window.h"

#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/tests/expect_screen.h"
#include "layout/tests/solid_page.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/fader.h"
#include "windowing/boxes/world_params.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;

std::int64_t queue_now = 1'000'000'000'000;
std::int64_t queue_clock() {
    return queue_now;
}

struct frames_skin_screen : shell_test::skin_stage {
    void SetUp() override {
        skin_stage::SetUp();
        w::headless::activate({320, 240, 0xFF000000});
        clock.install();
        screen_test::install_solid_pages();
    }
    void TearDown() override {
        skin_stage::TearDown();
        pui::web_page_host_registry::set({});
        tb::aqueue::set_clock(nullptr);
    }

    // The screen point at fractions of a composed box's width and height
    // from its top-left corner.
    w::point at(const std::string& id, float across, float down) {
        return frames_test::screen_point(skin->screen().record, id, across, down, 240);
    }
    std::uint32_t pixel(w::point p) { return w::headless::screen().pixel(p.x, p.y); }

    void expect_screen(const std::string& name) {
        screen_test::expect_screen(w::headless::screen(),
                                   fs::path(test_paths::source_dir()) / "shell/tests/fixtures",
                                   name);
    }
};

TEST_F(frames_skin_screen, ANoteInTheDeskThePointerOverTheHoverBoxAndAFade) {
    open();
    ASSERT_TRUE(serve_until([this] { return skin->shown > 0; }));

    // A note from the definition, with a title.
    auto* frame = skin.get();
    auto note = std::make_shared<vqm::frame::active>(
        nullptr, "note", skin->queue,
        [frame](const bat::update_info& info) { frame->update(info); }, "note", skin->model,
        bat::bc::find_box(skin->model, "desk"));
    skin->children["note"] = note;
    note->set_title("Notes <b>x</b>", nullptr);
    settle();
    EXPECT_TRUE(installed("/desk/note/frame_title/html"));
    expect_screen("frames_start.png");

    // The pointer over the box shows its "mouse_over" children.
    w::headless::mouse_move(at("/hover", 0.1f, 0.1f));
    pump();
    settle();
    EXPECT_EQ(skin->screen().hover->tag.selector, "mouse_over");
    EXPECT_TRUE(installed("/hover/ring"));
    EXPECT_FALSE(installed("/hover/calm"));
    expect_screen("frames_hover.png");

    // A fade in from nothing to the note's own alpha, 0.55, on the queue
    // clock; the done callback puts the end value in place.
    const w::point face = at("/desk/note", 0.5f, 0.7f);
    const std::uint32_t at_rest = pixel(face);
    tb::aqueue::set_clock(&queue_clock);
    int done = 0;
    note->fade(
        500, 50, 0.f,
        [&] {
            vqm::frame::set_node_text(note->fader->alpha,
                                      vqm::frame::float_to_string(note->fader->target));
            note->refresh(false);
            ++done;
        },
        1.f);
    settle();
    EXPECT_EQ(note->fader->alpha->text(), "0.055");
    EXPECT_NE(pixel(face), at_rest);
    for (int i = 0; i < 20 && !done; ++i) {
        queue_now += 50'000'000;
        settle();
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(note->fader->alpha->text(), "0.55");
    expect_screen("frames_hover.png");
}

} // namespace
