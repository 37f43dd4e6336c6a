// End to end: a browser pane composed from its fixture layout on the
// headless desktop, driven by the owner's queue and the UI thread as the
// program runs them, with injected wheel and mouse input, against expected
// screens.
#include "layout/controls/browser.h"
#include "layout/controls/tests/controls_fixture.h"
#include "layout/tests/expect_screen.h"
#include "layout/tests/screen_point.h"

#include "layout/composer/root_layer.h"
#include "layout/walker/layout_walker.h"
#include "layout/web/web_page.h"
#include "windowing/boxes/web_primitive.h"
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include <cstdint>

namespace {

using controls_test::fixture;
namespace fs = std::filesystem;
namespace w = platform::win;

std::int64_t frozen_ns() {
    return 1;
}

// A long page: numbered paragraphs in alternating colours.
std::string long_page() {
    std::string html = "<div style=\"font:15px 'DejaVu Sans'; color:#202020\">";
    for (int i = 1; i <= 40; ++i)
        html += std::string("<p style=\"margin:6px; padding:4px; background:") +
                (i % 2 ? "#F4E4C4" : "#C4DCF4") + "\">Paragraph " + std::to_string(i) +
                ": the pane scrolls this page.</p>";
    return html + "</div>";
}

class pane_screen : public uiproxy_test::stage {
protected:
    void SetUp() override {
        stage::SetUp();
        w::headless::activate({400, 300, 0xFF000000});
        clock.install();
        tb::aqueue::set_clock(&frozen_ns); // the status animation stands still
        init_logging((dir / "log.txt").string());
        pui::install_web_page_host();
        document = bat::bc::load_bcf_file(fixture("pane.bcf").string());
        vqm::set_root_layer_accessor([this] { return record; });
    }
    void TearDown() override {
        pane.reset();
        vqm::set_root_layer_accessor({});
        record = {};
        document.reset();
        stage::TearDown();
        pui::web_page_host_registry::set({});
        tb::aqueue::set_clock(nullptr);
        shutdown_logging();
        fs::remove_all(dir);
    }

    void open(bool zoomable = true) {
        pane = std::make_unique<bat::bc::browser>(
            *owner_queue, [this](const bat::update_info&) { dirty = true; }, nullptr, nullptr,
            zoomable, bat::bc::find_box(document, "browser"), nullptr);
        settle();
    }

    // Plays the owner frame and the UI thread until nothing is left to do:
    // the frame composes its layout again after its controls asked for it.
    void settle() {
        for (int quiet = 0, round = 0; quiet < 3 && round < 200; ++round) {
            test_fixtures::drain(*owner_queue);
            const bool composed = dirty;
            if (dirty) {
                dirty = false;
                record = vqm::bc::compose_layout(document, fixture("").string(), false,
                                                 [](float v) { return v; });
                ASSERT_TRUE(record.valid);
                proxy.update_layout(record.root_box, record.scale);
            }
            const bool ui_work = !calls.empty();
            run_ui();
            pump();
            quiet = composed || ui_work ? 0 : quiet + 1;
        }
    }

    // The screen point of a place in a composed box, given as fractions of
    // its width and height from its top-left corner.
    w::point at(const std::string& id, float across, float down) {
        return screen_test::screen_point(record, id, across, down, 300);
    }

    // A click as a hand makes it: the pointer comes to the place first.
    void click(w::point p) {
        clock.advance(1000); // never a double click
        w::headless::mouse_move(p);
        pump();
        settle();
        w::headless::click(p);
        pump();
        settle();
    }

    const pui::page_cut_info::page_cut* cut() const {
        return pane->page->node->tag.page_cut.get<pui::page_cut_info::page_cut>();
    }

    void expect_screen(const std::string& name) {
        screen_test::expect_screen(w::headless::screen(), fixture(""), name);
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_pane_");
    jj::xml::layout_pointer document;
    vqm::bc::root_layer_record record;
    std::unique_ptr<bat::bc::browser> pane;
    bool dirty = false;
};

TEST_F(pane_screen, WorkingUntilThePageComesThenScrollsAndZooms) {
    open();
    EXPECT_FALSE(pane->vbar);
    expect_screen("pane_working.png");

    pane->set_html(long_page(), "", {});
    settle();
    ASSERT_TRUE(pane->vbar);
    EXPECT_FALSE(pane->hbar);
    EXPECT_FALSE(pane->status_control);
    expect_screen("pane_page.png");

    // Two wheel steps towards the user scroll down by a tenth of the view
    // each.
    const w::point middle = at("/browser/body/html", 0.5f, 0.5f);
    for (int i = 0; i < 2; ++i)
        w::headless::wheel(middle, -120);
    settle();
    ASSERT_TRUE(cut());
    const float step = float(pane->extent.view_height) /
                       float(pane->extent.content_height - pane->extent.view_height) / 10;
    EXPECT_FLOAT_EQ(pane->vbar->position, 2 * step);
    EXPECT_EQ(cut()->y, int(pane->extent.view_height * 0.2f + 0.5f));
    expect_screen("pane_wheel.png");

    // More steps back than down: the page stops at its top.
    for (int i = 0; i < 5; ++i)
        w::headless::wheel(middle, 120);
    settle();
    EXPECT_EQ(pane->vbar->position, 0.f);
    EXPECT_LT(cut()->y, 0);
    expect_screen("pane_page.png");

    // Dragging the thumb down by 40 pixels.
    const w::point thumb = at("/browser/body/vscroll_bar/vscroll/thumb", 0.5f, 0.5f);
    w::headless::mouse_down(thumb);
    pump();
    settle();
    for (int dy = 10; dy <= 40; dy += 10) {
        w::headless::mouse_move({thumb.x, thumb.y + dy});
        pump();
        settle();
    }
    w::headless::mouse_up({thumb.x, thumb.y + 40});
    pump();
    settle();
    // The thumb went 40 of the bar's 236 pixels down the part it can travel.
    EXPECT_NEAR(pane->vbar->position, 40.f / 236.f / pane->vbar->free_range, 1e-4);
    EXPECT_EQ(cut()->y,
              int((pane->extent.content_height - pane->extent.view_height) * pane->vbar->position +
                  0.5f));
    expect_screen("pane_drag.png");

    // The zoom button opens the slider; three quarters along it is zoom 2.
    click(at("/browser/footer/zoom_button", 0.5f, 0.5f));
    ASSERT_TRUE(pane->zoom_slider);
    click(at("/browser/zoom_control/slider/range", 0.75f, 0.5f));
    EXPECT_FLOAT_EQ(pane->page->node->tag.zoom, 2.f);
    expect_screen("pane_zoom.png");
}

} // namespace
