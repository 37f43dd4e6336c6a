/*
 * Checks how user settings pass through their XML form: the text that defaults produce, the values
 * a load brings back, and what a partial, broken or empty file does to an object that already has
 * values. saved() and loaded() work on strings, so the tests control the input down to the
 * character. The table of cases starts each load from the same changed object, which makes kept,
 * cleared and overwritten fields easy to tell apart.
 */
#include "data/config/user_config.h"

#include "core/xml/namespaces.h"
#include "tests/fixtures/error_of.h"
#include "tests/fixtures/scoped_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace {

using vqm::user_config;

std::string saved(const user_config& c) {
    std::ostringstream out;
    c.save(out);
    return out.str();
}

// Takes the settings by value, so the caller's object stays unchanged and can serve as the
// starting point of many loads.
user_config loaded(const std::string& text, user_config c = user_config()) {
    std::istringstream in(text);
    c.load(in);
    return c;
}

// A file in the cfg namespace with `body` inside "user".
std::string file(const std::string& body) {
    return "<?xml version=\"1.0\"?><user xmlns=\"" + cfg_namespace + "\">" + body + "</user>";
}

// Controls the variable behind the default root_url, so the exact text below does not depend on
// the environment the tests run in.
struct user_config_test : ::testing::Test {
    test_fixtures::scoped_env root{"QUARLO_SITE_ROOT", nullptr};
};

