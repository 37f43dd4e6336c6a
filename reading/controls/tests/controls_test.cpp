// The page gadgets and the navigation bar of a reading frame on the
// headless desktop, with the web boxes' reports played by the test and the
// clock of delayed calls in the test's hands.
#include "reading/controls/navbar.h"
#include "reading/controls/page_gadget.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/root_layer.h"
#include "layout/controls/mouse_codes.h"
#include "layout/controls/scroll_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using position = vqm::doc::locator::position;
using vqm::frame::book_gadget;
using vqm::frame::book_page;
using vqm::frame::navbar;
using vqm::frame::page_body;
using vqm::frame::page_gadget;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;
namespace mouse = bat::bc::mouse;

struct controls_stage : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        // Heights come from the layout this stage composes (`show`).
        vqm::set_root_layer_accessor([this] { return record; });
    }
    void TearDown() override {
        vqm::set_root_layer_accessor({});
        stage::TearDown();
    }

    static page_gadget* gadget(const frame_pointer& f, const std::string& name) {
        book_page* s = slot(f, name);
        return s ? dynamic_cast<page_gadget*>(s->find_child("page_gadget")) : nullptr;
    }
    static navbar* bar(const frame_pointer& f) {
        return dynamic_cast<navbar*>(spread(f)->find_child("navbar"));
    }
    // A position of the frame's style and zoom.
    static position at(const frame_pointer& f, const std::string& item, std::int32_t page,
                       std::int32_t volume = 0) {
        position p = *f->position;
        p.item_id = item;
        p.page = page;
        if (volume)
            p.volume = volume;
        EXPECT_TRUE(f->document->locator->normalize(p));
        return p;
    }
    // The book page `n` of the frame's volume.
    static position page_number(const frame_pointer& f, std::int32_t n) {
        position p = *f->position;
        EXPECT_TRUE(f->document->locator->set_page_number(n, p));
        return p;
    }
    // The slot's page has loaded and been drawn.
    void complete(const frame_pointer& f, const std::string& name) {
        page_body* b = body(f, name);
        ASSERT_TRUE(b);
        report_extent(b->html_box(), b->view.width, b->view.height);
    }
    static page_gadget::params params_at(const frame_pointer& f, const position& p) {
        page_gadget::params out;
        out.document = f->document;
        out.position = p;
        out.chapter_title = p.chapter_title;
        return out;
    }
    static bool shows(const jj::xml::layout_pointer& box) { return bat::bc::is_visible(box); }
    // A mouse event at `y` (from the bottom) of a box 100 units high.
    static pui::mouse_event event(int action, float y, int button = mouse::left_button) {
        pui::mouse_event e;
        e.action = action;
        e.button = button;
        e.inside = true;
        e.local_y = y;
        e.world.height = 100.f;
        return e;
    }
    // A click on `button`, as the button sees it.
    static void click(bat::bc::button& button) {
        button.on_mouse(event(mouse::act_down, 5));
        button.on_mouse(event(mouse::act_up, 5));
    }
    // The book page of the position a goto request carries.
    static std::int32_t page_of(const frame_pointer& f, const hicl::item_pointer& request) {
        position p;
        const auto list = request->values.at("position").nested();
        if (!list || list->size() != 1 || !position::load(*list->front(), p))
            return -1;
        return f->document->locator->get_page_number(p);
    }
};

struct page_gadgets : controls_stage {
    struct move_case {
        float x;
        bool final;
        int page; // -1: nothing sent
    };
    // Moves the gadget's chapter scroll bar to each place (a drag, or a
    // click with `final`) and expects the chapter page each one sends.
    void expect_moves(page_gadget& g, const std::vector<move_case>& moves) {
        std::vector<std::pair<std::string, int>> sent;
        g.commands.chapter_page = [&sent](const std::string& item, int n) {
            sent.emplace_back(item, n);
        };
        for (const move_case& c : moves) {
            SCOPED_TRACE(std::to_string(c.x) + (c.final ? " click" : " drag"));
            sent.clear();
            g.on_chapter_scroll(c.x, c.final);
            drain();
            if (c.page < 0)
                EXPECT_TRUE(sent.empty());
            else
                EXPECT_EQ(sent, (std::vector<std::pair<std::string, int>>{{"chapter1", c.page}}));
        }
        g.commands.chapter_page = nullptr;
    }
};
struct navigation_bar : controls_stage {};

