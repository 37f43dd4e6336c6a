// The screen pixel of a place in a composed layout, for tests that click on
// what they composed.
#pragma once

#include "layout/composer/root_layer.h"
#include "platform/win/win_types.h"
#include "windowing/boxes/box_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace screen_test {

// The screen pixel of a place in the composed box `id`, given as fractions
// of its width and height from its top-left corner, for a layout shown at
// the screen's origin whose unit is a pixel.
inline platform::win::point screen_point(const vqm::bc::root_layer_record& record,
                                         const std::string& id, float across, float down,
                                         int screen_height) {
    const pui::element* e = pui::find_element(pui::element_of(record.root_box), id);
    EXPECT_TRUE(e) << id;
    if (!e)
        return {0, 0};
    const pui::world_params p = pui::get_world_params(record.root_box, e);
    return {static_cast<int>(p.x + p.width * across),
            static_cast<int>(static_cast<float>(screen_height) - (p.y + p.height * (1 - down)))};
}

// The screen rectangle of the composed box `id`, for a layout shown at the
// screen's origin whose unit is `unit` pixels; empty when it is not composed.
inline platform::win::rect screen_rect(const vqm::bc::root_layer_record& record,
                                       const std::string& id, int screen_height, float unit = 1.f) {
    const pui::element* root = pui::element_of(record.root_box);
    const pui::element* e = root ? pui::find_element(root, id) : nullptr;
    if (!e)
        return {};
    const pui::world_params w = pui::get_world_params(record.root_box, e);
    const auto px = [unit](float v) { return static_cast<int>(v * unit + 0.5f); };
    const int left = px(w.x);
    const int bottom = screen_height - px(w.y);
    return {left, bottom - px(w.height), left + px(w.width), bottom};
}

} // namespace screen_test
