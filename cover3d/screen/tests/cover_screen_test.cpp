// The 3D book on the headless screen: moby-dick's cover over the reading
// frame, rendered off-screen with the program's own registrations, once
// it has faded in. What a picture shows and a unit test cannot: the model
// turned and placed, its front dressed with the book's own picture; and a
// click on the cover menu through the screen's own mouse routing.
#include "cover3d/cover_resources.h"
#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/frames/cover_popup.h"
#include "cover3d/frames/cover_sources.h"
#include "cover3d/frames/view3d.h"
#include "cover3d/matrix44.h"
#include "platform/win/headless/headless_desktop.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/boxes/image.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/uiproxy/uiproxy.h"

#include "cover3d/register_cover3d.h"
#include "cover3d/screen/tests/grid_picture.h"
#include "layout/tests/expect_screen.h"
#include "platform/gl/gl_context.h"
#include "reading/frames/book_cover.h"
#include "reading/tests/reading_stage.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct cover_screen : reading_test::stage {
    void SetUp() override {
        reading_test::stage::SetUp();
        context = std::make_unique<platform::gl::context>();
        vqm::register_cover3d();
        controller->resources = std::make_unique<vqm::cover_resources>(
            "en-us", fs::path(test_paths::binary_dir()) / "res", controller->own_queue, false,
            "http://127.0.0.1:1/", nullptr);
        controller->user_config = std::make_shared<vqm::user_config>();
        live = true;
        controller->workspace->controller =
            std::make_shared<reading_test::composed_layout>(root, layout, record);
        load_skin_resources();
        show();
        settle();
    }
    void TearDown() override {
        vqm::frame::book_cover_registry::set({});
        reading_test::stage::TearDown();
        context.reset(); // the scenes' GL objects went with the layout
    }

    // The book's cover shown over its pages once they are, and drawn; null
    // when it never is.
    vqm::frame::book_cover* shown_cover(const std::shared_ptr<vqm::frame::publication>& f) {
        if (!run_until([&] { return f->position && f->find_child("book_page"); }))
            return nullptr;
        settle();
        f->on_show_cover();
        auto* cover = f->find_child<vqm::frame::book_cover>("book_cover");
        if (!cover || !run_until([&] { return cover->scene_ready; }))
            return nullptr;
        return cover;
    }

    test_fixtures::scoped_env no_display{"DISPLAY", nullptr};
    std::unique_ptr<platform::gl::context> context;
};

TEST_F(cover_screen, moby_dicks_cover_fades_in_over_the_reading_frame) {
    auto f = open(reading_test::test_book("moby-dick.epub"));
    auto* cover = shown_cover(f);
    ASSERT_TRUE(cover);
    // Once drawn, the book fades in on the queue clock; the screen is
    // composed again once the fade is over.
    live = false;
    for (int step = 0; step < 100; ++step)
        advance(5);
    EXPECT_EQ(cover->current_alpha, cover->target_alpha);
    live = true;
    show();
    settle();
    screen_test::expect_screen(platform::win::headless::screen(),
                               fs::path(test_paths::source_dir()) / "cover3d" / "screen" / "tests" /
                                   "fixtures",
                               "moby_dick_cover.png", screen_test::match::text);
}

// The cell of the grid picture nearest to the colour around (x, y) of
// `picture` (rows counted from the top, fractions of the area `box`:
// {left, top, right, bottom} in pixels), as "column,row", or "grey"/"white"
// when the page's grey or white shows there.
std::string cell_at(const pui::image& picture, const std::array<unsigned, 4>& box, float fx,
                    float fy) {
    std::vector<std::uint8_t> rgba;
    picture.pixels(rgba); // bottom row first
    const unsigned w = picture.width(), h = picture.height();
    const int cx = int(box[0] + fx * float(box[2] - box[0]));
    const int cy = int(box[1] + fy * float(box[3] - box[1]));
    int sum[3] = {0, 0, 0}, n = 0;
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) {
            if (x < 0 || y < 0 || x >= int(w) || y >= int(h))
                continue;
            const std::uint8_t* p = &rgba[(std::size_t(h - 1 - y) * w + x) * 4];
            for (int i = 0; i < 3; ++i)
                sum[i] += p[i];
            ++n;
        }
    if (n == 0)
        return "outside";
    std::string best;
    long best_distance = -1;
    auto consider = [&](const std::string& name, pui::image::color c) {
        const long d = long(sum[0] / n - c.red) * (sum[0] / n - c.red) +
                       long(sum[1] / n - c.green) * (sum[1] / n - c.green) +
                       long(sum[2] / n - c.blue) * (sum[2] / n - c.blue);
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = name;
        }
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const std::uint32_t c = grid_picture::cell(column, row); // 0xRRGGBB
            consider(std::to_string(column) + "," + std::to_string(row),
                     {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        }
    consider("grey", {128, 128, 128});
    consider("white", {255, 255, 255});
    return best;
}

