// Images of files through the UI proxy's counted registry, snapshots, image
// sources and the applets' synchronous image request.
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "core/shell/folders.h"
#include "core/tasks/queue_thread.h"
#include "platform/pictures/picture_helper.h"

#include "tests/fixtures/camera_photo.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <unistd.h>

using namespace uiproxy_test;
namespace fs = std::filesystem;

namespace {

struct image_stage : stage {
    void SetUp() override {
        stage::SetUp();
        dir = fs::temp_directory_path() /
              ("quarlo_uiproxy_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        received.clear();
        run_owner();
        stage::TearDown();
        fs::remove_all(dir);
    }
    std::string write_png(const std::string& name, unsigned width, unsigned height) {
        std::string path = (dir / name).string();
        EXPECT_EQ(save_image(*picture(width, height, red), path), image_status::ok);
        return path;
    }
    bat::uiproxy::image_callback keep() {
        return [this](std::shared_ptr<bat::image_proxy> p) { received.push_back(std::move(p)); };
    }
    int count(const std::string& path) const {
        auto it = proxy.images.find(path);
        return it == proxy.images.end() ? 0 : it->second.count;
    }

    fs::path dir;
    std::vector<std::shared_ptr<bat::image_proxy>> received;
    // The registry's own tests load pictures as the program's own.
    static inline const bat::image_origin own{true, {}};
};

TEST_F(image_stage, one_file_is_loaded_once_while_held_and_again_after_release) {
    std::string path = write_png("cover.png", 30, 20);
    proxy.get_image(path, own, owner, keep());
    proxy.get_image(path, own, owner, keep());
    run_ui();
    EXPECT_EQ(count(path), 2);
    EXPECT_TRUE(received.empty()) << "answers arrive on the owner's queue";
    run_owner();
    ASSERT_EQ(received.size(), 2u);
    ASSERT_TRUE(received[0]);
    EXPECT_EQ(received[0].get(), received[1].get());
    EXPECT_EQ(received[0]->name, path);
    EXPECT_EQ(received[0]->width, 30u);
    EXPECT_EQ(received[0]->height, 20u);

    std::weak_ptr<pui::image> first_picture = received[0]->image;
    received.pop_back();
    run_ui();
    EXPECT_EQ(count(path), 1);
    received.clear();
    run_ui();
    EXPECT_EQ(proxy.images.count(path), 0u);
    EXPECT_TRUE(first_picture.expired());

    write_png("cover.png", 8, 6); // the file changed: a new request reads it again
    proxy.get_image(path, own, owner, keep());
    run_ui();
    run_owner();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(count(path), 1);
    EXPECT_EQ(received[0]->width, 8u);
}

TEST_F(image_stage, an_answer_for_a_vanished_owner_does_not_keep_the_file) {
    std::string path = write_png("gone.png", 4, 4);
    proxy.get_image(path, own, owner, keep());
    owner_queue.reset();
    run_ui(); // the answer is dropped, its pointer released, the release posted
    EXPECT_EQ(proxy.images.count(path), 0u);
    EXPECT_TRUE(received.empty());
    owner_queue = std::make_unique<tb::aqueue>("frame");
}

TEST_F(image_stage, a_file_that_cannot_be_loaded_is_answered_with_an_empty_pointer) {
    bool answered = false;
    proxy.get_image((dir / "missing.png").string(), own, owner,
                    [&](std::shared_ptr<bat::image_proxy> p) {
                        answered = true;
                        EXPECT_FALSE(p);
                    });
    run_ui();
    run_owner();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(proxy.images.empty());
}

TEST_F(image_stage, an_empty_callback_asks_for_nothing) {
    std::string path = write_png("a.png", 4, 4);
    proxy.get_image(path, own, owner, {});
    run_ui();
    EXPECT_TRUE(proxy.images.empty());
}

TEST_F(image_stage, snapshots_without_a_layout_or_a_picture_are_empty) {
    std::vector<bool> empty;
    auto note = [&](std::shared_ptr<bat::image_proxy> p) { empty.push_back(!p); };
    proxy.get_snapshot("cover", owner, note);
    run_ui();
    proxy.update_layout(screen_tree({"cover"}), unit_scale());
    run_ui();
    proxy.get_snapshot("no such box", owner, note);
    run_ui();
    run_owner();
    EXPECT_EQ(empty, (std::vector<bool>{true, true}));
}

TEST_F(image_stage, a_snapshot_is_a_proxy_of_its_own_freed_with_its_last_holder) {
    auto root = make_box<base_layer>(place(0, 0, 100, 80), fixed(picture(100, 80, backdrop)),
                                     shared_color(), false, false, "Quarlo");
    root->add_child("cover", make_box<image_box>(place(10, 10, 30, 20), fixed(picture(30, 20, red)),
                                                 shared_color(), false, false));
    proxy.update_layout(root, unit_scale());
    run_ui();
    proxy.get_snapshot("cover", owner, keep());
    proxy.get_snapshot("cover", owner, keep());
    run_ui();
    run_owner();
    ASSERT_EQ(received.size(), 2u);
    ASSERT_TRUE(received[0]);
    ASSERT_TRUE(received[1]);
    EXPECT_NE(received[0].get(), received[1].get());
    EXPECT_EQ(received[0]->name, "");
    EXPECT_EQ(received[0]->width, 30u);
    EXPECT_TRUE(proxy.images.empty());

    // The image source keeps the picture after the proxy has gone.
    pui::image_source source = bat::uiproxy::make_image_source(received[0]);
    std::weak_ptr<pui::image> watch = received[0]->image;
    received.clear();
    run_ui();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(source(999, 1)->width(), 30u);
    source.clear();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(bat::uiproxy::make_image_source(nullptr)(10, 10));
}

TEST_F(image_stage, images_still_registered_when_the_proxy_ends_are_freed) {
    std::string path = write_png("held.png", 4, 4);
    std::weak_ptr<pui::image> watch;
    {
        bat::uiproxy ending;
        ending.get_image_(owner, keep(), path, own);
        ASSERT_EQ(ending.images.size(), 1u);
        watch = ending.images.begin()->second.proxy->image;
        // Exit: the tool window is gone, the holder's release is dropped.
        set_ui_call_target(nullptr);
        owner_queue.reset();
        EXPECT_EQ(ending.images.begin()->second.count, 1);
    }
    EXPECT_TRUE(watch.expired());
    owner_queue = std::make_unique<tb::aqueue>("frame");
    set_ui_call_target(&target);
}

// An applet waits for an image while the test thread plays the UI thread.
struct sync_stage : image_stage {
    void TearDown() override {
        applet.reset();
        image_stage::TearDown();
    }
    // Runs UI calls until the future is ready (bounded: only a broken wait
    // reaches the bound).
    template <class T> bool serve_ui_until(std::future<T>& f) {
        for (int i = 0; i < 10000; ++i) {
            run_ui();
            if (f.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
                return true;
        }
        return false;
    }
    tb::queue_thread_ptr applet = tb::make_queue_thread("applet", {});
};

TEST_F(sync_stage, get_image_sync_returns_the_image_or_an_empty_one) {
    std::string path = write_png("sync.png", 12, 9);
    std::string missing = (dir / "missing.png").string();
    std::promise<std::vector<int>> result;
    auto done = result.get_future();
    applet->post([&] {
        std::vector<int> out;
        std::shared_ptr<bat::image_proxy> image;
        out.push_back(bat::applet::get_image_sync(*applet, image, path, own, proxy));
        out.push_back(image ? int(image->width) : -1);
        image = std::make_shared<bat::image_proxy>(); // must be replaced by the empty answer
        out.push_back(bat::applet::get_image_sync(*applet, image, missing, own, proxy));
        out.push_back(image ? 1 : 0);
        image.reset();
        result.set_value(out);
    });
    bool served = serve_ui_until(done);
    if (!served)
        applet.reset(); // ends the wait before the locals it uses go
    ASSERT_TRUE(served);
    EXPECT_EQ(done.get(), (std::vector<int>{1, 12, 1, 0}));
    run_ui();
    EXPECT_TRUE(proxy.images.empty());
}

TEST_F(sync_stage, a_stopped_wait_returns_false_and_leaves_out_alone) {
    std::string path = write_png("never.png", 5, 5);
    struct outcome {
        std::promise<void> waiting;
        int answered = -1;
        bool out_kept = false;
    };
    auto result = std::make_shared<outcome>();
    auto proxy_ptr = &proxy;
    tb::queue_thread* thread = applet.get();
    applet->post([result, path, proxy_ptr, thread] {
        auto kept = std::make_shared<bat::image_proxy>();
        std::shared_ptr<bat::image_proxy> out = kept;
        result->waiting.set_value();
        result->answered = bat::applet::get_image_sync(*thread, out, path, own, *proxy_ptr);
        result->out_kept = out == kept;
    });
    result->waiting.get_future().wait();
    applet.reset(); // nobody played the UI thread: the stop ends the wait
    EXPECT_EQ(result->answered, 0);
    EXPECT_TRUE(result->out_kept);
    run_ui(); // the late answer finds no waiter
    EXPECT_TRUE(proxy.images.empty());
}

// The program's own files are told from those that came from outside by
// the folder they lie in, whatever they are named: a copy of the program's
// own file elsewhere (a downloaded skin holds the same names) is not its own.
TEST_F(image_stage, the_programs_own_files_are_told_by_their_folder_not_their_name) {
    const fs::path res = resources_folder().string();
    fs::path own_file;
    for (const auto& entry : fs::directory_iterator(res))
        if (entry.is_regular_file()) {
            own_file = entry.path();
            break;
        }
    ASSERT_FALSE(own_file.empty()) << "the build's resource folder " << res;
    const fs::path copy = dir / own_file.filename();
    fs::copy_file(own_file, copy);
    struct row {
        std::string source;
        bool own;
    };
    const pui::picture_size box{300, 200};
    for (const row& r : std::vector<row>{
             {own_file.string(), true},
             {(res / ".." / res.filename() / own_file.filename()).string(), true},
             {res.string() + "/", false}, // the folder itself holds, it is not held
             {copy.string(), false},
             {(res / ".." / own_file.filename()).string(), false},
             {(res.filename() / own_file.filename()).string(), false}, // relative
             {"http://quarlo.example/res/" + own_file.filename().string(), false},
             {"", false},
         }) {
        SCOPED_TRACE(r.source);
        const bat::image_origin origin = bat::image_origin_of(r.source, box);
        EXPECT_EQ(origin.own, r.own);
        EXPECT_EQ(origin.box.width, r.own ? 0 : 300);
        EXPECT_EQ(origin.box.height, r.own ? 0 : 200);
    }
}

// The program's own pictures (its skins, the 3D book's textures) are drawn
// in the program: no picture helper is asked, so that they show whatever
// becomes of it. The same bytes from outside are decoded in the helper.
TEST_F(image_stage, the_programs_own_pictures_are_decoded_without_the_helper) {
    std::string outside_path = write_png("outside.png", 30, 20);
    // A picture of the program's own: one of the build's resource folder.
    const fs::path res = resources_folder().string();
    fs::path own_file;
    for (const auto& entry : fs::directory_iterator(res))
        if (entry.path().extension() == ".jpg" || entry.path().extension() == ".png") {
            own_file = entry.path();
            break;
        }
    ASSERT_FALSE(own_file.empty()) << "a picture in " << res;
    platform::pictures::end_picture_helpers();
    ASSERT_TRUE(platform::pictures::picture_helper_pids().empty());
    proxy.get_image(own_file.string(), bat::image_origin_of(own_file.string(), {64, 64}), owner,
                    keep());
    run_ui();
    run_owner();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0]);
    EXPECT_GT(received[0]->width, 0u);
    EXPECT_TRUE(platform::pictures::picture_helper_pids().empty()) << "decoded in the program";