TEST_F(page_gadgets, EachSlotMakesItsGadgetOnceItsPageIsComplete) {
    auto f = shown();
    EXPECT_FALSE(gadget(f, "left_page"));
    complete(f, "left_page");
    page_gadget* left = gadget(f, "left_page");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->definition, "page_left_gadget");
    EXPECT_EQ(left->page.alignment, 0);
    EXPECT_EQ(left->page.chapter_title, "One");
    for (const char* button :
         {"action_button", "page_prev_button", "page_next_button", "zoom_button"})
        EXPECT_TRUE(left->find_child(button)) << button;
    ASSERT_TRUE(left->chapter_label);
    EXPECT_NE(left->chapter_label->node->tag.html->find(">One</span>"), std::string::npos);
    // Pages not counted: no chapter scroll bar.
    ASSERT_TRUE(left->chapter_scroll);
    EXPECT_FALSE(shows(left->chapter_scroll->node));

    complete(f, "right_page");
    page_gadget* right = gadget(f, "right_page");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->definition, "page_right_gadget");
    EXPECT_EQ(right->page.alignment, 1);
    EXPECT_NE(right->chapter_label->node->tag.html->find("text-align:right;"), std::string::npos);

    // The next page reuses the gadget.
    f->on_next_page();
    drain();
    complete(f, "left_page");
    EXPECT_EQ(gadget(f, "left_page"), left);
}

TEST_F(page_gadgets, AGadgetsLabelAndButtonsAreComposedWithItsBoxInOneUpdate) {
    auto f = shown();
    updates.clear();
    complete(f, "left_page");
    page_gadget* left = gadget(f, "left_page");
    ASSERT_TRUE(left && left->chapter_label);
    EXPECT_GE(std::count(updates.begin(), updates.end(), left->element), 1);
    for (const auto* control : {static_cast<const bat::bc::control*>(left->chapter_label.get()),
                                static_cast<const bat::bc::control*>(left->action_button.get()),
                                static_cast<const bat::bc::control*>(left->prev_button.get()),
                                static_cast<const bat::bc::control*>(left->next_button.get()),
                                static_cast<const bat::bc::control*>(left->zoom_button.get())}) {
        ASSERT_TRUE(control);
        EXPECT_EQ(std::count(updates.begin(), updates.end(), control->node), 0) << control->id;
    }
    // Made, the gadget's controls ask for their own updates again.
    updates.clear();
    left->zoom_button->update();
    EXPECT_EQ(updates, std::vector<jj::xml::layout_pointer>{left->zoom_button->node});
}

TEST_F(page_gadgets, ASkinWithoutTheirDefinitionsShowsThePagesWithoutThem) {
    for (const char* id : {"_page_left_gadget", "_navbar"}) {
        const auto definition = bat::bc::find_box(layout, id);
        ASSERT_TRUE(definition);
        auto& start = std::get<jj::xml::event::start_element>(definition->node);
        for (auto& attribute : start.attributes)
            if (attribute.name == "id")
                attribute.value += "_gone";
    }
    auto f = shown();
    EXPECT_FALSE(spread(f)->find_child("navbar"));
    complete(f, "left_page");
    EXPECT_FALSE(gadget(f, "left_page"));
    ASSERT_TRUE(slot(f, "right_page")); // the spread goes on
    complete(f, "right_page");
    EXPECT_TRUE(gadget(f, "right_page"));
    const std::string text = log();
    EXPECT_NE(text.find("vqm::frame::book_page::update_page_gadget: frame defintion not found"),
              std::string::npos);
    EXPECT_NE(text.find("vqm::frame::book_gadget::set_location: frame defintion not found"),
              std::string::npos);
}

TEST_F(page_gadgets, TheChapterLabelIsTextAlignedAsAsked) {
    struct label_case {
        int alignment;
        const char* title;
        const char* html;
    };
    for (const label_case& c : std::vector<label_case>{
             {0, "One", "style=\"text-align:left;\">One</span>"},
             {1, "a<b & c>", "style=\"text-align:right;\">a&lt;b &amp; c&gt;</span>"},
             {2, "", "style=\"text-align:center;\"></span>"},
             {7, "x", "style=\"text-align:\">x</span>"}}) {
        const std::string html = page_gadget::chapter_html(c.alignment, c.title);
        EXPECT_EQ(html, std::string("<body class=\"control_body\"><span "
                                    "class=\"page_gadget_chapter\" ") +
                            c.html + "</body>")
            << c.alignment;
    }
}