// The corners and the middle of the grid picture where they must show on
// an area that the whole picture fills the right way round.
void expect_grid_fills(const pui::image& picture, const std::array<unsigned, 4>& box) {
    const struct {
        float fx, fy;
        const char* cell;
    } spots[] = {{1.f / 6, 1.f / 6, "0,0"},
                 {5.f / 6, 1.f / 6, "2,0"},
                 {1.f / 6, 5.f / 6, "0,2"},
                 {5.f / 6, 5.f / 6, "2,2"},
                 {0.5f, 0.5f, "1,1"}};
    for (const auto& spot : spots)
        EXPECT_EQ(cell_at(picture, box, spot.fx, spot.fy), spot.cell)
            << "at " << spot.fx << ", " << spot.fy << " of " << box[0] << " " << box[1] << " "
            << box[2] << " " << box[3];
}

// A custom front picture, as the book makes its page once the picture is
// stored: the page's snapshot and the book turned face-on both show the
// whole picture, the right way round. The page is composed off-screen at
// the cover page's size; the book is rendered as the scene box renders it,
// with its texture taken from the page.
TEST_F(cover_screen, a_custom_front_picture_fills_the_front_the_right_way_round) {
    auto f = open(reading_test::fixture_book());
    auto* cover = shown_cover(f);
    ASSERT_TRUE(cover);
    settle();

    const fs::path picture = dir / "custom" / "grid.png";
    fs::create_directories(picture.parent_path());
    ASSERT_TRUE(grid_picture::save(picture));
    // The page as the book makes it for a front design with that picture,
    // put up as the frame puts up a cover page (under a texture name of
    // its own, so that nothing else takes its place meanwhile).
    const auto page = f->document->make_cover_page(hicl::item("front_cover", "custom"),
                                                   {{"image", picture.string()}});
    cover->apply_cover("tex_custom", &page);
    std::string id;
    std::shared_ptr<pui::image> page_picture;
    ASSERT_TRUE(run_until([&] {
        id = cover->view()->get_scene()->textures["tex_custom"].source;
        page_picture = id.empty() ? nullptr : pui::element_image(*proxy.layout, id);
        return page_picture != nullptr;
    }));
    ASSERT_EQ(page_picture->width(), 500u);
    ASSERT_EQ(page_picture->height(), 835u);
    const auto snapshot = vqm::frame::snapshot_image(page_picture);
    ASSERT_EQ(snapshot->width(), 216u);
    ASSERT_EQ(snapshot->height(), 360u);
    {
        SCOPED_TRACE("the snapshot");
        expect_grid_fills(*snapshot, {0, 0, 216, 360});
    }

    // Face-on, the front board fills the book's box.
    grap::scene face_on = *cover->view()->get_scene();
    face_on.textures.erase("tex_custom");
    face_on.textures["tex_face_cover"] = grap::scene::texture_source{id, nullptr, 0, 0};
    face_on.params["rotation"] = grap::scene::entry(vqm::frame::matrix_text(grap::identity_matrix));
    const auto rendered = proxy.render_scene("face_on", face_on, 400, 600);
    ASSERT_TRUE(rendered);
    std::vector<std::uint8_t> rgba;
    rendered->pixels(rgba);
    std::array<unsigned, 4> book_box{400, 600, 0, 0};
    for (unsigned y = 0; y < 600; ++y)
        for (unsigned x = 0; x < 400; ++x)
            if (rgba[(std::size_t(599 - y) * 400 + x) * 4 + 3] > 0) {
                book_box[0] = std::min(book_box[0], x);
                book_box[1] = std::min(book_box[1], y);
                book_box[2] = std::max(book_box[2], x);
                book_box[3] = std::max(book_box[3], y);
            }
    ASSERT_LT(book_box[0], book_box[2]);
    SCOPED_TRACE("the book face-on");
    expect_grid_fills(*rendered, book_box);
}

// A click on the cover menu's front button, as the user's: the menu stays
// open and shows the commands. The model's mouse area lies beneath the
// menu; a press it took would count as one outside the menu and close it.
TEST_F(cover_screen, a_click_on_the_cover_menus_front_button_opens_its_commands) {
    auto f = open(reading_test::fixture_book());
    auto* cover = shown_cover(f);
    ASSERT_TRUE(cover);
    cover->on_menu();
    settle();
    auto* menu = cover->find_child<vqm::frame::cover_popup>("cover_popup");
    ASSERT_TRUE(menu);
    const auto box = bat::bc::find_box(menu->find_child<vqm::frame::active>("main")->element,
                                       "change_front_cover_button");
    ASSERT_TRUE(box);
    const pui::element* root = pui::element_of(record.root_box);
    const pui::element* e = pui::find_element(root, box->tag.id);
    ASSERT_TRUE(e);
    const pui::world_params w = pui::get_world_params(record.root_box, e);
    const platform::win::point at{static_cast<int>(w.x + w.width / 2),
                                  screen_height - static_cast<int>(w.y + w.height / 2)};
    platform::win::headless::mouse_move({at.x - 30, at.y});
    settle();
    platform::win::headless::mouse_move(at);
    settle();
    platform::win::headless::click(at);
    settle();
    ASSERT_EQ(cover->find_child("cover_popup"), menu);
    EXPECT_FALSE(menu->main_shown);
    EXPECT_EQ(menu->current_type, 0);
}

} // namespace
