// The users' pictures: which addresses are fetched, under which names, and
// what the page shows before and after a copy arrives.
#include "community/users/user_pictures.h"

#include "community/users/user_info.h"
#include "core/log/log.h"
#include "core/shell/urls.h"
#include "platform/html/document/html_document.h"
#include "tests/fixtures/camera_photo.h"
#include "tests/fixtures/temp_dir.h"
#include "windowing/boxes/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vqm::frame::user_pictures;
using reply = bat::data_manager::reply;

hicl::collection record(const std::string& avatar) {
    auto item = std::make_shared<hicl::item>("user_info", "info");
    item->values["name"] = hicl::item::value("Jane");
    item->values["avatar"] = hicl::item::value(avatar);
    return {item};
}

reply answer(std::int32_t status, const std::string& path) {
    reply r("", bat::data_manager::reply_type::data, status);
    r.path = path;
    return r;
}

struct pictures : ::testing::Test {
    void SetUp() override {
        shown.allow({"http://quarlo.example/", "https://static.quarlo.example:8443/res/"});
    }
    void TearDown() override {
        shutdown_logging();
        std::filesystem::remove_all(dir);
    }
    // A copy in the cache holding a picture, or `text` when given.
    std::string copy(const std::string& name, const std::string& text = "") {
        const std::string path = (dir / name).string();
        if (!text.empty())
            std::ofstream(path, std::ios::binary) << text;
        else
            EXPECT_EQ(pui::save_image(*pui::make_color_image({200, 10, 10}, 8, 8, 1.f), path),
                      pui::image_status::ok)
                << path;
        return path;
    }

    user_pictures shown;
    std::filesystem::path dir = test_fixtures::fresh_test_folder("quarlo_user_pictures_");
};

// Only pictures on the site or the back end are fetched; any other address
// a reader wrote shows the default picture.
TEST_F(pictures, only_the_sites_and_the_back_ends_pictures_are_fetched) {
    struct row {
        const char* address;
        bool fetched;
    };
    for (const row& r : std::vector<row>{
             {"http://quarlo.example/avatar/jane", true},
             {"HTTP://Quarlo.Example:80/avatar/jane", true},
             {"https://static.quarlo.example:8443/pictures/jane.png", true},
             {"https://quarlo.example/avatar/jane", false},
             {"http://static.quarlo.example/pictures/jane.png", false},
             {"http://quarlo.example.evil.org/avatar/jane", false},
             {"http://quarlo.example@evil.org/avatar/jane", false},
             {"file:///etc/passwd", false},
             {"file://quarlo.example/avatar/jane", false},
             {"media/no_user.png", false},
             {"/avatar/jane", false},
             {"javascript:alert(1)", false},
             {"", false},
         }) {
        SCOPED_TRACE(r.address);
        user_pictures one = shown;
        const std::string asked = one.to_fetch("jane", record(r.address));
        EXPECT_EQ(asked, r.fetched ? r.address : "");
        EXPECT_EQ(one.shown("jane"), vqm::frame::no_user_picture);
    }
}

// Each user's picture has its own name and its own copy: one user's answer
// never changes what another shows, and an answer for an address the user
// no longer has is dropped.
TEST_F(pictures, each_user_shows_the_copy_of_their_own_picture) {
    const std::string ann = "http://quarlo.example/avatar/ann";
    const std::string bob = "http://quarlo.example/avatar/bob";
    EXPECT_NE(user_pictures::request_name("ann"), user_pictures::request_name("bob"));
    EXPECT_EQ(shown.to_fetch("ann", record(ann)), ann);
    EXPECT_EQ(shown.to_fetch("bob", record(bob)), bob);
    // Asked once while the address stays; a key that cannot name a cache
    // file is not fetched.
    EXPECT_EQ(shown.to_fetch("ann", record(ann)), "");
    EXPECT_EQ(shown.to_fetch("../ann", record(ann)), "");

    const std::string ann_copy = copy("ann.png");
    const std::string bob_copy = copy("bob.png");
    EXPECT_TRUE(shown.arrived("bob", bob, answer(1, bob_copy)));
    EXPECT_EQ(shown.shown("bob"), file_url_from_path(bob_copy));
    EXPECT_EQ(shown.shown("ann"), vqm::frame::no_user_picture);
    EXPECT_FALSE(shown.arrived("ann", bob, answer(1, copy("x.png"))));
    EXPECT_FALSE(shown.arrived("ann", ann, answer(3, "")));
    // A file that is no picture (a text named as one) leaves the default.
    EXPECT_FALSE(shown.arrived("ann", ann, answer(1, copy("fake.png", "not a picture"))));
    EXPECT_EQ(shown.shown("ann"), vqm::frame::no_user_picture);
    EXPECT_TRUE(shown.arrived("ann", ann, answer(1, ann_copy)));
    EXPECT_EQ(shown.shown("ann"), file_url_from_path(ann_copy));
    EXPECT_EQ(shown.shown("bob"), file_url_from_path(bob_copy));

    // A new address is fetched again; a reload forgets every picture.
    const std::string again = "http://quarlo.example/avatar/ann?2";
    EXPECT_EQ(shown.to_fetch("ann", record(again)), again);
    shown.clear();
    EXPECT_EQ(shown.shown("bob"), vqm::frame::no_user_picture);
}

// A phone's photograph as a user's picture (24 M pixels) is taken and
// shows, as the forum shows it, 28 pixels square: decoded at that size, not
// whole, where the picture helper's limits would end it.
TEST_F(pictures, a_camera_photo_is_a_users_picture_that_shows) {
    const std::string address = "http://quarlo.example/avatar/ann";
    const std::string photo = (dir / "ann.jpg").string();
    test_fixtures::write_camera_photo(photo);
    test_fixtures::camera_photo_limits limits;
    EXPECT_EQ(shown.to_fetch("ann", record(address)), address);
    ASSERT_TRUE(shown.arrived("ann", address, answer(1, photo)));
    ASSERT_EQ(shown.shown("ann"), file_url_from_path(photo));

    platform::html::document page;
    page.set_viewport(60, 40);
    page.load_html("<html><body style=\"margin:0;background:white\"><img src=\"" +
                       shown.shown("ann") +
                       "\" style=\"display:block;width:28px;height:28px\" alt=\"Ann\"/>"
                       "</body></html>",
                   file_url_from_path(dir.string()) + "/");
    std::vector<std::uint8_t> pixels(60 * 40 * 4, 0);
    page.draw(platform::html::bitmap_view{60, 40, 60 * 4, pixels.data()});
    // The photograph's sky in the picture's upper half: blue over green
    // over red.
    const std::uint8_t* sky = &pixels[(10 * 60 + 14) * 4];
    EXPECT_GT(sky[0], sky[1]);
    EXPECT_GT(sky[1], sky[2]);
    EXPECT_LT(sky[2], 160) << "not the white of an empty place";
}

} // namespace
