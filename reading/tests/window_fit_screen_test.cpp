// The reading view fits its window: on the headless desktop, with the real
// layout composed, the page frames and the navigation bar of a book's
// spread (or single page) lie inside the reading frame's body for windows
// smaller than the screen, and a window made smaller builds the pages again
// for it. A window smaller than 800x600 keeps the pages that window gives
// and scrolls the body to them, by its bars or the wheel over the pages;
// the bars hide under an overlay. Every gadget button the layout shows is
// drawn on the screen with its picture.
#include "reading/controls/page_gadget.h"
#include "reading/frames/body_scroll.h"
#include "reading/frames/book_frame.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/root_layer.h"
#include "layout/controls/button.h"
#include "layout/controls/mouse_codes.h"
#include "layout/tests/expect_screen.h"
#include "platform/win/headless/headless_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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
    // Opens the fixture book (or `book`; read one page at a time where the
    // case says so) into `f` and waits until its pages are shown.
    void open_shown(std::shared_ptr<vqm::frame::publication>& f,
                    const std::string& book = reading_test::fixture_book()) {
        if (GetParam().single) {
            ASSERT_TRUE(data->store().write_book_history("0", {{"single_page", "1"}}));
        }
        f = open(book);
        ASSERT_TRUE(run_until([&] { return pages_shown(f); }));
        settle();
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
    // The composed box of the part `id` of the frame's spread.
    pixel_rect part_rect(const std::shared_ptr<vqm::frame::publication>& f, const std::string& id) {
        return rect_of(bat::bc::find_box(spread(f)->element, id));
    }
    // What must be inside the reading frame's body: the page frames of the
    // spread (page, header, gadget) and the navigation bar.
    void expect_inside_the_body(const std::shared_ptr<vqm::frame::publication>& f) {
        auto* s = spread(f);
        ASSERT_TRUE(s);
        const pixel_rect body = rect_of(bat::bc::find_box(f->element, "body"));
        ASSERT_FALSE(body.empty());
        for (const std::string& id : parts_of(s)) {
            const pixel_rect part = part_rect(f, id);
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
        const auto shown = [s](const char* name) {
            auto* page = s ? dynamic_cast<vqm::frame::book_page*>(s->find_child(name)) : nullptr;
            return page && page->position;
        };
        return GetParam().single ? shown("single_page") : shown("left_page") && shown("right_page");
    }
};

TEST_P(window_fit, PagesHeadersGadgetsAndTheBarStayInsideTheFrame) {
    std::shared_ptr<vqm::frame::publication> f;
    ASSERT_NO_FATAL_FAILURE(open_shown(f));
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

// The gadget buttons on the screen, with the skin's pictures loaded: each
// button the layout shows must show its look's picture in its composed box.
// A comparison of whole screens would let a missing button pass: 18 x 18
// pixels are less than its tolerance of one pixel in 500.
class gadget_buttons : public window_fit {
protected:
    void SetUp() override {
        window_fit::SetUp();
        load_skin_resources();
        show();
        settle();
    }
    // The picture the button's look of its state shows.
    platform::win::headless::image look_of(const bat::bc::button& b) {
        const auto& look = b.state == bat::bc::button::down        ? b.down_box
                           : b.state == bat::bc::button::mouseover ? b.mouseover_box
                                                                   : b.up_box;
        const auto image = look ? look->find_child(bat::bc::bcf_name("image")) : nullptr;
        const auto path = image ? image->find_child(bat::bc::bcf_name("path")) : nullptr;
        return path ? screen_test::load_screen(std::filesystem::path(skin_folder) / path->text())
                    : platform::win::headless::image{};
    }
    // How many of the picture's opaque pixels the screen shows in `box` (the
    // layout's pixels, counted up from its bottom edge; the layout is shown
    // at the screen's origin), and how many it has.
    std::pair<int, int> shown_pixels(const platform::win::headless::image& screen,
                                     const platform::win::headless::image& picture,
                                     const pixel_rect& box) {
        int shown = 0, opaque = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const std::uint32_t want = picture.pixel(x, y);
                if (want >> 24 != 0xFF)
                    continue;
                ++opaque;
                const int sx = box.left + x, sy = GetParam().height - box.top + y;
                if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height)
                    continue;
                const std::uint32_t got = screen.pixel(sx, sy);
                bool close = true;
                for (int shift = 0; shift < 24; shift += 8)
                    close = close && std::abs(static_cast<int>((want >> shift) & 0xFF) -
                                              static_cast<int>((got >> shift) & 0xFF)) <= 12;
                shown += close;
            }
        return {shown, opaque};
    }
};

