// The page zoom popup driven by the mouse on the headless desktop, as a
// reader drives it: the zoom button of a page gadget opens it, dragging its
// slider's thumb magnifies the page, a click on the reset marker brings the
// page back and closes the popup. The popup lies over the page gadgets'
// buttons: a press on it must not reach them.
#include "reading/bookmarks/bookmark.h"
#include "reading/bookmarks/page_gadget_pagenum.h"
#include "reading/controls/page_gadget.h"
#include "reading/menus/page_zoom.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/position.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/root_layer.h"
#include "layout/tests/screen_point.h"
#include "platform/win/window_api.h"
#include "windowing/notus/winobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

namespace headless = platform::win::headless;

struct zoom_popup_mouse : reading_test::stage {
    // The program's layout unit: lengths in pixels in the skin are not
    // lengths of the layout.
    zoom_popup_mouse() { layout_unit = static_cast<float>(screen_height); }
    void SetUp() override {
        stage::SetUp();
        vqm::set_root_layer_accessor([this] { return record; });
        controller->workspace->controller =
            std::make_shared<reading_test::composed_layout>(root, layout, record);
        live = true;
        load_skin_resources();
        show();
        settle();
    }
    void TearDown() override {
        vqm::set_root_layer_accessor({});
        stage::TearDown();
    }
    // The screen rectangle of the composed box `id` (empty when it is not
    // composed).
    platform::win::rect screen_rect(const std::string& id) {
        return screen_test::screen_rect(record, id, screen_height, layout_unit);
    }
};

TEST_F(zoom_popup_mouse, ADraggedThumbMagnifiesThePageAndTheMarkerResetsIt) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return gadget_made(f, "left_page"); }));
    settle();
    auto* left = dynamic_cast<vqm::frame::book_page*>(spread(f)->find_child("left_page"));
    auto* gadget = dynamic_cast<vqm::frame::page_gadget*>(left->find_child("page_gadget"));
    ASSERT_TRUE(gadget);
    gadget->on_start_zoom();
    settle();
    auto* popup = dynamic_cast<vqm::frame::page_zoom*>(gadget->find_child("page_zoom_popup"));
    ASSERT_TRUE(popup && popup->slider);
    const auto range = bat::bc::find_box(popup->element, "range");
    ASSERT_TRUE(range);
    const platform::win::rect r = screen_rect(range->tag.id);
    ASSERT_GT(r.right - r.left, 10);
    // The thumb, in the middle of the track (over the buttons of the page
    // gadget beneath), dragged three quarters along.
    const int middle_y = (r.top + r.bottom) / 2;
    const platform::win::point middle{(r.left + r.right) / 2, middle_y};
    // Pressed beside the middle: the marker's click there later is no
    // double click.
    const platform::win::point thumb{middle.x + 4, middle_y};
    const platform::win::point to{r.left + (r.right - r.left) * 3 / 4, middle_y};
    headless::mouse_move(thumb);
    settle();
    headless::mouse_down(thumb);
    settle();
    headless::mouse_move(to);
    settle();
    headless::mouse_up(to);
    settle();
    EXPECT_TRUE(gadget->find_child("page_zoom_popup"));
    EXPECT_GT(gadget->zoom_value, 0.6f);
    vqm::frame::page_body* body = left->get_page_body();
    ASSERT_TRUE(body);
    EXPECT_GT(body->view.zoom, 1.1f);

    // The marker, uncovered in the middle of the track.
    headless::mouse_move(middle);
    settle();
    const jj::xml::layout_pointer popup_place = popup->owner;
    updates.clear();
    headless::click(middle);
    settle();
    // The place the popup was in is drawn again, so that it leaves the
    // screen.
    EXPECT_NE(std::find(updates.begin(), updates.end(), popup_place), updates.end());
    EXPECT_FLOAT_EQ(gadget->zoom_value, 0.5f);
    EXPECT_FLOAT_EQ(body->view.zoom, 1.f);
    EXPECT_FALSE(gadget->find_child("page_zoom_popup"));
}