TEST_F(page_gadgets, TheChapterScrollBar) {
    auto f = shown();
    complete(f, "left_page");
    page_gadget* g = gadget(f, "left_page");
    ASSERT_TRUE(g && g->chapter_scroll);
    bat::bc::hscroll& bar = *g->chapter_scroll;
    // Volume v: chapters of 5 and 3 pages; volume w: of 1 and 2 pages;
    // volume u has no count of its own.
    const std::int32_t v = f->position->volume, w = v + 100, u = v + 200;
    count(f, 5, 3);
    count(f, 1, 2, w);
    struct scroll_case {
        const char* name;
        bool single;
        const char* item;
        int page;
        std::int32_t volume;
        float before; // the bar's position before, -1 to leave it
        bool visible;
        float thumb; // free range: 1 - 1 / steps
        float position;
    };
    const std::vector<scroll_case> cases = {
        {"page 3 of 5, single", true, "chapter1", 2, v, -1, true, 0.8f, 0.5f},
        {"3 pages, double: 2 steps", false, "chapter2", 0, v, -1, true, 0.5f, 0.f},
        {"5 pages, double: 3 steps", false, "chapter1", 4, v, -1, true, 1.f - 1.f / 3.f, 1.f},
        {"less than 0.9 page away: kept", true, "chapter1", 2, v, 0.45f, true, 0.8f, 0.45f},
        {"further: moved", true, "chapter1", 3, v, 0.5f, true, 0.8f, 0.75f},
        {"one page", true, "chapter1", 0, w, -1, false, 0, 0},
        {"two pages, double", false, "chapter2", 1, w, -1, false, 0, 0},
        {"two pages, single", true, "chapter2", 1, w, 0, true, 0.5f, 1.f},
        {"counted for another volume only", true, "chapter1", 0, u, -1, false, 0, 0},
    };
    for (const scroll_case& c : cases) {
        SCOPED_TRACE(c.name);
        g->commands.single_page = c.single;
        if (c.before >= 0)
            bar.set_position(c.before);
        g->scroll_pending = true;
        g->set_page(params_at(f, at(f, c.item, c.page, c.volume)));
        EXPECT_EQ(shows(bar.node), c.visible);
        if (!c.visible)
            continue;
        EXPECT_NEAR(bar.free_range, c.thumb, 1e-6);
        EXPECT_NEAR(bar.position, c.position, 1e-6);
    }
}

TEST_F(page_gadgets, TheChapterScrollBarSendsChapterPages) {
    auto f = shown(true);
    complete(f, "single_page");
    page_gadget* g = gadget(f, "single_page");
    ASSERT_TRUE(g && g->chapter_scroll);
    const std::int32_t ten = f->position->volume + 300;
    count(f, 10, 1, ten);
    g->set_page(params_at(f, at(f, "chapter1", 0, ten)));
    ASSERT_EQ(g->chapter_pages, 10);
    expect_moves(*g, {{0.04f, false, -1}, {0.f, false, 0}, {0.04f, true, 0}, {0.5f, false, 5}});
    // The page shown for the last move keeps the bar where it was dragged;
    // the next page places it again.
    g->chapter_scroll->set_position(0.5f);
    g->set_page(params_at(f, at(f, "chapter1", 8, ten)));
    EXPECT_FLOAT_EQ(g->chapter_scroll->position, 0.5f);
    g->set_page(params_at(f, at(f, "chapter1", 8, ten)));
    EXPECT_NEAR(g->chapter_scroll->position, 8.f / 9.f, 1e-6);
    // Without the command nothing is sent.
    g->commands.chapter_page = nullptr;
    g->on_chapter_scroll(0.f, true);
    EXPECT_TRUE(g->scroll_pending);
}

// In a book whose pages progress right to left the chapter's bar starts at
// its right end: the thumb stands there at the chapter's first page, and a
// move of the bar counts pages from there.
TEST_F(page_gadgets, InARightToLeftBookTheChapterScrollBarRunsFromTheRight) {
    auto f = shown(true, reading_test::right_to_left_book());
    complete(f, "single_page");
    page_gadget* g = gadget(f, "single_page");
    ASSERT_TRUE(g && g->chapter_scroll);
    const std::int32_t ten = f->position->volume + 300;
    count(f, 10, 1, ten);
    const std::pair<int, float> places[] = {{0, 1.f}, {8, 1.f / 9.f}, {9, 0.f}};
    for (const auto& [page, place] : places) {
        SCOPED_TRACE(page);
        g->scroll_pending = true;
        g->set_page(params_at(f, at(f, "chapter1", page, ten)));
        EXPECT_NEAR(g->chapter_scroll->position, place, 1e-6);
    }
    ASSERT_EQ(g->chapter_pages, 10);
    expect_moves(*g, {{0.96f, false, -1}, {1.f, false, 0}, {0.3f, true, 7}, {0.f, true, 10}});
}

