/*
 * Checks a position by itself, without a book or a locator: the round trip through an item, loads
 * that fail, conversion between volumes and the choice of a stored entry. The tests build items
 * with make_item, then remove or alter single values to reach the failing paths. Tables of cases
 * drive most checks, and SCOPED_TRACE names the case that failed.
 */
#include "documents/locator/position.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using position = vqm::doc::locator::position;

// Every field differs from its default, so a value that save or load drops shows up in a
// comparison.
position sample() {
    position p(640, 125);
    p.item_id = "chapter_7";
    p.linear_index = 6;
    p.chapter_title = "Chapter 7. The Chapel";
    p.page = position::last_page_marker;
    p.style = 2;
    return p;
}

TEST(position, saves_and_loads_all_but_the_linear_index) {
    const position p = sample();
    auto item = position::make_item(p);
    EXPECT_TRUE(item->type.empty() && item->id.empty() && item->created.is_not_a_date_time());
    item->values["other"] = hicl::item::value("kept");
    // Saving again over an item that already holds the six values must replace them and keep
    // "other", which makes seven.
    position::save(*item, p);
    EXPECT_EQ(item->values.size(), 7u);
    // The style is stored by name, not as the number 2.
    EXPECT_EQ(hicl::item::value::text(item->values.at("page_style")), "magazine");
    EXPECT_EQ(hicl::item::value::text(item->values.at("pagenum")), "100000");

    position back;
    ASSERT_TRUE(position::load(*item, back));
    position expected = p;
    expected.linear_index = 0;
    EXPECT_EQ(back, expected);
    EXPECT_NE(back, p); // positions that differ only in the linear index differ
    // Only the zoom differs here, 100 against the loaded 125, so equality has to look at it.
    position zoomed = expected;
    zoomed.zoom = 100;
    EXPECT_NE(zoomed, expected);
}

TEST(position, a_load_that_fails_leaves_the_target_alone) {
    struct load_case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values; // changed; "-" removes
        bool loads;
        const char* title;
        int style;
        int page;
    };
    // Each case alters the item made from sample(). "Magazine" with a capital is not a known style
    // name and reads as style 0 instead of failing the load. For cases that don't load, the last
    // three columns are not compared.
    const std::vector<load_case> cases = {
        {"complete", {}, true, "Chapter 7. The Chapel", 2, 100000},
        {"no_item_name", {{"item_name", "-"}}, true, "", 2, 100000},
        {"unknown_style", {{"page_style", "Magazine"}}, true, "Chapter 7. The Chapel", 0, 100000},
        {"empty_page_is_0", {{"pagenum", ""}}, true, "Chapter 7. The Chapel", 2, 0},
        {"no_pagenum", {{"pagenum", "-"}}, false, "", 0, 0},
        {"no_zoom", {{"page_zoom", "-"}}, false, "", 0, 0},
        {"no_volume", {{"page_volume", "-"}}, false, "", 0, 0},
        {"no_style", {{"page_style", "-"}}, false, "", 0, 0},
        {"empty_item", {{"last_item", ""}}, false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = position::make_item(sample());
        for (const auto& [name, text] : c.values) {
            if (text == "-")
                item->values.erase(name);
            else
                item->values[name] = hicl::item::value(text);
        }
        // The target starts with values unlike the defaults, so a failing load that reset it would
        // be noticed too.
        position target(1, 2);
        target.item_id = "before";
        const position before = target;
        ASSERT_EQ(position::load(*item, target), c.loads);
        if (!c.loads) {
            EXPECT_EQ(target, before);
            continue;
        }
        EXPECT_EQ(target.chapter_title, c.title);
        EXPECT_EQ(target.style, c.style);
        EXPECT_EQ(target.page, c.page);
        EXPECT_EQ(target.linear_index, 0);
    }
}

TEST(position, rescale_and_nearest_volume) {
    struct rescale_case {
        int page, volume, new_volume, expected_page;
    };
    // The columns are page, old volume, new volume and expected page. Halving the volume takes
    // page 3, the 4th, to page 5, the 6th, so the result is not simply doubled. A new volume of 0
    // leaves the page as it is, while an old volume of 0 leads to page 0.
    const std::vector<rescale_case> rescales = {
        {0, 100, 300, 0}, {0, 100, 50, 0},  {3, 100, 50, 5},  {1, 100, 300, 0},
        {7, 100, 0, 7},   {7, 100, 100, 7}, {9, 100, 50, 17}, {5, 0, 100, 0},
    };
    for (const auto& r : rescales) {
        SCOPED_TRACE(std::to_string(r.page) + " in " + std::to_string(r.volume) + " to " +
                     std::to_string(r.new_volume));
        position p(r.volume, 100);
        p.page = r.page;
        EXPECT_TRUE(position::rescale(p, 4, r.new_volume));
        EXPECT_EQ(p.page, r.expected_page);
        EXPECT_EQ(p.style, 4);
        EXPECT_EQ(p.volume, r.new_volume);
    }

    const auto entry = [](int volume) {
        position p(volume, 100);
        p.item_id = "v" + std::to_string(volume);
        return position::make_item(p);
    };
    // Its stored volume still reads 104, but without "pagenum" the entry does not load.
    auto broken = entry(104);
    broken->values.erase("pagenum"); // counts as volume 0
    struct nearest_case {
        hicl::collection list;
        int wanted;
        const char* chosen; // empty: the default position
    };
    // For 104 the distances in the second case are 14, 16 and 4, so v100 wins. The broken entry is
    // 104 away from 104, so v120 wins at 16; for 10 it is only 10 away against 110, and gets
    // chosen.
    const std::vector<nearest_case> nearest = {
        {{entry(90), entry(120), entry(100)}, 100, "v100"},
        {{entry(90), entry(120), entry(100)}, 104, "v100"},
        {{entry(90), entry(120)}, 105, "v90"}, // equally near: the earlier
        {{entry(120), entry(90)}, 105, "v120"},
        {{broken, entry(120)}, 104, "v120"},
        {{broken, entry(120)}, 10, ""}, // the broken one is nearer and does not load
    };
    for (const auto& n : nearest) {
        SCOPED_TRACE(n.wanted);
        const position p = position::select_nearest(n.list, n.wanted);
        EXPECT_EQ(p.item_id, n.chosen);
        // An empty id alone would not prove that the other fields kept their defaults.
        if (std::string(n.chosen).empty()) {
            EXPECT_EQ(p, position());
        }
    }
}

} // namespace
