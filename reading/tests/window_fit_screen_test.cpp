// The reading view fits its window: on the headless desktop, with the real
// layout composed, the page frames and the navigation bar of a book's
// spread (or single page) lie inside the reading frame's body for windows
// smaller than the screen, and a window made smaller builds the pages again
// for it. A window smaller than 800x600 keeps the pages that window gives
// and scrolls the body to them.
#include "reading/frames/body_scroll.h"
#include "reading/frames/book_frame.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/tests/reading_stage.h"

#include "layout/bcf/visibility.h"
#include "layout/composer/root_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct window_size {
    int screen_width, screen_height; // the desktop's
    int width, height;               // the main window's
    bool single;
};

std::ostream& operator<<(std::ostream& out, const window_size& s) {
    return out << "screen " << s.screen_width << "x" << s.screen_height << ", window " << s.width
               << "x" << s.height << (s.single ? ", single page" : ", spread");
}

struct pixel_rect {
    int left = 0, bottom = 0, right = 0, top = 0;
    bool empty() const { return right <= left || top <= bottom; }
    bool holds(const pixel_rect& o) const {
        return o.left >= left && o.right <= right && o.bottom >= bottom && o.top <= top;
    }
};

std::ostream& operator<<(std::ostream& out, const pixel_rect& r) {
    return out << "[" << r.left << "," << r.bottom << " - " << r.right << "," << r.top << "]";
}

class window_fit : public reading_test::stage, public ::testing::WithParamInterface<window_size> {
protected:
    window_fit() {
        screen_width = GetParam().screen_width;
        screen_height = GetParam().screen_height;
    }
    void SetUp() override {
        stage::SetUp();
        resize_window(GetParam().width, GetParam().height);
        vqm::set_root_layer_accessor([this] { return record; });
        controller->workspace->controller =
            std::make_shared<reading_test::composed_layout>(root, layout, record);
        live = true;
        show();
        settle();
    }
    void TearDown() override {
        vqm::set_root_layer_accessor({});
        stage::TearDown();
    }
    // The main window's layout takes width x height pixels.
    void resize_window(int width, int height) {
        const auto top = bat::bc::composer::find_root(layout);
        vqm::frame::remove_child_node(top->find_child(bat::bc::bcf_name("corners")), top);
        add_fragment(top, "<corners><point name=\"bottom-left\"><x units=\"abs\">0</x><y "
                          "units=\"abs\">0</y></point><point name=\"top-right\"><x units=\"abs\">" +
                              std::to_string(width) + "</x><y units=\"abs\">" +
                              std::to_string(height) + "</y></point></corners>");
    }
    // The composed box of `node`, in pixels of the layout.
    pixel_rect rect_of(const jj::xml::layout_pointer& node) {
        const pui::element* top = pui::element_of(record.root_box);
        const pui::element* e = node && top ? pui::find_element(top, node->tag.id) : nullptr;
        if (!e)
            return {};
        const pui::world_params w = pui::get_world_params(record.root_box, e);
        return {static_cast<int>(w.x), static_cast<int>(w.y), static_cast<int>(w.x + w.width),
                static_cast<int>(w.y + w.height)};
    }
    // What must be inside the reading frame's body: the page frames of the
    // spread (page, header, gadget) and the navigation bar.
    void expect_inside_the_body(const std::shared_ptr<vqm::frame::publication>& f) {
        auto* s = spread(f);
        ASSERT_TRUE(s);
        const pixel_rect body = rect_of(bat::bc::find_box(f->element, "body"));
        ASSERT_FALSE(body.empty());
        for (const std::string& id : parts_of(s)) {
            const pixel_rect part = rect_of(bat::bc::find_box(s->element, id));
            EXPECT_FALSE(part.empty()) << id;
            EXPECT_TRUE(body.holds(part)) << id << " " << part << " outside the body " << body;
        }
        // The body needs no scroll bar.
        EXPECT_FALSE(f->scroll && (f->scroll->shown.hbar || f->scroll->shown.vbar));
        EXPECT_FALSE(visible(f, "body_hscroll_bar"));
        EXPECT_FALSE(visible(f, "body_vscroll_bar"));
    }
    static std::vector<std::string> parts_of(const vqm::frame::book_gadget* s) {
        std::vector<std::string> parts{"navbar_container"};
        if (s->single_page)
            parts.push_back("single_frame");
        else
            parts.insert(parts.end(), {"left_frame", "right_frame"});
        return parts;
    }
    // Whether the box `id` of the frame is shown.
    bool visible(const std::shared_ptr<vqm::frame::publication>& f, const std::string& id) {
        const auto box = bat::bc::find_box(f->element, id);
        return box && !rect_of(box).empty() && bat::bc::is_visible(box);
    }
    bool pages_shown(const std::shared_ptr<vqm::frame::publication>& f) {
        auto* s = spread(f);
        const char* last = GetParam().single ? "single_page" : "right_page";
        auto* page = s ? dynamic_cast<vqm::frame::book_page*>(s->find_child(last)) : nullptr;
        return page && page->position;
    }
};

