/*
 * Checks the copying and the comparison of scene descriptions. book() supplies a filled scene; the
 * parameterised SceneEquals test copies it afresh for every row of change_cases, applies the row's
 * change to the copy and compares the two both ways round. The other tests cover what a copy
 * shares with its original, the one-argument entry, and a scene compared with itself or with an
 * empty one.
 */
#include "windowing/scene/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

grap::scene book() {
    grap::scene s;
    s.name = "book_cover";
    s.textures["front"].source = "/covers/front.png";
    s.textures["back"].source = "#back_box";
    s.params["background"] = grap::scene::entry("100 100 100 0.0");
    s.params["page_num"] = grap::scene::entry("320");
    s.objects["model"] = grap::scene::entry("obj", "/models/book.obj");
    return s;
}

TEST(Scene, CopySharesPixelsAndCopiesTheRest) {
    grap::scene a = book();
    // 16 bytes are 2 x 2 pixels of 4 bytes, in step with the width and height set below.
    a.textures["front"].pixels = std::make_shared<std::vector<std::uint8_t>>(16, 7);
    a.textures["front"].width = 2;
    a.textures["front"].height = 2;

    grap::scene b = a;
    EXPECT_EQ(b.textures["front"].pixels.get(), a.textures["front"].pixels.get());
    EXPECT_EQ(b.textures["front"].width, 2u);

    b.params["page_num"].text = "10";
    b.textures["back"].source = "other";
    EXPECT_EQ(a.params["page_num"].text, "320");
    EXPECT_EQ(a.textures["back"].source, "#back_box");
}

TEST(Scene, EntryFromTextHasNoName) {
    grap::scene::entry e("1 2 3");
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.text, "1 2 3");
}

// Each case changes one thing of a copy and says whether the two scenes
// still describe the same scene.
struct change_case {
    const char* what;
    std::function<void(grap::scene&)> change;
    bool equal;
};

class SceneEquals : public ::testing::TestWithParam<change_case> {};

TEST_P(SceneEquals, ComparesDescriptionsNotPixels) {
    const grap::scene a = book();
    grap::scene b = a;
    GetParam().change(b);
    EXPECT_EQ(grap::scene::equals(a, b), GetParam().equal);
    // equals walks the textures of its first argument and steps through the second's alongside, so
    // additions and removals are tried from both sides.
    EXPECT_EQ(grap::scene::equals(b, a), GetParam().equal);
}

const change_case change_cases[] = {
    {"nothing", [](grap::scene&) {}, true},
    {"pixels",
     [](grap::scene& s) {
         // book() leaves the pixels null, so a missing buffer is compared with a present one here
         // and must still count as equal.
         s.textures["front"].pixels = std::make_shared<std::vector<std::uint8_t>>(4);
     },
     true},
    {"texture_size",
     [](grap::scene& s) {
         s.textures["front"].width = 640;
         s.textures["front"].height = 480;
     },
     true},
    {"name", [](grap::scene& s) { s.name = "view3d"; }, false},
    {"first_text", [](grap::scene& s) { s.first_text = "x"; }, false},
    {"second_text", [](grap::scene& s) { s.second_text = "x"; }, false},
    {"texture_source", [](grap::scene& s) { s.textures["front"].source = "/covers/other.png"; },
     false},
    {"texture_key",
     [](grap::scene& s) {
         // The count stays at 2, so the size check passes and the key comparison has to find the
         // change: in key order the first pair is "back" in a and "front" in b.
         s.textures["spine"] = s.textures["back"];
         s.textures.erase("back");
     },
     false},
    {"texture_added", [](grap::scene& s) { s.textures["spine"].source = "/covers/spine.png"; },
     false},
    {"texture_removed", [](grap::scene& s) { s.textures.erase("back"); }, false},
    {"param_text", [](grap::scene& s) { s.params["page_num"].text = "321"; }, false},
    {"param_name", [](grap::scene& s) { s.params["page_num"].name = "pages"; }, false},
    {"param_added", [](grap::scene& s) { s.params["rotation"] = grap::scene::entry("1 0 0 0"); },
     false},
    {"object_text", [](grap::scene& s) { s.objects["model"].text = "/models/other.obj"; }, false},
    {"object_name", [](grap::scene& s) { s.objects["model"].name = "mesh"; }, false},
    {"object_key",
     [](grap::scene& s) {
         s.objects["book"] = s.objects["model"];
         s.objects.erase("model");
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Changes, SceneEquals, ::testing::ValuesIn(change_cases),
                         [](const ::testing::TestParamInfo<change_case>& info) {
                             // GoogleTest makes this text part of the test's name, so it must be
                             // unique among the rows and hold only letters, digits and
                             // underscores.
                             return std::string(info.param.what);
                         });

TEST(Scene, EqualsItselfAndEmptyScenes) {
    grap::scene a = book();
    // One object on both sides returns at the address check; the two temporaries below are
    // distinct and go through the whole comparison.
    EXPECT_TRUE(grap::scene::equals(a, a));
    EXPECT_TRUE(grap::scene::equals(grap::scene(), grap::scene()));
    EXPECT_FALSE(grap::scene::equals(grap::scene(), a));
}

} // namespace