TEST_P(gadget_buttons, EveryButtonLaidOutIsDrawnWithItsPicture) {
    if (GetParam().single) {
        ASSERT_TRUE(data->store().write_book_history("0", {{"single_page", "1"}}));
    }
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return pages_shown(f); }));
    settle();
    const platform::win::headless::image screen = platform::win::headless::screen();
    std::vector<std::string> drawn;
    for (const char* name : {"left_page", "right_page", "single_page"}) {
        auto* page = dynamic_cast<vqm::frame::book_page*>(spread(f)->find_child(name));
        if (!page)
            continue;
        auto* gadget = dynamic_cast<vqm::frame::page_gadget*>(page->find_child("page_gadget"));
        ASSERT_TRUE(gadget) << name;
        const std::pair<const char*, const bat::bc::button*> buttons[] = {
            {"page_prev_button", gadget->prev_button.get()},
            {"action_button", gadget->action_button.get()},
            {"zoom_button", gadget->zoom_button.get()},
            {"page_next_button", gadget->next_button.get()}};
        for (const auto& [id, button] : buttons) {
            if (!button || !bat::bc::is_visible(button->node))
                continue;
            const std::string what = std::string(name) + " " + id;
            const pixel_rect box = rect_of(button->node);
            const platform::win::headless::image picture = look_of(*button);
            ASSERT_GT(picture.width, 0) << what << ": no picture";
            EXPECT_EQ(box.right - box.left, picture.width) << what << " " << box;
            EXPECT_EQ(box.top - box.bottom, picture.height) << what << " " << box;
            const auto [shown, opaque] = shown_pixels(screen, picture, box);
            if (shown * 10 >= opaque * 9)
                drawn.push_back(what);
            else
                ADD_FAILURE() << what << " is laid out at " << box << " but not drawn: " << shown
                              << " of the " << opaque << " pixels of its picture on the screen";
        }
    }
    // The first spread of the book: every page has its action and zoom
    // buttons, a next-page button where a page follows.
    const std::vector<std::string> expected =
        GetParam().single
            ? std::vector<std::string>{"single_page action_button", "single_page zoom_button",
                                       "single_page page_next_button"}
            : std::vector<std::string>{"left_page action_button",    "left_page zoom_button",
                                       "left_page page_next_button", "right_page action_button",
                                       "right_page zoom_button",     "right_page page_next_button"};
    for (const std::string& what : expected)
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), what), drawn.end()) << what;
}

INSTANTIATE_TEST_SUITE_P(sizes, gadget_buttons,
                         ::testing::Values(window_size{1600, 1000, 1600, 1000, false},
                                           window_size{1280, 800, 1280, 800, false},
                                           window_size{1600, 1000, 800, 600, false},
                                           window_size{1280, 800, 800, 600, true}));

// The window made smaller, then larger again: the frame's next update
// builds the spread again in the room its body has now, and both its pages
// are laid out for their new size (their text as wide as the page, no
// horizontal bar), the left one as well as the right one.
class window_resize : public window_fit {
protected:
    void resize_to(const std::shared_ptr<vqm::frame::publication>& f, int width, int height) {
        const auto was = spread(f)->format;
        resize_window(width, height);
        show();
        f->update(bat::update_info{});
        ASSERT_TRUE(run_until([&] {
            auto* s = spread(f);
            return s && !(s->format == was) && pages_shown(f);
        }));
        settle();
    }
    void expect_pages_laid_out_for_their_size(const std::shared_ptr<vqm::frame::publication>& f) {
        for (const char* name : {"left_page", "right_page"}) {
            const vqm::frame::page_body* page = body(f, name);
            ASSERT_TRUE(page) << name;
            EXPECT_EQ(page->view.content_width, page->view.width) << name;
            EXPECT_FALSE(page->hbar) << name;
        }
    }
};

