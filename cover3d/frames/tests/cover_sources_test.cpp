// The covers of the book cover frame: snapshot sizes, the snapshots a first
// showing keeps, the default snapshot's check, the custom picture and the
// cover page's code.
#include "cover3d/frames/tests/cover_stage.h"

#include "cover3d/frames/cover_popup.h"
#include "data/broker/connection.h"
#include "windowing/boxes/image.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using cover_test::stage;
namespace fs = std::filesystem;
using vqm::frame::book_cover;

TEST(cover_snapshots, are_at_most_216_pixels_wide) {
    struct size_case {
        unsigned w, h, snap_w, snap_h;
    };
    for (const auto& c : {size_case{200, 300, 200, 300}, size_case{216, 400, 216, 400},
                          size_case{500, 700, 216, 302}, size_case{1000, 1333, 216, 287}}) {
        const auto [w, h] = vqm::frame::snapshot_size(c.w, c.h);
        EXPECT_EQ(w, c.snap_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.snap_h) << c.w << "x" << c.h;
    }
    std::vector<std::uint8_t> pixels(500 * 700 * 4, 128);
    const auto scaled = vqm::frame::snapshot_image(pui::make_pixel_image(pixels, 500, 700));
    EXPECT_EQ(scaled->width(), 216u);
    EXPECT_EQ(scaled->height(), 302u);
}

TEST(cover_snapshots, the_used_item_is_the_first_of_its_type_with_using) {
    auto item = [](const std::string& type, bool used, const std::string& snap) {
        auto i = std::make_shared<hicl::item>(type, type + snap);
        if (used)
            i->values["using"] = hicl::item::value(std::string());
        if (!snap.empty())
            i->values["snapshot"] = hicl::item::value(snap);
        return i;
    };
    const hicl::collection items = {item("front_cover", false, "a"), item("back_cover", true, "b"),
                                    item("front_cover", true, "c"), item("front_cover", true, "d")};
    EXPECT_EQ(vqm::frame::find_used_item(items.begin(), items.end(), "front_cover"),
              items.begin() + 2);
    EXPECT_EQ(vqm::frame::find_used_item(items.begin(), items.end(), "default_info"), items.end());
    EXPECT_EQ(
        hicl::item::value::text(vqm::frame::find_used_item_value(items, "front_cover", "snapshot")),
        "c");
    EXPECT_TRUE(vqm::frame::is_empty_value(
        vqm::frame::find_used_item_value(items, "front_cover", "missing")));
    EXPECT_TRUE(vqm::frame::is_empty_value(
        vqm::frame::find_used_item_value(items, "default_info", "snapshot")));
}

using cover_sources = stage;

// The book's default pages with nothing stored: the front's snapshot
// becomes the default snapshot, the back's the back cover's; the stored
// back snapshot, a change of the book, reaches the frame through the
// reading frame, which puts the covers on again, and a new front page
// then shows.
TEST_F(cover_sources, a_first_showing_keeps_the_default_and_back_snapshots) {
    const auto f = make(5);
    reader->children["book_cover"] = f;
    auto pages = page_boxes(*f);
    ASSERT_EQ(pages.size(), 1u);
    drawn(pages[0]);
    EXPECT_EQ(forget_ui_calls(), 1u); // the page's snapshot
    f->on_cover_snapshot(true, picture(500, 835));
    drain();
    ASSERT_TRUE(
        run_until([&] { return !vqm::frame::is_empty_value(stored("default_info", "snapshot")); }));
    EXPECT_TRUE(vqm::frame::is_empty_value(stored("front_cover", "snapshot")));

    pages = page_boxes(*f);
    ASSERT_EQ(pages.size(), 2u); // the back's page joined the front's
    drawn(pages[1]);
    EXPECT_EQ(forget_ui_calls(), 1u);
    f->on_cover_snapshot(false, picture(500, 835));
    // Storing the back's snapshot is a change of the book: once stored it
    // reaches the frame, which puts both covers on again. The store runs on
    // the data manager's threads, so the frame may be there already when
    // the queue has drained: only the end state is looked at.
    ASSERT_TRUE(run_until([&] {
        return !vqm::frame::is_empty_value(stored("back_cover", "snapshot")) && f->textures_applied;
    }));

    const std::string face = f->view()->get_scene()->textures["tex_face_cover"].source;
    book->set_front_cover_html("<html><body><h1>Another</h1></body></html>");
    ASSERT_TRUE(run_until([&] { return f->textures_applied; }));
    pages = page_boxes(*f);
    ASSERT_EQ(pages.size(), 4u); // both sides' new pages, hidden until drawn
    drawn(pages[2]);
    EXPECT_NE(f->view()->get_scene()->textures["tex_face_cover"].source, face);
    EXPECT_EQ(page_boxes(*f).size(), 3u); // the old front page left the layout
}

