/*
 * Checks, on packages built by hand in memory, how manifest lookups treat duplicate, missing and
 * differently cased ids, that a copied package shares no items with its source, and which values
 * new items and titles start with.
 */
#include "documents/package/package.h"

#include <gtest/gtest.h>

using vqm::doc::package;

TEST(package, lookups_take_the_first_item_of_an_id_and_copies_are_deep) {
    package p;
    EXPECT_FALSE(p.nav.is_file);
    EXPECT_EQ(p.find_item("a"), nullptr);

    package::item first;
    first.id = "a";
    first.href = "one.xhtml";
    package::item second = first;
    second.href = "two.xhtml";
    p.manifest = {first, second};
    ASSERT_NE(p.find_item("a"), nullptr);
    EXPECT_EQ(p.find_item("a")->href, "one.xhtml");
    EXPECT_EQ(p.find_item_index("a"), 0u);
    // An id without a match gives the manifest's size, here 2, so compare the index with the size
    // before using it.
    EXPECT_EQ(p.find_item_index("b"), 2u);
    EXPECT_EQ(p.find_item("A"), nullptr); // ids compare exactly

    package copy = p;
    copy.manifest[0].title = "changed";
    EXPECT_EQ(p.manifest[0].title, "");
}

TEST(package, item_defaults) {
    package::item item;
    EXPECT_EQ(item.origin, 0);
    EXPECT_FALSE(item.is_file);
    EXPECT_EQ(item.properties, 0u);
    EXPECT_TRUE(item.id.empty() && item.href.empty() && item.cover.role.empty());
    package::title title;
    EXPECT_EQ(title.title_type, "main");
}