// Pins element order, the lack of line breaks and the open and close pair of an empty element. A
// new setting or a moved one has to be entered here as well.
TEST_F(user_config_test, defaults_are_saved_as_this_exact_text) {
    EXPECT_EQ(saved(user_config()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<user xmlns=\"http://quarlo.example/schema/cfg\">"
              "<root_url><enable>true</enable><url>http://quarlo.example/</url></root_url>"
              "<image_folder></image_folder><document_folder></document_folder>"
              "<last_library_node></last_library_node><max_recents>20</max_recents>"
              "<view><left>-1</left><top>-1</top><width>-1</width><height>-1</height>"
              "<skin><fname>default.zip</fname></skin></view></user>");
}

TEST_F(user_config_test, changed_values_come_back_from_the_saved_file) {
    user_config c;
    c.enable = false;
    // The characters & and < have to be escaped in the file and come back as they were.
    c.root_url = "http://127.0.0.1:8080/?a=1&b=<2>";
    c.skin = "dark & light.zip";
    c.left = -20;
    c.top = 30;
    c.width = 1024;
    c.height = 768;
    c.image_folder = "/home/jane/Pictures";
    // The literal is split because a hex escape takes in every hex digit that follows: the c of
    // "cher" would otherwise join \xbc.
    c.document_folder = "/home/jane/B\xc3\xbc"
                        "cher";
    c.last_library_node = "folder:42";
    c.max_recents = 7;
    const user_config back = loaded(saved(c));
    // There is no field by field comparison; equal saved text covers every saved setting at once.
    EXPECT_EQ(saved(back), saved(c));
    EXPECT_FALSE(back.enable);
    EXPECT_EQ(back.root_url, c.root_url);
    EXPECT_EQ(back.skin, c.skin);
    EXPECT_EQ(back.left, -20);
    EXPECT_EQ(back.document_folder, c.document_folder);
    ASSERT_TRUE(back.document);
}

TEST_F(user_config_test, a_negative_max_recents_is_saved_as_0) {
    user_config c;
    c.max_recents = -1;
    EXPECT_NE(saved(c).find("<max_recents>0</max_recents>"), std::string::npos);
    // The bound comes back as 0 and not as -1, so this one value does not survive a round trip.
    EXPECT_EQ(loaded(saved(c)).max_recents, 0);
}

TEST_F(user_config_test, loading_keeps_or_clears_what_the_file_lacks) {
    // Every value set here differs from its default, so a field that was reset cannot pass for one
    // that was kept.
    user_config changed;
    changed.enable = false;
    changed.root_url = "http://kept/";
    changed.skin = "kept.zip";
    changed.left = 5;
    changed.top = 6;
    changed.image_folder = "old images";
    changed.document_folder = "old documents";
    changed.last_library_node = "old node";
    changed.max_recents = 9;

    struct row {
        const char* name;
        std::string text;
        std::function<void(const user_config&)> check;
    } rows[] = {
        {"view without skin keeps the skin", file("<view><left>1</left></view>"),
         [](const user_config& c) {
             EXPECT_EQ(c.left, 1);
             // The view has no top element, so the earlier 6 stays, while left changes from 5 to
             // 1.
             EXPECT_EQ(c.top, 6);
             EXPECT_EQ(c.skin, "kept.zip");
         }},
        {"skin directly under user is not read", file("<skin><fname>other.zip</fname></skin>"),
         [](const user_config& c) { EXPECT_EQ(c.skin, "kept.zip"); }},
        {"no view: rectangle and skin kept", file("<max_recents>3</max_recents>"),
         [](const user_config& c) {
             EXPECT_EQ(c.left, 5);
             EXPECT_EQ(c.max_recents, 3);
         }},
        {"number followed by letters", file("<max_recents>15abc</max_recents>"),
         [](const user_config& c) { EXPECT_EQ(c.max_recents, 15); }},
        {"letters only", file("<max_recents>abc</max_recents>"),
         [](const user_config& c) { EXPECT_EQ(c.max_recents, 0); }},
        {"empty number keeps the value", file("<max_recents></max_recents>"),
         [](const user_config& c) { EXPECT_EQ(c.max_recents, 9); }},
        {"enable no", file("<root_url><enable>no</enable></root_url>"),
         [](const user_config& c) { EXPECT_FALSE(c.enable); }},
        {"enable 2, empty url kept", file("<root_url><enable>2</enable><url></url></root_url>"),
         [](const user_config& c) {
             // The starting object has enable false, so true can only come from reading the "2".
             EXPECT_TRUE(c.enable);
             EXPECT_EQ(c.root_url, "http://kept/");
         }},
        {"empty image_folder clears it, the missing texts too",
         file("<image_folder></image_folder><document_folder>d</document_folder>"),
         [](const user_config& c) {
             EXPECT_EQ(c.image_folder, "");
             EXPECT_EQ(c.document_folder, "d");
             // This file has no last_library_node at all, and the old text is cleared just like
             // that of an empty element.
             EXPECT_EQ(c.last_library_node, "");
         }},
        {"no namespace matches nothing",
         "<user><max_recents>3</max_recents><image_folder>x</image_folder></user>",
         [](const user_config& c) {
             // Without the namespace no lookup matches, yet there is a document element: numbers
             // and flags keep their values and the folder texts are cleared.
             EXPECT_EQ(c.max_recents, 9);
             EXPECT_EQ(c.image_folder, "");
             EXPECT_FALSE(c.enable);
         }},
        {"broken file: what came before the fault",
         file("<max_recents>4</max_recents><view><left>2</left><top>3</view>"),
         [](const user_config& c) {
             EXPECT_EQ(c.max_recents, 4);
             // The left element was complete before the mismatched end tag of view, so its 2
             // counts. What becomes of top is left open.
             EXPECT_EQ(c.left, 2);
         }},
        {"no document element", "",
         [](const user_config& c) {
             // With no document element the load stops before it touches a setting, so even the
             // texts that are otherwise cleared survive.
             EXPECT_EQ(c.image_folder, "old images");
             EXPECT_FALSE(c.document);
         }},
    };
    for (const auto& r : rows) {
        // Names the row in a failure message, since all rows share the same loop.
        SCOPED_TRACE(r.name);
        r.check(loaded(r.text, changed));
    }
}

TEST_F(user_config_test, load_file_of_a_missing_file_names_it) {
    user_config c;
    EXPECT_EQ(test_fixtures::error_of([&] { c.load_file("/nonexistent/user.cfg"); }),
              "unable to open the file: /nonexistent/user.cfg");
}

TEST_F(user_config_test, the_site_root_setting_is_the_default_url) {
    // Has to be set before the object below is built, because the constructor is what reads it.
    test_fixtures::scoped_env site("QUARLO_SITE_ROOT", "http://127.0.0.1:9/");
    EXPECT_EQ(user_config().root_url, "http://127.0.0.1:9/");
}

} // namespace