TEST_P(window_resize, ASmallerAndALargerWindowBuildTheirPagesAgain) {
    std::shared_ptr<vqm::frame::publication> f;
    ASSERT_NO_FATAL_FAILURE(open_shown(f));
    ASSERT_NO_FATAL_FAILURE(expect_pages_laid_out_for_their_size(f));
    const std::int32_t height = spread(f)->format.room_height;
    ASSERT_NO_FATAL_FAILURE(resize_to(f, 800, 600));
    EXPECT_LT(spread(f)->format.room_height, height);
    expect_inside_the_body(f);
    expect_pages_laid_out_for_their_size(f);

    ASSERT_NO_FATAL_FAILURE(resize_to(f, GetParam().width, GetParam().height));
    EXPECT_EQ(spread(f)->format.room_height, height);
    expect_inside_the_body(f);
    expect_pages_laid_out_for_their_size(f);
}

// A window made smaller and then as large as before: the pages are built
// for each size and the book shows the spread it showed, and keeps it as
// its last position. Each rebuild starts from the page the reader went
// to; rescaled from the last rebuild's page, each rounding took a page off.
TEST_P(window_resize, AWindowMadeSmallerAndAsLargeAgainShowsTheSameSpread) {
    std::shared_ptr<vqm::frame::publication> f;
    ASSERT_NO_FATAL_FAILURE(open_shown(f));
    count(f, 24, 24);
    f->goto_chapter_page("chapter1", 9);
    settle();
    const auto before = *f->position;
    ASSERT_EQ(f->document->locator->get_page_number(before), 9);
    const std::int32_t height = spread(f)->format.room_height;
    const auto resized = [&](int width, int h, const std::function<bool(std::int32_t)>& room) {
        resize_window(width, h);
        show();
        f->update(bat::update_info{});
        ASSERT_TRUE(run_until([&] {
            auto* s = spread(f);
            return s && room(s->format.room_height) && pages_shown(f);
        }));
        settle();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        resized(800, 600, [height](std::int32_t h) { return h < height; });
        resized(GetParam().width, GetParam().height,
                [height](std::int32_t h) { return h == height; });
        EXPECT_EQ(*f->position, before);
        EXPECT_EQ(spread(f)->position, before);
    }
    // A turn stores the spread it leaves from.
    f->on_next_page();
    f->on_prev_page();
    settle();
    EXPECT_EQ(*f->position, before);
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
    std::shared_ptr<vqm::frame::publication> f;
    ASSERT_NO_FATAL_FAILURE(open_shown(f));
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
        const pixel_rect part = part_rect(f, id);
        EXPECT_GE(part.left, view.left) << id << " " << part << " " << view;
        EXPECT_LE(part.top, view.top) << id << " " << part << " " << view;
    }
    scroll_to(1.f, 1.f);
    for (const std::string& id : parts_of(spread(f))) {
        const pixel_rect part = part_rect(f, id);
        EXPECT_LE(part.right, view.right) << id << " " << part << " " << view;
        EXPECT_GE(part.bottom, view.bottom) << id << " " << part << " " << view;
    }
    // The navigation bar, as tall as the pages, is whole in view across.
    const pixel_rect bar = part_rect(f, "navbar_container");
    EXPECT_GE(bar.left, view.left) << bar << " " << view;
    EXPECT_LE(bar.right, view.right) << bar << " " << view;
}