    proxy.get_image(outside_path, bat::image_origin_of(outside_path, {64, 64}), owner, keep());
    run_ui();
    run_owner();
    ASSERT_EQ(received.size(), 2u);
    ASSERT_TRUE(received[1]);
    EXPECT_EQ(received[1]->width, 30u);
    EXPECT_FALSE(platform::pictures::picture_helper_pids().empty()) << "decoded in the helper";
}

// A camera's photograph from outside, 24 M pixels, is decoded at the size it
// is shown at: as a cover's snapshot and as the 3D book's texture. Decoded
// whole it would take the helper past its limits.
TEST_F(image_stage, a_camera_photo_is_decoded_at_the_size_it_is_shown) {
    const std::string photo = (dir / "photo.jpg").string();
    test_fixtures::write_camera_photo(photo);
    test_fixtures::camera_photo_limits limits;

    proxy.get_image(photo, bat::image_origin_of(photo, {216, 1728}), owner, keep());
    run_ui();
    run_owner();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0]) << "shown as the cover's snapshot";
    EXPECT_EQ(received[0]->width, 216u);
    EXPECT_EQ(received[0]->height, 144u);
    EXPECT_EQ(received[0]->own.width, test_fixtures::camera_photo_width);
    EXPECT_EQ(received[0]->own.height, test_fixtures::camera_photo_height);

    auto scene = std::make_shared<grap::scene>();
    scene->textures["tex_face_cover"] = grap::scene::texture_source{photo, nullptr, 0, 0};
    proxy.load_textures(scene);
    ASSERT_EQ(scene->textures.count("tex_face_cover"), 1u) << "shown on the 3D book";
    const auto& texture = scene->textures.at("tex_face_cover");
    EXPECT_EQ(texture.width, 1200u);
    EXPECT_EQ(texture.height, 800u);
    ASSERT_TRUE(texture.pixels);
    EXPECT_EQ(texture.pixels->size(), 1200u * 800u * 4u);
}

} // namespace