TEST_F(cover_sources, a_stored_default_snapshot_whose_file_exists_makes_none) {
    const auto f = make(5);
    const fs::path kept = dir / "kept.jpg";
    std::ofstream(kept) << "jpeg";
    struct verify_case {
        std::int32_t status;
        std::string path;
        bool made_again;
    };
    for (const auto& c :
         {verify_case{bat::data_manager::reply_status::ok, kept.string(), false},
          verify_case{bat::data_manager::reply_status::ok, (dir / "gone.jpg").string(), true},
          verify_case{bat::data_manager::reply_status::failed, "", true}}) {
        SCOPED_TRACE(c.path);
        forget_ui_calls();
        f->view()->get_scene()->name.clear();
        bat::data_manager::reply r("verify_default_snapshot", 2, c.status);
        r.path = c.path;
        f->on_verify_default_snapshot((dir / "cover.png").string(), r);
        drain();
        EXPECT_EQ(forget_ui_calls(), c.made_again ? 1u : 0u); // the picture asked for again
        EXPECT_EQ(f->view()->get_scene()->name.empty(), c.made_again);
    }
}

TEST_F(cover_sources, a_custom_picture_shows_the_loading_status_unless_refused) {
    const auto f = make(5);
    f->on_cover_snapshot(true, nullptr); // the status goes with the first snapshot
    drain();
    ASSERT_FALSE(status_shown(*f));
    const fs::path not_a_picture = dir / "pictures" / "note.jpg";
    fs::create_directories(not_a_picture.parent_path());
    std::ofstream(not_a_picture) << "not a picture";
    f->on_select_custom_cover(book_cover::front, "");
    EXPECT_FALSE(status_shown(*f));
    EXPECT_EQ(controller->user_config->image_folder, "");
    f->on_select_custom_cover(book_cover::back, not_a_picture.string());
    EXPECT_FALSE(status_shown(*f));
    EXPECT_EQ(controller->user_config->image_folder, not_a_picture.parent_path().string());
}

// The cover menu stays while the picker is open or cancelled or its
// picture refused, and goes once a custom picture is taken.
TEST_F(cover_sources, a_custom_picture_taken_closes_the_cover_menu) {
    const auto f = make(5);
    const fs::path picture = dir / "pictures" / "custom.png";
    fs::create_directories(picture.parent_path());
    const std::vector<std::uint8_t> pixels(40 * 60 * 4, 200);
    ASSERT_EQ(pui::save_image(*pui::make_pixel_image(pixels, 40, 60), picture.string()),
              pui::image_status::ok);
    const fs::path not_a_picture = dir / "pictures" / "note.jpg";
    std::ofstream(not_a_picture) << "not a picture";
    f->on_menu();
    drain();
    auto* menu = f->find_child<vqm::frame::cover_popup>("cover_popup");
    ASSERT_TRUE(menu);
    menu->on_change_front();
    for (const std::string& answer : {std::string(), not_a_picture.string()}) {
        f->on_select_custom_cover(book_cover::front, answer);
        drain();
        EXPECT_EQ(f->find_optional_child<vqm::frame::cover_popup>("cover_popup"), menu) << answer;
    }
    f->on_select_custom_cover(book_cover::front, picture.string());
    drain();
    EXPECT_TRUE(status_shown(*f));
    EXPECT_FALSE(f->find_optional_child<vqm::frame::cover_popup>("cover_popup"));
}

TEST_F(cover_sources, the_code_dialog_saves_code_ignores_blanks_and_closes_on_done) {
    const auto f = make(5);
    f->on_menu();
    auto* menu = f->find_child<vqm::frame::cover_popup>("cover_popup");
    ASSERT_TRUE(menu);
    f->on_edit_code(book_cover::front);
    auto* dialog = f->find_child("edit_cover_html");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(menu->keep_open);
    f->on_edit_code(book_cover::back);
    EXPECT_EQ(f->find_child("edit_cover_html"), dialog); // still the first

    f->on_edit_code_done(book_cover::front, "edit_cover_html", {{"code", "  \n "}});
    EXPECT_TRUE(book->cover_changes.empty());
    EXPECT_FALSE(book->uploader);
    f->on_edit_code_done(book_cover::front, "edit_cover_html",
                         {{"code", "  <html><body>Mine</body></html>\n"}});
    ASSERT_TRUE(run_until([&] {
        return hicl::item::value::text(stored("front_cover", "html")) ==
               "<html><body>Mine</body></html>";
    }));
    EXPECT_TRUE(f->find_child("edit_cover_html"));

    f->on_edit_code_done(book_cover::front, "edit_cover_html", {{"done", ""}});
    EXPECT_FALSE(f->find_child("edit_cover_html"));
    EXPECT_FALSE(menu->keep_open);
}

// The dialog's close button closes it as "done" does: the cover menu is no
// longer held open for a dialog that is gone.
TEST_F(cover_sources, the_code_dialogs_close_button_lets_the_menu_close_again) {
    const auto f = make(5);
    f->on_menu();
    auto* menu = f->find_child<vqm::frame::cover_popup>("cover_popup");
    ASSERT_TRUE(menu);
    f->on_edit_code(book_cover::back);
    auto* dialog = f->find_child<vqm::frame::active>("edit_cover_html");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(menu->keep_open);
    dialog->on_close();
    drain();
    EXPECT_FALSE(f->find_child("edit_cover_html"));
    EXPECT_FALSE(menu->keep_open);
}

} // namespace