TEST_F(page_gadgets, TheButtonsShowWhereTheyLead) {
    auto f = shown(true);
    count(f, 4, 5);
    complete(f, "single_page");
    page_gadget* g = gadget(f, "single_page");
    ASSERT_TRUE(g && g->prev_button && g->next_button && g->zoom_button && g->action_button);
    EXPECT_EQ(g->definition, "single_page_gadget");
    EXPECT_EQ(g->page.alignment, 0);
    struct button_case {
        const char* name;
        const char* item;
        int page;
        bool prev, next, zoom;
    };
    for (const button_case& c :
         std::vector<button_case>{{"first page", "chapter1", 0, false, true, true},
                                  {"inside", "chapter1", 3, true, true, true},
                                  {"last page", "chapter2", 4, true, false, true},
                                  {"empty page", "", 0, false, false, false}}) {
        SCOPED_TRACE(c.name);
        position p = *f->position;
        if (*c.item)
            p = at(f, c.item, c.page);
        else
            p.item_id.clear();
        g->set_page(params_at(f, p));
        EXPECT_EQ(shows(g->prev_button->node), c.prev);
        EXPECT_EQ(shows(g->next_button->node), c.next);
        EXPECT_EQ(shows(g->zoom_button->node), c.zoom);
        EXPECT_TRUE(shows(g->action_button->node));
    }

    // A button hidden while pressed comes back in its up look.
    g->set_page(params_at(f, at(f, "chapter1", 1)));
    g->prev_button->set_state(bat::bc::button::down);
    g->set_page(params_at(f, at(f, "chapter1", 0)));
    ASSERT_FALSE(shows(g->prev_button->node));
    EXPECT_EQ(g->prev_button->state, bat::bc::button::down);
    g->set_page(params_at(f, at(f, "chapter1", 2)));
    EXPECT_TRUE(shows(g->prev_button->node));
    EXPECT_EQ(g->prev_button->state, bat::bc::button::up);
    EXPECT_TRUE(shows(g->prev_button->up_box));
    EXPECT_FALSE(shows(g->prev_button->down_box));
}

TEST_F(page_gadgets, TheButtonsTurnTheSpread) {
    auto f = shown();
    count(f, 4, 5);
    complete(f, "left_page");
    page_gadget* g = gadget(f, "left_page");
    ASSERT_TRUE(g && g->next_button);
    click(*g->next_button);
    drain();
    EXPECT_EQ(f->document->locator->get_page_number(*f->position), 3);
    EXPECT_EQ(spread(f)->position, *f->position);
    g->on_prev();
    drain();
    EXPECT_EQ(f->document->locator->get_page_number(*f->position), 1);
    EXPECT_TRUE(g->scroll_pending);
}

// In a book whose pages progress right to left the later pages lie to the
// left: the left arrow turns forward and the right one back, each showing
// while there is a page its way. The earlier page, on the right, has the
// right page's gadget.
TEST_F(page_gadgets, InARightToLeftBookTheLeftArrowTurnsForward) {
    auto f = shown(false, reading_test::right_to_left_book());
    count(f, 4, 5);
    complete(f, "right_page");
    page_gadget* g = gadget(f, "right_page");
    ASSERT_TRUE(g && g->prev_button && g->next_button);
    EXPECT_EQ(g->definition, "page_right_gadget");
    EXPECT_EQ(g->page.position, *f->position);
    struct arrow_case {
        const char* item;
        int page;
        bool left_arrow, right_arrow;
    };
    for (const arrow_case& c :
         {arrow_case{"chapter1", 0, true, false}, arrow_case{"chapter1", 3, true, true},
          arrow_case{"chapter2", 4, false, true}}) {
        SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.page));
        g->set_page(params_at(f, at(f, c.item, c.page)));
        EXPECT_EQ(shows(g->prev_button->node), c.left_arrow);
        EXPECT_EQ(shows(g->next_button->node), c.right_arrow);
    }

    g->set_page(params_at(f, at(f, "chapter1", 0)));
    click(*g->prev_button);
    drain();
    EXPECT_EQ(f->document->locator->get_page_number(*f->position), 3);
    complete(f, "right_page");
    ASSERT_TRUE(shows(g->next_button->node));
    click(*g->next_button);
    drain();
    EXPECT_EQ(f->document->locator->get_page_number(*f->position), 1);
}

