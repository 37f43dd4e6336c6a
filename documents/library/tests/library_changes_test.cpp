// What the library's writes tell of their changes, for the merge of the
// library with the copy another computer of the user wrote meanwhile.
#include "documents/library/tests/library_fixture.h"

#include "core/itemtree/item_merge.h"
#include "core/itemtree/item_tree_merge.h"
#include "data/manager/list_merges.h"

#include <algorithm>

namespace library_test {
namespace {

struct library_changes : library_fixture {
    // The changes each write of the library told, in order.
    std::vector<hicl::changes> told() {
        std::vector<hicl::changes> out;
        for (const auto& r : sent("write_file")) {
            if (r.path.path != library_path())
                continue;
            hicl::changes made;
            const auto param = r.params.find(bat::data_manager::item_changes_param);
            EXPECT_TRUE(param != r.params.end() && hicl::from_text(param->second, made));
            out.push_back(made);
        }
        return out;
    }
    // Answers the library's write number `n` (from 0) with `s`.
    void answer_write(std::size_t n, std::int32_t s) {
        drain();
        std::size_t seen = 0;
        for (auto& g : broker.got) {
            if (g.r.tag != "write_file" || g.r.path.path != library_path() || seen++ != n)
                continue;
            ASSERT_TRUE(g.r.callback) << "the library hears how its write went";
            g.from->on_reply(g.id, reply(g.r.user_id, bat::data_manager::reply_type::nothing, s));
            drain();
            return;
        }
        ADD_FAILURE() << "no write " << n;
    }
};

TEST_F(library_changes, each_write_tells_its_changes_until_a_write_carrying_them_is_taken) {
    load({root({entry("m", doc('1')), entry("w", doc('2'))}, {folder("F", "Fiction", {})}),
          desk({})});
    now = at("2026-05-01 11:00:00");
    lib->remove_document_from_list("w", "root");
    lib->rename_folder("F", "Novels", lib->get_root_folder());
    lib->create_folder(lib->get_root_folder(), "Poems");
    auto writes = told();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].removed, names{"w"});
    EXPECT_TRUE(writes[0].changed.empty());
    EXPECT_EQ(writes[1].changed, names{"F"});
    EXPECT_EQ(writes[1].removed, names{"w"}) << "not taken yet: told again";
    ASSERT_EQ(writes[2].changed.size(), 2u);
    const std::string poems = writes[2].changed[1];

    // The first write failed, the second was taken: it carried the first's
    // changes, so only the third's are left.
    answer_write(0, status::failed);
    answer_write(1, status::ok);
    lib->add_new_document("F", entry("n", doc('3')));
    writes = told();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[3].changed, (names{poems, "n"}));
    EXPECT_TRUE(writes[3].removed.empty());

    // The changed items carry the time of their change; the others none.
    const auto last = saves().back();
    const auto folders = last[0]->values.at("folders").nested();
    ASSERT_EQ(folders->size(), 2u);
    EXPECT_EQ(folders->at(0)->values.at("name").modified, at("2026-05-01 11:00:00"));
    EXPECT_TRUE(last[0]
                    ->values.at("documents")
                    .nested()
                    ->at(0)
                    ->values.at("docid")
                    .modified.is_not_a_date_time());

    answer_write(3, status::ok);
    lib->add_new_document("root", entry("o", doc('4')));
    EXPECT_EQ(told().back().changed, names{"o"});
}

// A library read as missing starts with lists made here: they are told as
// added, so that the merge keeps them when the server has none.
TEST_F(library_changes, the_lists_made_for_a_missing_file_are_told_as_added) {
    make();
    answer_library(status::failed, std::string(), true);
    lib->add_new_document(lib->get_root_folder()->id, entry("n", doc('3')));
    const auto writes = told();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].changed, (names{lib->get_root_folder()->id, "n", lib->get_desk_folder()}));
}

// Each write records in the library's log of removals when its items were
// removed, and a deleted document's deletion, at the library's time; the
// log is no item of the tree, and records older than half a year go.
TEST_F(library_changes, removals_and_deletions_are_recorded_at_their_time) {
    load({root({entry("m", doc('1')), entry("w", doc('2'))}, {folder("F", "Fiction", {})}),
          desk({entry("k", doc('2'))})});
    now = at("2026-05-01 11:00:00");
    lib->delete_folder("F");
    now = at("2026-05-02 12:00:00");
    lib->delete_document("w", "root");
    const auto records = [](const hicl::collection& tree) {
        names out;
        for (const auto& [name, when] : hicl::removals_of(tree, vqm::library_tree_rules()).items)
            out.push_back("removed:" + name + "@" + boost::posix_time::to_simple_string(when));
        for (const auto& [name, when] : hicl::removals_of(tree, vqm::library_tree_rules()).groups)
            out.push_back("deleted:" + name + "@" + boost::posix_time::to_simple_string(when));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto written = saves();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(
        records(written[1]),
        (names{"deleted:" + doc('2') + "@2026-May-02 12:00:00", "removed:F@2026-May-01 11:00:00",
               "removed:k@2026-May-02 12:00:00", "removed:w@2026-May-02 12:00:00"}));
    EXPECT_EQ(told().back().removed, (names{"F", "w", "k"}));

    // Half a year on, a write lets the old records go.
    answer_write(0, status::ok);
    answer_write(1, status::ok);
    now = at("2026-10-29 11:30:00");
    lib->create_folder(lib->get_root_folder(), "Poems");
    EXPECT_EQ(records(saves().back()),
              (names{"deleted:" + doc('2') + "@2026-May-02 12:00:00",
                     "removed:k@2026-May-02 12:00:00", "removed:w@2026-May-02 12:00:00"}));
    EXPECT_EQ(told().back().removed, names{});
}

} // namespace
} // namespace library_test
