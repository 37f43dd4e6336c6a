// Pictures of 3D scenes: the render cache of the UI proxy over doubles of
// the scene loader and the off-screen renderer.
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include <filesystem>
#include <unistd.h>

using namespace uiproxy_test;
namespace fs = std::filesystem;

namespace {

// Each test gets a folder named after the process and the test, so parallel runs do not share
// files. It holds one 6 x 4 red picture, the texture of the scenes built by cover().
struct scene_stage : stage {
    void SetUp() override {
        stage::SetUp();
        dir = fs::temp_directory_path() /
              ("quarlo_scene_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        front = (dir / "front.png").string();
        EXPECT_EQ(save_image(*picture(6, 4, red), front), image_status::ok);
    }
    void TearDown() override {
        stage::TearDown();
        fs::remove_all(dir);
    }
    // Builds an equal but separate description on each call, so a cache hit between two calls
    // shows that scenes are compared by content and not by address.
    grap::scene cover(const std::string& name = "book_cover") {
        grap::scene s;
        s.name = name;
        s.textures["front"].source = front;
        s.params["page_num"] = grap::scene::entry("100");
        s.objects["model"] = grap::scene::entry("obj", "/models/book.obj");
        return s;
    }
    fs::path dir;
    std::string front;
};

// The second request must return the very same image object, with the count of renderings still at
// one.
TEST_F(scene_stage, an_unchanged_scene_is_rendered_once) {
    auto first = proxy.render_scene("cover3d", cover(), 64, 48);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 64u);
    EXPECT_EQ(first->height(), 48u);
    auto again = proxy.render_scene("cover3d", cover(), 64, 48);
    EXPECT_EQ(again, first);
    EXPECT_EQ(renders.renders, 1);
    EXPECT_EQ(renders.loaders_made, 1);
    // loads counts descriptions handed to a loader that already exists. The first one comes with
    // the making of the loader, so the count is still 0 here.
    EXPECT_EQ(renders.loads, 0);
    EXPECT_EQ(renders.mappers_made, 1);