TEST_F(page_gadgets, TheActionMenu) {
    auto f = shown();
    complete(f, "left_page");
    page_gadget* g = gadget(f, "left_page");
    ASSERT_TRUE(g);
    std::vector<std::string> posted;
    auto note = [&posted](const char* name) { return [&posted, name] { posted.push_back(name); }; };
    g->commands.goto_toc = note("goto_toc");
    g->commands.count_pages = note("count_pages");
    g->commands.goto_chapter = note("goto_chapter");
    g->commands.book_search = note("book_search");
    g->commands.pick_size_style = note("pick_size_style");
    g->commands.goto_page = nullptr; // not offered
    struct menu_case {
        const char* mid;
        const char* command; // "" for none
    };
    for (const menu_case& c : std::vector<menu_case>{{"go_to_toc", "goto_toc"},
                                                     {"count_pages", "count_pages"},
                                                     {"recount_pages", "count_pages"},
                                                     {"go_to_chapter", "goto_chapter"},
                                                     {"book_search", "book_search"},
                                                     {"pick_size_style", "pick_size_style"},
                                                     {"go_to_page", ""},
                                                     {"nonsense", ""}}) {
        SCOPED_TRACE(c.mid);
        posted.clear();
        g->on_menu(c.mid);
        drain();
        EXPECT_EQ(posted,
                  *c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{});
        if (!*c.command) {
            EXPECT_NE(
                log().find(std::string("vqm::frame::page_gadget::on_menu: unknown mid=") + c.mid),
                std::string::npos);
        }
    }
}

TEST_F(page_gadgets, TheZoomValueReachesTheBodyAndEachPageResetsIt) {
    auto f = shown();
    complete(f, "left_page");
    page_gadget* g = gadget(f, "left_page");
    ASSERT_TRUE(g);
    g->on_zoom(0.75f);
    drain();
    EXPECT_FLOAT_EQ(body(f, "left_page")->view.zoom, book_page::zoom_of(0.75f));
    EXPECT_FLOAT_EQ(g->zoom_value, 0.75f);
    g->set_page(g->page);
    EXPECT_FLOAT_EQ(g->zoom_value, 0.5f);
}

// ---- The navigation bar ----

TEST_F(navigation_bar, WithoutACountTheThumbHidesAndAPressAsksForOne) {
    auto f = shown();
    navbar* b = bar(f);
    ASSERT_TRUE(b && b->thumb);
    EXPECT_TRUE(b->find_child("bookmark_list"));
    EXPECT_EQ(b->total, -1);
    EXPECT_FALSE(shows(b->thumb->node));
    const auto range = bat::bc::find_box(b->element, "range");
    EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(range->tag.callbacks));
    int asked = 0;
    b->record.ask_count_pages = [&asked] { ++asked; };
    b->on_mouse(event(mouse::act_down, 40), true);
    b->on_mouse(event(mouse::act_up, 40), true);
    drain();
    EXPECT_EQ(asked, 1);

    // Counted: the thumb shows, the track jumps and a press asks nothing.
    count(f, 4, 5);
    b->show_position(*f->position);
    EXPECT_EQ(b->total, 9);
    EXPECT_TRUE(shows(b->thumb->node));
    EXPECT_TRUE(std::get<bat::node_state::mouse_slot>(range->tag.callbacks));
    b->on_mouse(event(mouse::act_down, 40), true);
    drain();
    EXPECT_EQ(asked, 1);
}

