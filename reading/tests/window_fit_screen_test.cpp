// The reading view fits its window: on the headless desktop, with the real
// layout composed, the page frames and the navigation bar of a book's
// spread (or single page) lie inside the reading frame's body for windows
// smaller than the screen, and a window made smaller builds the pages again
// for it.
#include "reading/frames/book_frame.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/tests/reading_stage.h"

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
        std::vector<std::string> parts{"navbar_container"};
        if (s->single_page)
            parts.push_back("single_frame");
        else
            parts.insert(parts.end(), {"left_frame", "right_frame"});
        for (const std::string& id : parts) {
            const pixel_rect part = rect_of(bat::bc::find_box(s->element, id));
            EXPECT_FALSE(part.empty()) << id;
            EXPECT_TRUE(body.holds(part)) << id << " " << part << " outside the body " << body;
        }
    }
    bool pages_shown(const std::shared_ptr<vqm::frame::publication>& f) {
        auto* s = spread(f);
        const char* last = GetParam().single ? "single_page" : "right_page";
        auto* page = s ? dynamic_cast<vqm::frame::book_page*>(s->find_child(last)) : nullptr;
        return page && page->position;
    }
};

TEST_P(window_fit, PagesHeadersGadgetsAndTheBarStayInsideTheFrame) {
    if (GetParam().single)
        ASSERT_TRUE(data->store().write_book_history("0", {{"single_page", "1"}}));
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

} // namespace
