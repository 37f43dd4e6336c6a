// The fan page's data rules as tables: merging and ordering the book's
// users, the items read from files, the queries and the transfers' list
// rules.
#include "community/fanpage/fan_page_data.h"

#include "community/forum/forum_messages.h"
#include "core/text/time_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace fp = vqm::frame::fan_page;
using vqm::frame::forum_data::has_value;
using vqm::frame::forum_data::text_of;

// The key goes in twice, as the item's id and as its "key" value. An empty time leaves "modified"
// out altogether, so has_value can tell an untimed user from a timed one.
hicl::item_pointer entry(const std::string& key, const std::string& modified = std::string()) {
    auto e = std::make_shared<hicl::item>("user_info", key);
    e->values["key"] = hicl::item::value(key);
    if (!modified.empty())
        e->values["modified"] = hicl::item::value(modified);
    return e;
}

// "using" is a flag by presence: it holds an empty value and the tests only look at whether it is
// there. Likewise, a cover made without an access has no "access" value at all, neither "private"
// nor "public".
hicl::item_pointer cover(const std::string& id, bool in_use = false,
                         const std::string& access = std::string()) {
    auto c = std::make_shared<hicl::item>("front_cover", id);
    if (in_use)
        c->values["using"] = hicl::item::value();
    if (!access.empty())
        c->values["access"] = hicl::item::value(access);
    return c;
}

// Wraps a path in an item value. The optional second argument fills the local name, which stays
// empty for a file that has none yet.
hicl::item::value path(const std::string& p, const std::string& local = std::string()) {
    hicl::item::value v;
    v.content = hicl::item::value::path{p, local, false};
    return v;
}

std::vector<std::string> keys(const hicl::collection& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(text_of(*e, "key"));
    return out;
}

// Which of the items survive, by their tag (id + "u" when in use, "#n" for
// the n-th of the list).
std::vector<std::string> tags(const hicl::collection& list) {
    // The three parts are joined in a fixed order, id, then "u", then the "tag" value. The second
    // "a" when in use reads "au2", and an untagged, unused "b" is just "b".
    std::vector<std::string> out;
    for (const auto& i : list)
        out.push_back(i->id + (i->values.count("using") ? "u" : "") + text_of(*i, "tag"));
    return out;
}

// Seven entries are merged into a list that already holds U. Four are appended in the order they
// come in (B, A, C, D), so merging does not sort; order_by_modified does that as a separate step.
TEST(fan_page_data, the_users_list_merges_orders_and_skips_unsafe_keys) {
    hicl::collection list{entry("U")};
    auto info = std::make_shared<hicl::collection>(
        hicl::collection{std::make_shared<hicl::item>("user_info", "U")});
    // This copy of U has a time while the one in the list has none. The check on "modified"
    // further down relies on that difference: merging takes over "info" but not the time.
    auto mine = entry("U", "2026-05-01T09:00:00");
    hicl::item::value nested;
    nested.content = info;
    mine->values["info"] = nested;
    auto keyless = std::make_shared<hicl::item>("user_info", "nobody");
    fp::merge_user_list(list, {entry("B", "2026-05-01T10:00:00"), mine, keyless, entry("../x"),
                               entry("A", "2026-05-01T10:00:00"), entry("C"),
                               entry("D", "2026-05-01T11:00:00")});
    // Mine is not added again but gets its nested record; the key that
    // leaves the folder and the entry without a key are dropped.
    EXPECT_EQ(keys(list), (std::vector<std::string>{"U", "B", "A", "C", "D"}));
    // Compares pointers, so the list's U must hold the very same nested collection and not an
    // equal copy.
    EXPECT_EQ(list.front()->values.at("info").nested(), info);
    EXPECT_FALSE(has_value(*list.front(), "modified"));
    // Newest first; equal times in key order; mine (no time) after the
    // timed ones, but before other untimed ones.
    fp::order_by_modified(list, "U");
    // D has 11:00, A and B share 10:00 and so fall back to key order, although B came before A in
    // the list. U and C have no time, and U goes first of the two as the reader's own key.
    EXPECT_EQ(keys(list), (std::vector<std::string>{"D", "A", "B", "U", "C"}));
}