TEST_F(navigation_bar, ABurstOfDragsGivesOneJump) {
    auto f = shown();
    count(f, 4, 5);
    navbar* b = bar(f);
    ASSERT_TRUE(b);
    b->show_position(*f->position);
    std::vector<hicl::item_pointer> jumps;
    b->record.goto_bookmark = [&jumps](const hicl::item_pointer& item) { jumps.push_back(item); };

    // The thumb is pressed: the top bar sees the press, then the moves.
    b->thumb->set_state(bat::bc::button::down);
    b->on_mouse(event(mouse::act_down, 95), true);
    b->on_mouse(event(mouse::act_move, 95.01f), true); // less than 1 / (2 x 9)
    EXPECT_FALSE(b->dragging);
    b->on_mouse(event(mouse::act_move, 90), true);
    EXPECT_TRUE(b->dragging);
    for (float y : {70.f, 20.f, 55.f, 80.f})
        b->on_mouse(event(mouse::act_move, y), true);
    drain();
    EXPECT_TRUE(jumps.empty());
    advance(navbar::pending_delay_ms);
    ASSERT_EQ(jumps.size(), 1u);
    // 80 of 100 from the bottom: 9 x 0.2 + 0.5 -> page 2.
    EXPECT_EQ(page_of(f, jumps[0]), 2);
    EXPECT_TRUE(b->pending.empty());
    // The press's own place left a ghost.
    EXPECT_EQ(b->ghosts.size(), 1u);

    // Released: a press on the track jumps at once, the pointer's place
    // clamped to the bar (below the bottom is the last page).
    b->on_mouse(event(mouse::act_up, 80), true);
    b->thumb->set_state(bat::bc::button::up);
    EXPECT_FALSE(b->dragging);
    jumps.clear();
    b->on_mouse(event(mouse::act_down, -30), false);
    drain();
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(page_of(f, jumps[0]), 9);
    jumps.clear();
    b->on_mouse(event(mouse::act_down, 100), false);
    drain();
    EXPECT_TRUE(jumps.empty()); // page 1 is shown already
    b->on_mouse(event(mouse::act_down, 50, 2), false);
    drain();
    EXPECT_TRUE(jumps.empty()); // not the left button
}

TEST_F(navigation_bar, WhereGhostsAreLeft) {
    auto f = shown();
    count(f, 4, 5);
    navbar* b = bar(f);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->record.step, 2);
    auto ghost_pages = [b] {
        std::vector<std::int32_t> out;
        for (const auto& g : b->ghosts)
            out.push_back(g->page);
        std::sort(out.begin(), out.end());
        return out;
    };
    b->show_position(page_number(f, 1));
    EXPECT_TRUE(b->ghosts.empty()); // nothing shown before
    b->show_position(page_number(f, 3));
    EXPECT_EQ(ghost_pages(), std::vector<std::int32_t>{1}); // a turn, no ghost yet
    b->show_position(page_number(f, 5));
    EXPECT_EQ(ghost_pages(), std::vector<std::int32_t>{1}); // a turn, a recent ghost
    b->ghosts.front()->created -= navbar::ghost_age_s + 1;
    b->show_position(page_number(f, 7));
    EXPECT_EQ(ghost_pages(), (std::vector<std::int32_t>{1, 5})); // the newest is old
    b->show_position(page_number(f, 1));
    EXPECT_EQ(ghost_pages(), (std::vector<std::int32_t>{1, 5, 7})); // a jump
    // The thumb held down (a drag): no ghost for the pages passed.
    b->thumb->set_state(bat::bc::button::down);
    b->show_position(page_number(f, 9));
    b->thumb->set_state(bat::bc::button::up);
    EXPECT_EQ(ghost_pages(), (std::vector<std::int32_t>{1, 5, 7}));
    // A bookmark on the second page of the spread left: no ghost.
    hicl::item stored;
    position::save(stored, page_number(f, 4));
    f->document->add_bookmark(stored, {});
    b->thumb->set_state(bat::bc::button::down);
    b->show_position(page_number(f, 3));
    b->thumb->set_state(bat::bc::button::up);
    b->show_position(page_number(f, 9));
    EXPECT_EQ(ghost_pages(), (std::vector<std::int32_t>{1, 5, 7}));

    // A ghost at the same place replaces the older one; five at most.
    b->thumb->set_state(bat::bc::button::down);
    b->show_position(page_number(f, 5));
    b->leave_ghost();
    EXPECT_EQ(ghost_pages(), (std::vector<std::int32_t>{1, 5, 7}));
    for (std::int32_t n : {2, 6, 8}) {
        b->show_position(page_number(f, n));
        b->leave_ghost();
    }
    EXPECT_EQ(b->ghosts.size(), 5u);
}