    // The loader got the textures' pixels, bottom row first, 6 x 4.
    const auto& loaded = renders.loaded.at(0)->textures.at("front");
    ASSERT_TRUE(loaded.pixels);
    EXPECT_EQ(loaded.width, 6u);
    EXPECT_EQ(loaded.height, 4u);
    // Four values per pixel: 6 * 4 * 4 = 96, the first of them the red component.
    EXPECT_EQ(loaded.pixels->size(), 6u * 4u * 4u);
    EXPECT_EQ((*loaded.pixels)[0], red.red);
}

// The size belongs to the mapper and the description to the loader. Going from 64 x 48 to 128 x 96
// therefore replaces the mapper and renders again, while the loader is left as it is.
TEST_F(scene_stage, a_new_size_makes_a_new_mapper_and_renders_again) {
    proxy.render_scene("cover3d", cover(), 64, 48);
    auto bigger = proxy.render_scene("cover3d", cover(), 128, 96);
    ASSERT_TRUE(bigger);
    EXPECT_EQ(bigger->width(), 128u);
    EXPECT_EQ(renders.mappers_made, 2);
    EXPECT_EQ(renders.renders, 2);
    EXPECT_EQ(renders.loads, 0) << "the description did not change";
}

// Only a parameter differs, so the new description is loaded and rendered, but its texture takes
// over the pixels already read.
TEST_F(scene_stage, a_change_outside_the_textures_reuses_the_loaded_pixels) {
    proxy.render_scene("cover3d", cover(), 64, 48);
    fs::remove(front); // reading the file again would fail now
    grap::scene turned = cover();
    turned.params["rotation"] = grap::scene::entry("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    auto image = proxy.render_scene("cover3d", turned, 64, 48);
    ASSERT_TRUE(image);
    EXPECT_EQ(renders.loads, 1);
    EXPECT_EQ(renders.renders, 2);
    // Equal pointers mean that both descriptions share one pixel buffer, not that the file was
    // read twice with the same result.
    EXPECT_EQ(renders.loaded.back()->textures.at("front").pixels,
              renders.loaded.front()->textures.at("front").pixels);
    // The cache has to remember the new description, since the next request is compared with it.
    EXPECT_TRUE(grap::scene::equals(*proxy.scenes.at("cover3d")->scene, turned));
}

// The texture keeps its key "front" and changes its source. The widths tell the files apart: 3 for
// the new picture, 6 for the old one.
TEST_F(scene_stage, a_new_texture_source_is_loaded) {
    proxy.render_scene("cover3d", cover(), 64, 48);
    std::string back = (dir / "back.png").string();
    ASSERT_EQ(save_image(*picture(3, 2, backdrop), back), image_status::ok);
    grap::scene changed = cover();
    changed.textures["front"].source = back;
    proxy.render_scene("cover3d", changed, 64, 48);
    EXPECT_EQ(renders.loaded.back()->textures.at("front").width, 3u);
}

// The name inside the description decides this, not the cache key. The moved scene still reaches
// the loader, so loads becomes 1, but the old picture is returned until the size goes from 32 to
// 40.
TEST_F(scene_stage, a_scene_not_named_book_cover_keeps_its_first_picture_until_resized) {
    auto first = proxy.render_scene("view", cover("view3d"), 32, 32);
    grap::scene moved = cover("view3d");
    moved.params["translation"] = grap::scene::entry("0 0 -3");
    EXPECT_EQ(proxy.render_scene("view", moved, 32, 32), first);
    EXPECT_EQ(renders.loads, 1);
    EXPECT_EQ(renders.renders, 1);
    EXPECT_NE(proxy.render_scene("view", moved, 40, 40), first);
}

// Either side being zero is enough. The request is turned down before a loader is made, so nothing
// is left to clean up.
TEST_F(scene_stage, a_zero_size_gives_no_picture_and_no_cache_entry) {
    EXPECT_FALSE(proxy.render_scene("cover3d", cover(), 0, 48));
    EXPECT_FALSE(proxy.render_scene("cover3d", cover(), 64, 0));
    EXPECT_TRUE(proxy.scenes.empty());
    EXPECT_EQ(renders.loaders_made, 0);
}

// Two failures are covered: a texture file that is missing on the first request, and a mapper that
// cannot be made for a new size.
TEST_F(scene_stage, a_failure_gives_no_picture_and_the_next_request_tries_again) {
    fs::remove(front);
    EXPECT_FALSE(proxy.render_scene("cover3d", cover(), 64, 48));
    // No half-built entry may remain, or the next request could take it for a finished scene.
    EXPECT_TRUE(proxy.scenes.empty());
    ASSERT_EQ(save_image(*picture(6, 4, red), front), image_status::ok);
    EXPECT_TRUE(proxy.render_scene("cover3d", cover(), 64, 48));

    renders.fail_mapper = true;
    EXPECT_FALSE(proxy.render_scene("cover3d", cover(), 80, 60));
    renders.fail_mapper = false;
    // The same 80 x 60 is asked for again. The failed attempt must not have been recorded as done,
    // or this request would not build the mapper.
    auto recovered = proxy.render_scene("cover3d", cover(), 80, 60);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->width(), 80u);
}

// With both registries emptied there is nothing to make a loader or a mapper from, and the answer
// is an empty picture.
TEST_F(scene_stage, without_a_3d_module_nothing_is_rendered) {
    grap::scene_loader_registry::set({});
    grap::mapper_registry::set({});
    EXPECT_FALSE(proxy.render_scene("cover3d", cover(), 64, 48));
}

// The sources beginning with "#" are looked up among the boxes of the installed layout, which is
// why the tree is installed before rendering.
TEST_F(scene_stage, textures_named_by_element_id_take_the_boxes_picture_or_are_dropped) {
    auto root = make_box<base_layer>(place(0, 0, 100, 80), fixed(picture(100, 80, backdrop)),
                                     shared_color(), false, false, "Quarlo");
    root->add_child("#front",
                    make_box<image_box>(place(10, 10, 30, 20), fixed(picture(30, 20, red)),
                                        shared_color(), false, false));
    proxy.update_layout(root, unit_scale());
    run_ui();
    grap::scene s = cover();
    s.textures["front"].source = "#front";
    s.textures["spine"].source = "#no_such_box";
    // An unknown box costs the scene that one texture and no more: the rendering still succeeds,
    // unlike with a missing file.
    ASSERT_TRUE(proxy.render_scene("cover3d", s, 64, 48));
    const grap::scene& loaded = *renders.loaded.at(0);
    ASSERT_EQ(loaded.textures.count("front"), 1u);
    // The width 30 is that of the box's picture. The file's would be 6.
    EXPECT_EQ(loaded.textures.at("front").width, 30u);
    EXPECT_EQ(loaded.textures.count("spine"), 0u);
}

// Scenes are kept under the id of the box that shows them. Installing a tree without "view" drops
// that entry and keeps "cover3d"; deleting the layout drops the rest.
TEST_F(scene_stage, a_new_root_prunes_the_scenes_of_vanished_boxes) {
    proxy.update_layout(screen_tree({"cover3d", "view"}), unit_scale());
    run_ui();
    proxy.render_scene("cover3d", cover(), 64, 48);
    proxy.render_scene("view", cover("view3d"), 64, 48);
    proxy.update_layout(screen_tree({"cover3d"}), unit_scale());
    run_ui();
    EXPECT_EQ(proxy.scenes.count("cover3d"), 1u);
    EXPECT_EQ(proxy.scenes.count("view"), 0u);
    proxy.delete_layout_();
    EXPECT_TRUE(proxy.scenes.empty());
}

// The source holds its own copy of the description, taken when it was made, and renders it at
// whatever size it is called with, here 20 x 10. The later change of name must not reach the
// cached scene.
TEST_F(scene_stage, a_scene_source_renders_its_kept_description) {
    grap::scene s = cover();
    pui::image_source source = proxy.make_scene_source("cover3d", s);
    s.name = "changed after the source was made";
    auto image = source(20, 10);
    ASSERT_TRUE(image);
    EXPECT_EQ(proxy.scenes.at("cover3d")->scene->name, "book_cover");
}

} // namespace