TEST_F(zoom_popup_mouse, EscapeOrAPressInThePagesMarginClosesThePopup) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return gadget_made(f, "left_page"); }));
    settle();
    auto* left = dynamic_cast<vqm::frame::book_page*>(spread(f)->find_child("left_page"));
    auto* gadget = dynamic_cast<vqm::frame::page_gadget*>(left->find_child("page_gadget"));
    ASSERT_TRUE(gadget);
    // The left page's margin, beside its text: its white face takes no
    // press of its own.
    const auto face = bat::bc::find_box(left->page_box, "page_face");
    ASSERT_TRUE(face);
    const platform::win::rect page = screen_rect(face->tag.id);
    ASSERT_GT(page.bottom - page.top, 100);
    const platform::win::point margin{page.left + 8, (page.top + page.bottom) / 2};

    const auto close_by = [&](const char* how, const std::function<void()>& act) {
        SCOPED_TRACE(how);
        gadget->on_start_zoom();
        settle();
        ASSERT_TRUE(run_until([&] {
            auto* popup =
                dynamic_cast<vqm::frame::page_zoom*>(gadget->find_child("page_zoom_popup"));
            return popup && bat::bc::is_visible(popup->element);
        }));
        settle();
        act();
        ASSERT_TRUE(run_until([&] { return !gadget->find_child("page_zoom_popup"); }));
    };
    close_by("Escape", [] {
        headless::key(platform::win::vk_escape, true);
        headless::key(platform::win::vk_escape, false);
    });
    close_by("a press in the margin", [&] { headless::click(margin); });
    // The page stays as it was.
    EXPECT_FLOAT_EQ(gadget->zoom_value, 0.5f);
}

// A live form (a bookmark's label editor) holds the keyboard after a click
// into its field; Escape still closes the newest popup or overlay, and only
// it: the form stays open, and with nothing above it, it keeps Escape.
TEST_F(zoom_popup_mouse, EscapeClosesPopupsAndOverlaysWhileAFormHasTheKeys) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return gadget_made(f, "left_page"); }));
    settle();
    auto* left = dynamic_cast<vqm::frame::book_page*>(spread(f)->find_child("left_page"));
    auto* gadget = dynamic_cast<vqm::frame::page_gadget*>(left->find_child("page_gadget"));
    ASSERT_TRUE(gadget);
    auto* number = dynamic_cast<vqm::frame::page_gadget_pagenum*>(gadget->find_child("page_num"));
    ASSERT_TRUE(number && number->position);
    f->document->add_bookmark(*vqm::doc::locator::position::make_item(*number->position),
                              {{"label", hicl::item::value("Start")}});
    number->show_position(vqm::doc::locator::position(*number->position));
    auto* entry = dynamic_cast<vqm::frame::bookmark*>(number->find_child("bookmark"));
    ASSERT_TRUE(entry);
    entry->on_edit();
    settle();
    auto* editor =
        dynamic_cast<vqm::frame::active*>(entry->find_child(vqm::frame::bookmark::editor_name));
    ASSERT_TRUE(editor);
    const auto form = bat::bc::find_box(editor->element, "html");
    ASSERT_TRUE(form);
    ASSERT_TRUE(run_until([&] {
        const platform::win::rect r = screen_rect(form->tag.id);
        return r.right - r.left > 20 && r.bottom - r.top > 10;
    }));
    settle();
    // A click into the field gives the form's page the keyboard.
    const platform::win::rect field = screen_rect(form->tag.id);
    headless::click({field.left + 10, field.top + 8});
    settle();
    // Escape as the program's message loop handles it: a live page's keys
    // are pre-translated before any window sees them.
    const auto escape = [] {
        headless::key(platform::win::vk_escape, true);
        headless::key(platform::win::vk_escape, false);
        platform::win::msg m;
        while (platform::win::peek_message(&m, nullptr, 0, 0, platform::win::pm_remove))
            notus::impl::process_message(m);
    };

    const auto editor_open = [&] {
        auto* s = spread(f);
        auto* page = s ? s->find_child("left_page") : nullptr;
        auto* g = page ? page->find_child("page_gadget") : nullptr;
        auto* n = g ? g->find_child("page_num") : nullptr;
        auto* b = n ? n->find_child("bookmark") : nullptr;
        return b && b->find_child(vqm::frame::bookmark::editor_name);
    };

    struct row {
        const char* what;
        std::function<void()> open;
        std::function<bool()> is_open;
    };
    // The pages' forms go with the contents; the notes list comes after
    // them.
    const row rows[] = {
        {"the page zoom popup", [&] { gadget->on_start_zoom(); },
         [&] {
             auto* popup =
                 dynamic_cast<vqm::frame::page_zoom*>(gadget->find_child("page_zoom_popup"));
             return popup && bat::bc::is_visible(popup->element);
         }},
        {"the contents", [&] { f->on_goto_toc(); },
         [&] { return f->find_child("toc") != nullptr; }},
        {"the notes list", [&] { f->on_notes(); },
         [&] { return f->find_child("notes") != nullptr; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (&r != &rows[2]) {
            ASSERT_TRUE(editor_open());
        }
        r.open();
        ASSERT_TRUE(run_until(r.is_open));
        settle();
        escape();
        ASSERT_TRUE(run_until([&] { return !r.is_open(); }));
        settle();
        if (r.what == rows[0].what) {
            // Nothing above the form: Escape is the form's, which stays.
            escape();
            settle();
        }
    }
}

} // namespace