TEST_F(navigation_bar, ANewPageVolumeDropsTheGhosts) {
    auto f = shown();
    count(f, 4, 5);
    navbar* b = bar(f);
    ASSERT_TRUE(b);
    b->show_position(page_number(f, 1));
    b->show_position(page_number(f, 9));
    ASSERT_EQ(b->ghosts.size(), 1u);
    const auto ghost_bar = bat::bc::find_box(b->element, "ghost_bar");
    const auto marks = [&ghost_bar] {
        const auto content = ghost_bar->find_child(bat::bc::bcf_name("content"));
        return content ? content->select_children(bat::bc::bcf_name("box")).size() : 0u;
    };
    EXPECT_EQ(marks(), 1u);
    // Another volume: every ghost goes and none is left for the jump.
    const std::int32_t other = f->position->volume + 7;
    count(f, 2, 3, other);
    b->show_position(at(f, "chapter1", 0, other));
    EXPECT_TRUE(b->ghosts.empty());
    EXPECT_EQ(marks(), 0u);
    EXPECT_EQ(b->total, 5);
    b->show_position(at(f, "chapter2", 2, other));
    EXPECT_EQ(b->ghosts.size(), 1u); // that volume's own first ghost
}

TEST_F(navigation_bar, AGhostLeadsBackAndGoes) {
    auto f = shown();
    count(f, 4, 5);
    navbar* b = bar(f);
    ASSERT_TRUE(b);
    std::vector<hicl::item_pointer> jumps;
    b->record.goto_bookmark = [&jumps](const hicl::item_pointer& item) { jumps.push_back(item); };
    b->show_position(page_number(f, 3));
    b->show_position(page_number(f, 9));
    ASSERT_EQ(b->ghosts.size(), 1u);
    auto g = b->ghosts.front();
    g->on_mouse(event(mouse::act_down, 1, 2)); // the right button: nothing
    drain();
    EXPECT_TRUE(jumps.empty());
    g->on_mouse(event(mouse::act_down, 1));
    drain();
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(page_of(f, jumps[0]), 3);
    EXPECT_TRUE(b->ghosts.empty());
}

TEST_F(navigation_bar, AStaleCountPutsTheThumbAtTheEnd) {
    auto f = shown();
    count(f, 4, 5);
    show(); // composed: the bar has a height
    navbar* b = bar(f);
    ASSERT_TRUE(b);
    b->show_position(page_number(f, 1));
    const auto coord = bat::bc::find_corner_coord("bottom-left", "y", b->pos_box);
    ASSERT_TRUE(coord);
    // The thumb was made before the bar was ever composed: its height is
    // read once it is, so that the thumb stays inside the bar.
    float bar_height = 0;
    ASSERT_TRUE(vqm::frame::composed_height(b->element, bar_height));
    EXPECT_GT(b->thumb_height, 0.f);
    EXPECT_NEAR(std::stof(coord->text()), (1.f - b->thumb_height / bar_height) * (1.f - 1.f / 9.f),
                1e-4);
    b->current = 20;
    b->update_thumb();
    EXPECT_EQ(b->current, 9);
    EXPECT_EQ(coord->text(), "0");
}

TEST_F(navigation_bar, AGhostFadesForThirtySecondsAndGoes) {
    auto f = shown();
    count(f, 4, 5);
    navbar* b = bar(f);
    ASSERT_TRUE(b);
    b->show_position(page_number(f, 1));
    show();
    b->show_position(page_number(f, 9));
    ASSERT_EQ(b->ghosts.size(), 1u);
    show();
    drain(); // the ghost places itself
    auto g = b->ghosts.front();
    EXPECT_TRUE(shows(g->element));
    const auto alpha = g->element->find_child(bat::bc::bcf_name("alpha"));
    ASSERT_TRUE(alpha);
    const float start = std::stof(alpha->text());
    EXPECT_LT(start, 0.8f);
    EXPECT_GT(start, 0.79f);
    // Where the thumb stood at page 1, from the bottom.
    const auto bottom = bat::bc::find_corner_coord("bottom-left", "y", g->element);
    EXPECT_GT(std::stof(bottom->text()), 0.5f);
    for (int ms = 0; ms < 15000; ms += 150)
        advance(150);
    EXPECT_NEAR(std::stof(alpha->text()), 0.5f, 0.01f);
    ASSERT_EQ(b->ghosts.size(), 1u);
    for (int ms = 15000; ms < 30150; ms += 150)
        advance(150);
    EXPECT_TRUE(b->ghosts.empty());
}

} // namespace
