// The recent-documents popup over the library's recent list.
#include "library/grids/tests/grids_stage.h"

#include <gtest/gtest.h>

namespace {

using namespace grids_test;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Opens the recent-documents popup over a hand-filled library list and checks the order it shows,
// what a click and the remove command do, and which change notices rebuild it. The list is filled
// before the popup is made, and `open_popup` drains the queue so that the grid is settled before
// it is read. The tests then drive the popup's "documents" grid through its navigate and menu
// handlers. The popup is not kept in `grids`, so it lives only as long as the pointer the test
// holds.
struct recent_popup : stage {
    std::shared_ptr<recent_docs> open_popup(std::vector<hicl::item_pointer>* opened = nullptr) {
        recent_docs::params p;
        p.controller = controller.get();
        p.library = library;
        if (opened)
            p.on_open = [opened](hicl::item_pointer e) { opened->push_back(e); };
        auto popup = std::make_shared<recent_docs>("recent_docs", p, recorder(), nullptr, layout,
                                                   pui::world_point{10.f, 10.f}, document_box);
        drain();
        return popup;
    }
    // The reference points into the popup's own child, so it must not be used once the popup is
    // reset.
    static library_documents& grid_of(const std::shared_ptr<recent_docs>& popup) {
        return *popup->find_child<library_documents>("documents");
    }
    static std::vector<std::string> shown_ids(const library_documents& grid) {
        std::vector<std::string> ids;
        for (const auto& e : grid.settings.documents)
            ids.push_back(e->id);
        return ids;
    }
    // `value_time` stamps only the title's modified time and leaves `created` alone, so an entry
    // can be made early and changed late.
    static hicl::item_pointer used(const std::string& key, const char* created,
                                   const char* value_time = nullptr) {
        auto e = entry(key, "doc_" + key, {{"title", key}});
        e->created = time_from_string(created);
        if (value_time)
            e->values["title"].modified = time_from_string(value_time);
        return e;
    }
};

// The list is filled as a, b, c, and creation time alone would give c, b, a; b leads only because
// its title changed on 5 January, after c was made on the 3rd.
TEST_F(recent_popup, TheEntryChangedLastComesFirst) {
    // b was opened before c, but its values changed after c was made.
    fill_library({}, {used("a", "2026-01-01 10:00:00"),
                      used("b", "2026-01-02 10:00:00", "2026-01-05 10:00:00"),
                      used("c", "2026-01-03 10:00:00")});
    auto popup = open_popup();
    EXPECT_EQ(shown_ids(grid_of(popup)), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(grid_of(popup).settings.popup_menu, "popup_menu_recent_docs");
    EXPECT_EQ(grid_of(popup).settings.popup_menu_last_copy, "popup_menu_recent_docs");
    EXPECT_FALSE(grid_of(popup).add_button);
}

TEST_F(recent_popup, OpeningPostsTheEntryAndRemovingTheLastShowsTheEmptyText) {
    fill_library({}, {used("a", "2026-01-01 10:00:00")});
    std::vector<hicl::item_pointer> opened;
    auto popup = open_popup(&opened);
    auto& grid = grid_of(popup);
    grid.on_navigate("#event?act_=goto&id_=a", {});
    // No entry has the key "gone": the miss is logged and the callback is not run, so `opened`
    // stays at one.
    grid.on_navigate("#event?act_=goto&id_=gone", {});
    drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->id, "a");
    EXPECT_NE(log().find("vqm::frame::recent_docs::on_open: id=gone"), std::string::npos);

    grid.on_navigate("#event?act_=menu&id_=a", mouse_fields());
    grid.on_popup_menu("a", "recents_remove_document");
    drain();
    EXPECT_TRUE(library->get_recent_documents()->empty());
    EXPECT_TRUE(grid.settings.documents.empty());
    const std::string page = shown(grid);
    EXPECT_NE(page.find("No recent documents."), std::string::npos) << page;
    EXPECT_EQ(page.find("<a "), std::string::npos);
}

TEST_F(recent_popup, OtherKeysDoNotRebuildAndANoticeQueuedAtClosingRunsNothing) {
    fill_library({}, {used("a", "2026-01-01 10:00:00")});
    auto popup = open_popup();
    auto& grid = grid_of(popup);
    // Changing the list tells nobody by itself. The notice for "root" leaves the page at a; the
    // one for `recent_key` brings in z, first because it was made in February.
    library->get_recent_documents()->push_back(used("z", "2026-02-01 10:00:00"));
    library->notify_modified("root");
    drain();
    EXPECT_EQ(shown_ids(grid), std::vector<std::string>{"a"});
    library->notify_modified(popup->recent_key);
    drain();
    EXPECT_EQ(shown_ids(grid), (std::vector<std::string>{"z", "a"}));

    // A notice queued, then the popup goes: the notice runs nothing and the
    // library no longer knows the popup.
    library->notify_modified(popup->recent_key);
    // Kept as a bare address to look up in `listeners`; it is not dereferenced after the popup is
    // gone.
    const void* identity = popup.get();
    popup.reset();
    drain();
    EXPECT_EQ(library->listeners.count(identity), 0u);
}

} // namespace