TEST_P(window_fit, PagesHeadersGadgetsAndTheBarStayInsideTheFrame) {
    if (GetParam().single) {
        ASSERT_TRUE(data->store().write_book_history("0", {{"single_page", "1"}}));
    }
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return pages_shown(f); }));
    settle();
    expect_inside_the_body(f);
    // A page keeps its screen-given size where that fits: a page never
    // grows beyond what the screen gives it.
    const auto screen = vqm::doc::book::get_page_format_sizes(
        !GetParam().single, 100, vqm::frame::book::width_share, vqm::frame::book::height_share);
    auto* page = dynamic_cast<vqm::frame::book_page*>(
        spread(f)->find_child(GetParam().single ? "single_page" : "left_page"));
    ASSERT_TRUE(page);
    for (const auto& size : screen)
        if (static_cast<std::int32_t>(size.style) == f->position->style) {
            EXPECT_LE(page->width, size.width);
            EXPECT_LE(page->height, size.height);
        }
}

INSTANTIATE_TEST_SUITE_P(sizes, window_fit,
                         ::testing::Values(window_size{1600, 1000, 800, 600, false},
                                           window_size{1600, 1000, 800, 600, true},
                                           window_size{1600, 900, 1600, 760, false},
                                           window_size{1920, 1080, 1024, 700, false},
                                           window_size{1280, 800, 1280, 800, false}));

// The window made smaller: the frame's next update builds the spread again
// in the room its body has now.
class window_resize : public window_fit {};

TEST_P(window_resize, ASmallerWindowBuildsThePagesAgainForIt) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return pages_shown(f); }));
    settle();
    auto* before = spread(f);
    const std::int32_t height = before->format.room_height;
    resize_window(800, 600);
    show();
    f->update(bat::update_info{});
    ASSERT_TRUE(run_until([&] {
        auto* s = spread(f);
        return s && s->format.room_height < height && pages_shown(f);
    }));
    settle();
    expect_inside_the_body(f);
}

INSTANTIATE_TEST_SUITE_P(sizes, window_resize,
                         ::testing::Values(window_size{1600, 1000, 1600, 1000, false}));

// A window smaller than 800x600: the pages keep the size an 800x600
// window gives them, the body shows scroll bars, and scrolling them brings
// every part of the spread (page headers at the top, gadgets at the
// bottom, the navigation bar at the right) into the part the body shows.
class window_scroll : public window_fit {
protected:
    // The room of a page in an 800x600 window.
    vqm::frame::book::page_format
    smallest_window_format(const std::shared_ptr<vqm::frame::publication>& f) {
        resize_window(vqm::frame::book::smallest_window_width,
                      vqm::frame::book::smallest_window_height);
        show();
        auto format = f->current_page_format();
        resize_window(GetParam().width, GetParam().height);
        show();
        return format;
    }
};

TEST_P(window_scroll, ASmallerWindowScrollsTheBodyToEveryControl) {
    if (GetParam().single) {
        ASSERT_TRUE(data->store().write_book_history("0", {{"single_page", "1"}}));
    }
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return pages_shown(f); }));
    settle();
    const auto at_800x600 = smallest_window_format(f);
    EXPECT_EQ(spread(f)->format, at_800x600);
    ASSERT_TRUE(f->scroll);
    ASSERT_TRUE(f->scroll->hbar && f->scroll->vbar);
    EXPECT_TRUE(visible(f, "body_hscroll_bar"));
    EXPECT_TRUE(visible(f, "body_vscroll_bar"));

    // The part of the body the bars leave.
    const pixel_rect body = rect_of(bat::bc::find_box(f->element, "body"));
    const pixel_rect view{body.left, body.bottom + vqm::frame::body_scroll::bar_thickness,
                          body.right - vqm::frame::body_scroll::bar_thickness, body.top};
    // Scrolled as a click on each bar's track at (x, y) would: each part's
    // near edges come into view at the start, its far edges at the end.
    const auto scroll_to = [&](float x, float y) {
        f->scroll->hbar->on_position(x, true);
        f->scroll->vbar->on_position(y, true);
        settle();
    };
    scroll_to(0.f, 0.f);
    for (const std::string& id : parts_of(spread(f))) {
        const pixel_rect part = rect_of(bat::bc::find_box(spread(f)->element, id));
        EXPECT_GE(part.left, view.left) << id << " " << part << " " << view;
        EXPECT_LE(part.top, view.top) << id << " " << part << " " << view;
    }
    scroll_to(1.f, 1.f);
    for (const std::string& id : parts_of(spread(f))) {
        const pixel_rect part = rect_of(bat::bc::find_box(spread(f)->element, id));
        EXPECT_LE(part.right, view.right) << id << " " << part << " " << view;
        EXPECT_GE(part.bottom, view.bottom) << id << " " << part << " " << view;
    }
    // The navigation bar, as tall as the pages, is whole in view across.
    const pixel_rect bar = rect_of(bat::bc::find_box(spread(f)->element, "navbar_container"));
    EXPECT_GE(bar.left, view.left) << bar << " " << view;
    EXPECT_LE(bar.right, view.right) << bar << " " << view;
}

INSTANTIATE_TEST_SUITE_P(sizes, window_scroll,
                         ::testing::Values(window_size{1600, 1000, 700, 500, false},
                                           window_size{1600, 1000, 640, 480, true}));

} // namespace
