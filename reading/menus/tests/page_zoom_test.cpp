// The page zoom popup: the slider's values passed on, the reset marker on
// the slider's middle, and a reset that reports the middle before it closes.
#include "reading/menus/page_zoom.h"
#include "reading/tests/reading_stage.h"

#include "layout/bcf/number_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqm::frame::page_zoom;

// Slider values are recorded as text and the closing as "close", both in one list, so a test can
// tell that the value came before the closing.
struct page_zoom_popup : reading_test::stage {
    std::shared_ptr<page_zoom> make() {
        auto popup = std::make_shared<page_zoom>(
            controller.get(), recorder(), "page_zoom_popup", "page_zoom_control",
            [this] { calls.push_back("close"); }, layout, document_box,
            [this](float v) { calls.push_back(vqm::frame::float_to_string(v)); });
        popups.push_back(popup);
        return popup;
    }
    // The boxes in the slider's range, by id.
    static std::vector<std::string> range_ids(const std::shared_ptr<page_zoom>& popup) {
        std::vector<std::string> ids;
        const auto range = bat::bc::find_box(popup->element, "range");
        // Follows the order of the children in the layout, which the tests compare as well.
        // Children without an id are left out.
        for (const auto& child : range->find_child(bat::bc::bcf_name("content"))->children)
            if (const auto* id = bat::bc::get_attribute(child.second, "id"))
                ids.push_back(id->value);
        return ids;
    }
    void TearDown() override {
        // The popups use the stage's controller and boxes, so they are released first.
        popups.clear();
        stage::TearDown();
    }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<page_zoom>> popups;
};

TEST_F(page_zoom_popup, TheSliderStartsInTheMiddleWithTheMarkerBeneathItsThumb) {
    const auto popup = make();
    ASSERT_TRUE(popup->slider);
    ASSERT_TRUE(popup->marker);
    EXPECT_EQ(popup->slider->pos_coord->text(), "0.5");
    // The marker has to stand before "thumb" in the range, not just somewhere in it.
    EXPECT_EQ(range_ids(popup),
              (std::vector<std::string>{"track", "pos", "zoom_reset_marker", "thumb"}));
    // The copy is shifted to the middle; the skin's box stays as it was.
    const auto x = bat::bc::find_corner_coord("bottom-left", "x", popup->marker);
    // The skin places the corner at -0.015 and the slider's middle is 0.5, which gives 0.485.
    EXPECT_FLOAT_EQ(std::stof(x->text()), 0.485f);
    const auto definitions = layout->find_child(bat::bc::bcf_name("definitions"));
    EXPECT_EQ(bat::bc::find_corner_coord("bottom-left", "x",
                                         bat::bc::find_box(definitions, "zoom_reset_marker"))
                  ->text(),
              "-0.015");

    // A second popup copies the skin's marker, not the first one's copy.
    const auto second = make();
    // Had the first popup's shifted copy been used as the source, the middle would be added twice
    // and give 0.985.
    EXPECT_FLOAT_EQ(
        std::stof(bat::bc::find_corner_coord("bottom-left", "x", second->marker)->text()), 0.485f);
}

TEST_F(page_zoom_popup, SlidingReportsEachValueAndTheMarkerResetsThenCloses) {
    const auto popup = make();
    popup->on_slide(0.8f);
    popup->on_slide(0.2f);
    drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"0.8", "0.2"}));

    calls.clear();
    // Moves the thumb away from the middle so that the reset has something to do. The record below
    // starts with "0.5", so setting the position this way reports nothing by itself.
    popup->slider->set_position(0.2f);
    ASSERT_TRUE(popup->marker_button->on_click);
    popup->marker_button->on_click();
    drain();
    EXPECT_EQ(popup->slider->pos_coord->text(), "0.5");
    EXPECT_EQ(calls, (std::vector<std::string>{"0.5", "close"}));
}

TEST_F(page_zoom_popup, WithoutTheSkinsMarkerTheSliderIsBare) {
    // Has to come before make(), which looks the marker up in this layout.
    reading_test::rename_box(layout, "zoom_reset_marker", "other_marker");
    const auto popup = make();
    EXPECT_FALSE(popup->marker);
    EXPECT_FALSE(popup->marker_button);
    ASSERT_TRUE(popup->slider);
    EXPECT_EQ(range_ids(popup), (std::vector<std::string>{"track", "pos", "thumb"}));
    popup->on_slide(0.7f);
    drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"0.7"}));
}

TEST_F(page_zoom_popup, ClosingTakesTheMarkerOffTheSlider) {
    auto popup = make();
    // The range and the marker are held here so that both can still be looked at once the popup is
    // gone.
    const auto range = bat::bc::find_box(popup->element, "range");
    const auto marker = popup->marker;
    ASSERT_TRUE(bat::bc::find_box(range, "zoom_reset_marker"));
    // The fixture's list and the local pointer both own the popup; it is destroyed only when the
    // second of them lets go.
    popups.clear();
    popup.reset();
    EXPECT_FALSE(bat::bc::find_box(range, "zoom_reset_marker"));
    // The marker must be detached on its side too, not only missing from the range's children.
    EXPECT_EQ(marker->parent, nullptr);
}

} // namespace