// U leads although it has no items. B's newest item is from 09:00 and A's from 08:00, so B
// precedes A. X, which has no record in the map, and E, whose record is empty, come last in the
// order they had in the list.
TEST(fan_page_data, the_page_order_puts_me_first_then_the_newest_items) {
    fp::users_map users;
    const auto at = [](const char* t) { return parse_time(std::string("2026-05-01T") + t); };
    auto old = cover("o");
    old->created = at("08:00:00");
    auto fresh = cover("f");
    fresh->created = at("09:00:00");
    users["A"].items = {old};
    users["B"].items = {fresh};
    // Naming the key is enough to create an empty record, so U and E are known users without
    // items.
    users["U"];
    users["E"];
    hicl::collection list{entry("X"), entry("A"), entry("E"), entry("B"), entry("U")};
    fp::order_page(list, users, "U");
    EXPECT_EQ(keys(list), (std::vector<std::string>{"U", "B", "A", "X", "E"}));
}

// The expected tags show both which item survives and where. In the "only the later in use" row
// the first "a" is erased and the second stays at its own place, giving "b", "au2" and not "au2",
// "b".
TEST(fan_page_data, duplicates_keep_one_item_of_each_id) {
    struct row {
        const char* name;
        hicl::collection items;
        std::vector<std::string> kept;
    };
    // Marks the item it is given and hands the same pointer back. Each row therefore needs its own
    // cover() call for every item, or two entries would share one tag.
    const auto tagged = [](hicl::item_pointer i, const char* tag) {
        i->values["tag"] = hicl::item::value(tag);
        return i;
    };
    const std::vector<row> rows = {
        {"no duplicates", {cover("a"), cover("b")}, {"a", "b"}},
        {"the earlier one stays", {tagged(cover("a"), "1"), tagged(cover("a"), "2")}, {"a1"}},
        {"both in use: the earlier",
         {tagged(cover("a", true), "1"), tagged(cover("a", true), "2")},
         {"au1"}},
        {"only the later in use: the later",
         {tagged(cover("a"), "1"), cover("b"), tagged(cover("a", true), "2")},
         {"b", "au2"}},
        {"three of one id",
         {tagged(cover("a"), "1"), tagged(cover("a", true), "2"), tagged(cover("a"), "3")},
         {"au2"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // remove_duplicates changes the list in place and the row is const, so it works on a copy
        // of the list. The copy still points to the row's own items.
        hicl::collection items = r.items;
        fp::remove_duplicates(items);
        EXPECT_EQ(tags(items), r.kept);
    }
}

// The first item has no owner and gets "K", the key passed in; the second already names "Z" and
// keeps it.
TEST(fan_page_data, public_items_lose_using_and_gain_their_owner) {
    auto used = cover("a", true);
    auto owned = cover("b");
    owned->values["owner"] = hicl::item::value("Z");
    hicl::collection items;
    fp::add_public_items(items, {used, owned}, "K");
    // Fatal on purpose: the checks below index both items.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0]->values.count("using"));
    EXPECT_EQ(text_of(*items[0], "owner"), "K");
    EXPECT_EQ(text_of(*items[1], "owner"), "Z");
}

// A like names an owner and an item id. B likes A's "c" and U likes Z's "c", so likers_of, which
// matches both, finds one liker for A's item. liked_by_me and my_like_for go by the id, so U's
// like is found there too.
TEST(fan_page_data, likes_are_counted_per_item_and_owner) {
    fp::users_map users;
    auto item = cover("c");
    item->values["owner"] = hicl::item::value("A");
    users["A"].items = {item};
    users["A"].info = {std::make_shared<hicl::item>("user_info", "A")};
    users["B"].likes = {fp::new_like("A", "c", hicl::time())};
    users["U"].likes = {fp::new_like("Z", "c", hicl::time())};
    // The like of another owner's item of the same id does not count for
    // it, but counts as mine.
    EXPECT_EQ(fp::likers_of(users, *item).size(), 1u);
    EXPECT_TRUE(fp::liked_by_me(users, "U", *item));
    EXPECT_TRUE(fp::my_like_for(users, "U", "c"));
    EXPECT_FALSE(fp::my_like_for(users, "B", "x"));
    // Must stop the test when nothing is found, as the next line dereferences the result.
    ASSERT_TRUE(fp::find_owner_of(users, "c"));
    EXPECT_EQ(fp::find_owner_of(users, "c")->key, "A");
    EXPECT_FALSE(fp::find_owner_of(users, "nothing"));
}

// set_using moves the mark: after "q" and then "p", only "p" has it among the front covers.
// private_list returns all four items, the public one included, while public_list takes only "q",
// since "r" and "s" have no access value and "p" is private.
TEST(fan_page_data, the_lists_written_back_and_the_cover_in_use) {
    auto mine_private = cover("p", false, "private");
    auto mine_public = cover("q", false, "public");
    auto plain = cover("r");
    auto back = std::make_shared<hicl::item>("back_cover", "s");
    back->values["using"] = hicl::item::value();
    hicl::collection items{mine_private, mine_public, plain, back};
    fp::set_using("q", items);
    fp::set_using("p", items);
    // One front cover in use; the back cover keeps its own.
    EXPECT_EQ(tags(items), (std::vector<std::string>{"pu", "q", "r", "su"}));
    fp::set_using("q", items);
    EXPECT_EQ(tags(fp::private_list(items)), (std::vector<std::string>{"p", "qu", "r", "su"}));
    const auto published = fp::public_list(items);
    EXPECT_EQ(tags(published), (std::vector<std::string>{"q"}));
    // The public list holds copies: the item itself keeps "using".
    EXPECT_NE(published.front(), mine_public);
    EXPECT_TRUE(mine_public->values.count("using"));
}

// The steps depend on their order. paths_within has to be asked before new_paths_in, which moves
// the item's own paths out of the public folder.
TEST(fan_page_data, new_paths_ids_and_the_folder_rule) {
    auto item = cover("a");
    // Only the snapshot has a local name. The html path without one is enough for all_fetched to
    // be false.
    item->values["snapshot"] = path("/doc/d/public/users/K/edition/default/x.png", "/tmp/x.png");
    item->values["html"] = path("/doc/d/public/users/K/page");
    auto inner = cover("n");
    inner->values["image"] = path("/doc/d/public/users/K/inner.jpg");
    hicl::item::value nested;
    nested.content = std::make_shared<hicl::collection>(hicl::collection{inner});
    item->values["parts"] = nested;
    hicl::collection list{item};
    const std::string folder = "/doc/d/public/users/K/";
    EXPECT_TRUE(fp::paths_within(list, folder));
    EXPECT_FALSE(fp::all_fetched(list));

    fp::new_paths_in(list, "/doc/d/private/users/U/edition/default/");
    const auto& snapshot = std::get<hicl::item::value::path>(item->values["snapshot"].content);
    // rfind with position 0 can only match at the start, so this tests that the path begins with
    // the new folder.
    EXPECT_EQ(snapshot.path.rfind("/doc/d/private/users/U/edition/default/", 0), 0u);
    // The new file name is 32 characters plus the old extension, here the four of ".png".
    EXPECT_EQ(snapshot.path.size(),
              std::string("/doc/d/private/users/U/edition/default/").size() + 32 + 4);
    EXPECT_EQ(snapshot.path.substr(snapshot.path.size() - 4), ".png");
    // The folder has no dot in it, so finding none in the whole path means that a file without an
    // extension is not given one.
    EXPECT_EQ(std::get<hicl::item::value::path>(item->values["html"].content).path.find('.'),
              std::string::npos);
    // Nested values keep their paths; every item gets a new id.
    EXPECT_EQ(std::get<hicl::item::value::path>(inner->values["image"].content).path,
              "/doc/d/public/users/K/inner.jpg");
    fp::new_identity(list);
    EXPECT_NE(item->id, "a");
    EXPECT_NE(inner->id, "n");

    struct row {
        const char* name;
        std::string path;
        bool within;
    };
    // The folder ends in a slash, which keeps ".../users/KX/x.png" from passing as part of
    // ".../users/K/". The "climbing out" path does start with the folder's text, so a prefix match
    // alone would accept it. The folder by itself is refused because no file name follows.
    for (const row& r : std::vector<row>{
             {"in the folder", folder + "x.png", true},
             {"deeper in the folder", folder + "edition/default/x.png", true},
             {"my own private file", "/doc/d/private/users/U/edition/default/x.png", false},
             {"another reader's folder", "/doc/d/public/users/KX/x.png", false},
             {"climbing out", folder + "../U/x.png", false},
             {"the folder itself", folder, false},
         }) {
        SCOPED_TRACE(r.name);
        // The outer item's path is always a good one and the row's path sits in an item nested
        // under "parts". The result thus depends on paths_within going down into nested
        // collections.
        auto shallow = cover("s");
        shallow->values["snapshot"] = path(folder + "ok.png");
        auto deep = cover("t");
        deep->values["image"] = path(r.path);
        hicl::item::value held;
        held.content = std::make_shared<hicl::collection>(hicl::collection{deep});
        shallow->values["parts"] = held;
        EXPECT_EQ(fp::paths_within({shallow}, folder), r.within);
    }
}

} // namespace
