/*
 * Checks that current_root_layer returns what the registered accessor supplies, and an invalid,
 * empty record when there is none.
 */
#include "layout/composer/root_layer.h"

#include <gtest/gtest.h>

namespace {

TEST(RootLayer, InvalidUntilAnAccessorIsRegistered) {
    auto before = vqm::current_root_layer();
    EXPECT_FALSE(before.valid);
    EXPECT_TRUE(pui::box_empty(before.root_box));
    EXPECT_TRUE(before.scale.empty());

    auto root = pui::make_box<pui::group_box>(pui::box_attributes({}, {}, 1.f), false);
    vqm::set_root_layer_accessor([&] {
        return vqm::bc::root_layer_record{root, [](float v) { return v * 3.f; }, true};
    });
    auto after = vqm::current_root_layer();
    EXPECT_TRUE(after.valid);
    EXPECT_EQ(pui::element_of(after.root_box), root.get());
    EXPECT_FLOAT_EQ(after.scale(2.f), 6.f);

    // The accessor captures the local root by reference, so it must be removed before this test
    // returns.
    vqm::set_root_layer_accessor(nullptr);
    EXPECT_FALSE(vqm::current_root_layer().valid);
}

} // namespace