// The wheel over a page of the small window scrolls the body down a tenth
// of what it shows at each notch, the page staying; at the bottom the next
// notch turns the page and shows the top of the next one. At the top a
// notch back turns back and shows the bottom of the page before, from
// where the wheel scrolls up again.
TEST_P(window_scroll, TheWheelScrollsTheBodyAndTurnsThePageAtItsEnds) {
    std::shared_ptr<vqm::frame::publication> f;
    ASSERT_NO_FATAL_FAILURE(open_shown(f));
    ASSERT_TRUE(f->scroll && f->scroll->vbar);
    const vqm::frame::body_scroll& scroll = *f->scroll;
    const int range = scroll.shown.range_y();
    const int tenth = scroll.shown.view_height / 10;
    ASSERT_GT(range, 0);
    ASSERT_GT(tenth, 0);
    const auto first = *f->position;
    const int top = rect_of(spread(f)->element).top;
    // A notch as the mouse gives it, over the first page.
    const auto wheel = [&](int step) {
        auto* page = body(f, GetParam().single ? "single_page" : "left_page");
        ASSERT_TRUE(page);
        pui::mouse_event e;
        e.wheel = step;
        for (const int action : {bat::bc::mouse::act_wheel, bat::bc::mouse::act_wheel_again}) {
            e.action = action;
            std::get<bat::node_state::mouse_slot>(page->body_box->tag.callbacks)(e);
        }
        settle();
    };
    const auto expect_at = [&](int offset) {
        EXPECT_EQ(scroll.offset_y, offset);
        EXPECT_FLOAT_EQ(scroll.vbar->position, static_cast<float>(offset) / range);
        EXPECT_EQ(rect_of(spread(f)->element).top, top + offset);
    };

    int notches = 0;
    while (scroll.offset_y < range && notches < 100) {
        const int was = scroll.offset_y;
        wheel(1);
        ++notches;
        expect_at(std::min(range, was + tenth));
        EXPECT_EQ(*f->position, first) << "turned at notch " << notches;
    }
    EXPECT_EQ(notches, (range + tenth - 1) / tenth);
    wheel(1);
    EXPECT_NE(*f->position, first) << "no turn at the bottom";
    expect_at(0);
    wheel(-1);
    EXPECT_EQ(*f->position, first) << "no turn back at the top";
    expect_at(range);
    wheel(-1);
    EXPECT_EQ(*f->position, first);
    expect_at(range - tenth);
}

// An overlay standing in the pages' place in the small window (the
// contents, the notes list) hides the body's bars with the pages; once it
// is closed they come back where they were.
TEST_P(window_scroll, TheBarsHideUnderAnOverlayAndComeBackAfterIt) {
    std::shared_ptr<vqm::frame::publication> f;
    ASSERT_NO_FATAL_FAILURE(open_shown(f));
    ASSERT_TRUE(f->scroll && f->scroll->vbar);
    f->scroll->vbar->on_position(1.f, true);
    settle();
    const int scrolled = f->scroll->offset_y;
    struct overlay_case {
        const char* name;
        std::function<void()> open, close;
    };
    const overlay_case overlays[] = {
        {"contents", [&] { f->on_goto_toc(); }, [&] { f->close_toc_("toc"); }},
        {"notes list", [&] { f->on_notes(); }, [&] { f->on_close_notes(); }},
    };
    for (const overlay_case& c : overlays) {
        SCOPED_TRACE(c.name);
        c.open();
        settle();
        EXPECT_FALSE(visible(f, "body_hscroll_bar"));
        EXPECT_FALSE(visible(f, "body_vscroll_bar"));
        c.close();
        ASSERT_TRUE(run_until([&] { return pages_shown(f); }));
        settle();
        EXPECT_TRUE(visible(f, "body_hscroll_bar"));
        EXPECT_TRUE(visible(f, "body_vscroll_bar"));
        EXPECT_EQ(f->scroll->offset_y, scrolled);
    }
}

// A right-to-left book in the small window shows the right end of its
// spread first, where its earlier page stands.
TEST_P(window_scroll, ARightToLeftBookShowsTheRightEndFirst) {
    std::shared_ptr<vqm::frame::publication> f;
    ASSERT_NO_FATAL_FAILURE(open_shown(f, reading_test::right_to_left_book()));
    ASSERT_TRUE(f->scroll && f->scroll->hbar);
    ASSERT_GT(f->scroll->shown.range_x(), 0);
    EXPECT_EQ(f->scroll->offset_x, f->scroll->shown.range_x());
    const pixel_rect body = rect_of(bat::bc::find_box(f->element, "body"));
    const pixel_rect first = part_rect(f, GetParam().single ? "single_frame" : "right_frame");
    EXPECT_LE(first.right, body.right - vqm::frame::body_scroll::bar_thickness)
        << first << " " << body;
}

INSTANTIATE_TEST_SUITE_P(sizes, window_scroll,
                         ::testing::Values(window_size{1600, 1000, 700, 500, false},
                                           window_size{1600, 1000, 640, 480, true}));

} // namespace
