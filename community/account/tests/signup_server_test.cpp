// Registration through a real data manager to quarlo-server: the chosen
// picture travels as a file part, a typed "file:" value as the text it is,
// and neither the server's request log nor the program's log holds the
// password.
#include "data/manager/tests/session_fixture.h"

#include "community/account/signup.h"
#include "shell/controller/central.h"
#include "shell/frames/tests/frames_fixture.h"
#include "windowing/boxes/image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace {

using namespace session_test;

// The form, its answers kept for the test instead of shown.
struct recorded_signup : vqm::frame::signup {
    using signup::signup;
    void on_reply(const bat::data_manager::reply& r) override { replies.push_back(r); }
    std::vector<bat::data_manager::reply> replies;
};

struct signup_on_server : session_fixture {
    void SetUp() override {
        start_mode(order(mode::anonymous, ""), true);
        ASSERT_TRUE(pump([this] { return manager->session().engine() != nullptr; }));
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central);
        controller->user_config = std::make_shared<vqm::user_config>();
        // The manager stays the fixture's: the controller only borrows it.
        controller->current_data =
            std::shared_ptr<vqm::appdata_manager>(manager.get(), [](vqm::appdata_manager*) {});
        layout = frames_test::bcf(
            "<content><box id=\"owner\"/></content><definitions><box id=\"_signup_dialog\">"
            "<content><box id=\"html_form\" type=\"web\"><source>[bc:name]</source></box>"
            "</content></box></definitions>");
    }
    void TearDown() override {
        form.reset();
        controller.reset();
        drain();
        session_fixture::TearDown();
    }
    void make_form() {
        form = std::make_shared<recorded_signup>(
            nullptr, [](const bat::update_info&) {}, controller.get(), "signup", "signup_dialog",
            "quarlo.signup", layout, bat::bc::find_box(layout, "owner"));
        form->fill_form({});
    }
    // Submits the form and waits for the server's answer.
    std::optional<logged_request> submit(std::map<std::string, std::string> posted) {
        server.reset();
        form->on_navigate("about:blank", posted);
        if (!pump([this] { return !form->replies.empty(); }))
            return std::nullopt;
        const auto received = calls("quarlo.signup");
        if (received.size() != 1)
            return std::nullopt;
        return received[0];
    }
    static std::map<std::string, std::string> filled(const std::string& name) {
        return {{"name", "Jane D"},      {"username", name},       {"email", name + "@example.com"},
                {"password", "secret1"}, {"password2", "secret1"}, {"done", ""}};
    }
    std::string file(const std::string& name, const std::string& content) {
        const auto path = home / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::unique_ptr<vqm::central> controller;
    jj::xml::layout_pointer layout;
    std::shared_ptr<recorded_signup> form;
};

TEST_F(signup_on_server, the_chosen_picture_goes_as_a_file_a_typed_file_value_as_text) {
    make_form();
    // A small picture goes as it is.
    const std::string picture = (home / "me.png").string();
    ASSERT_EQ(pui::save_image(*pui::make_color_image({1, 2, 3}, 12, 12, 1.f), picture),
              pui::image_status::ok);
    std::ifstream in(picture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    form->on_select_picture_file(picture, {});
    const auto with_picture = submit(filled("jane"));
    ASSERT_TRUE(with_picture);
    ASSERT_EQ(with_picture->files.size(), 1u);
    EXPECT_EQ(with_picture->files[0].first, "avatar");
    EXPECT_EQ(with_picture->files[0].second, bytes);
    EXPECT_EQ(form->replies.at(0).status, bat::data_manager::reply_status::ok);
    EXPECT_NE(form->replies[0].data->str().find("msg:registration_success"), std::string::npos);

    form->replies.clear();
    form->remove_profile_picture({});
    const std::string secret = file("secret.txt", "NOT-TO-BE-SENT");
    auto posted = filled("bob");
    posted["avatar"] = "file:" + secret;
    const auto typed = submit(posted);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->files.empty());
    EXPECT_EQ(field_value(*typed, "avatar"), "file:" + secret);
    for (const auto& [name, value] : typed->fields)
        EXPECT_EQ(value.find("NOT-TO-BE-SENT"), std::string::npos) << name;
    // Bob has no picture: his record names none.
    const auto info = server.stored_file("/user/public/bob/info.hcl");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->content.find("avatar"), std::string::npos);

    // Passwords reach neither log.
    for (const auto& call : {*with_picture, *typed})
        EXPECT_EQ(field_value(call, "password"), "(hidden)");
    const std::string program_log = log_text();
    EXPECT_NE(program_log.find("vqm::frame::signup::on_navigate"), std::string::npos);
    EXPECT_EQ(program_log.find("secret1"), std::string::npos);
}

// The longest values the form lets through, in characters that take the
// most room once URL-encoded, still fit in one request the server takes.
TEST_F(signup_on_server, every_field_at_its_limit_is_taken_by_the_server) {
    make_form();
    std::string name;
    for (int i = 0; i < 128; ++i)
        name += "\xE2\x82\xAC"; // the euro sign: nine bytes once encoded
    auto posted = filled(std::string(64, 'j'));
    posted["name"] = name;
    posted["email"] = std::string(242, '+') + "@example.com";
    posted["password"] = posted["password2"] = std::string(128, '%');
    ASSERT_EQ(vqm::frame::signup::check_fields(posted), "");
    const auto call = submit(posted);
    ASSERT_TRUE(call);
    ASSERT_EQ(form->replies.at(0).status, bat::data_manager::reply_status::ok);
    EXPECT_NE(form->replies[0].data->str().find("msg:registration_success"), std::string::npos)
        << form->replies[0].data->str();
}

} // namespace
