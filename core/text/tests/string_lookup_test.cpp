/*
 * Checks the table lookups against a small table of German texts, and the reading of mouse
 * parameters against literal maps. For a lookup, a row gives the text to come out and whether an
 * error must reach the log. The fixture therefore loads the table and logs to a file in a fresh
 * folder, and undoes both afterwards, as the table is process-wide. For the mouse, a row gives the
 * return value and what each output holds.
 */
#include "core/text/mouse_params.h"
#include "core/text/string_table.h"

#include "core/log/log.h"
#include "core/xml/namespaces.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vqm::string_table;

// A table with texts that fit their arguments and texts that do not.
struct StringLookup : ::testing::Test {
    void SetUp() override {
        // "msg:plain" has no placeholder, "msg:two" takes two arguments in reverse order, and the
        // bare "%" ending "msg:open" is no valid placeholder. "%%" prints one percent sign.
        std::istringstream in("<strings xmlns=\"" + rsd_namespace +
                              "\">"
                              "<string id=\"msg:hello\">Hallo %s!</string>"
                              "<string id=\"msg:plain\">Kein Platzhalter</string>"
                              "<string id=\"msg:two\">%2% und %1%</string>"
                              "<string id=\"msg:open\">Offen %</string>"
                              "<string id=\"msg:percent\">100%% von %s</string>"
                              "</strings>");
        // A failed load ends SetUp here, and GoogleTest then skips the test body.
        ASSERT_TRUE(string_table::load(in));
        folder = test_fixtures::fresh_test_folder("quarlo_lookup_");
        init_logging((folder / "log.txt").string());
    }
    void TearDown() override {
        // Logging stops before the folder goes, because the log file lies in it.
        shutdown_logging();
        string_table::clear();
        std::filesystem::remove_all(folder);
    }
    std::string log() const { return test_fixtures::read_file(folder / "log.txt"); }

    std::filesystem::path folder;
};

struct lookup_case {
    const char* name;
    // A callable, so that the lookup runs inside the loop, after the log's length was taken and
    // under the check for throws.
    std::function<std::string()> call;
    const char* expected;
    bool logs_error; // a table text that does not fit is reported
};

TEST_F(StringLookup, TextsDefaultsAndFormatting) {
    // "msg:two" with the single argument "x" does not fit, so the default "Only %s" is formatted
    // to "Only x". For lookup_or_key the fallback is the id: "msg:plain" has no placeholder
    // either, so both attempts are logged and the id comes back as it stands.
    const std::vector<lookup_case> cases = {
        {"present", [] { return string_table::lookup("msg:hello", "Hello %s!"); }, "Hallo %s!",
         false},
        {"absent_default_kept_unformatted",
         [] { return string_table::lookup("msg:none", "Hello %s!"); }, "Hello %s!", false},
        {"format_absent_uses_default",
         [] {
             return string_table::lookup_format("error:upload_error", "File upload error, %s.",
                                                "disk full");
         },
         "File upload error, disk full.", false},
        {"format_present",
         [] { return string_table::lookup_format("msg:hello", "Hello %s!", "Ann"); }, "Hallo Ann!",
         false},
        {"format_literal_percent",
         [] { return string_table::lookup_format("msg:percent", "all of %s", "x"); }, "100% von x",
         false},
        {"format2_numbered",
         [] { return string_table::lookup_format2("msg:two", "%1% and %2%", "a", "b"); }, "b und a",
         false},
        {"format2_absent",
         [] { return string_table::lookup_format2("msg:none", "%s and %s", "a", "b"); }, "a and b",
         false},
        {"or_key_absent_is_the_id",
         [] { return string_table::lookup_or_key("msg:none %s", "arg"); }, "msg:none %s", false},
        {"or_key_empty_argument_unformatted",
         [] { return string_table::lookup_or_key("msg:hello", ""); }, "Hallo %s!", false},
        {"or_key_formatted", [] { return string_table::lookup_or_key("msg:hello", "Bo"); },
         "Hallo Bo!", false},
        // Downloaded texts whose placeholders do not fit: the English text.
        {"too_many_arguments",
         [] { return string_table::lookup_format("msg:plain", "Plain %s", "x"); }, "Plain x", true},
        {"too_few_arguments", [] { return string_table::lookup_format("msg:two", "Only %s", "x"); },
         "Only x", true},
        {"bad_format_text", [] { return string_table::lookup_format("msg:open", "Open %s", "x"); },
         "Open x", true},
        {"or_key_bad_text_gives_the_id",
         [] { return string_table::lookup_or_key("msg:plain", "x"); }, "msg:plain", true},
        // Our own default that does not fit is shown as it stands.
        {"bad_default_as_is",
         [] { return string_table::lookup_format("msg:none", "No placeholder", "x"); },
         "No placeholder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows through the whole test, so only the part behind this length belongs to the
        // current case.
        const std::size_t before = log().size();
        std::string result;
        ASSERT_NO_THROW(result = c.call());
        EXPECT_EQ(result, c.expected);
        const std::string written = log().substr(before);
        // Works both ways: a misfit must be logged, and a lookup that fits or finds no id must not
        // log an error.
        EXPECT_EQ(written.find(" ERROR ") != std::string::npos, c.logs_error) << written;
    }
}

TEST(MouseParams, ReadsTheFourKeysInOrder) {
    struct mouse_case {
        const char* name;
        std::map<std::string, std::string> params;
        bool result;
        std::int32_t x, y;
        float rx, ry;
    };
    // Without its first key the second row from the end reads nothing, though y is there. In the
    // last row "left" and "?" do not parse, yet the result is true because the four keys are
    // present. Keys spelt "rel_pos" without the closing underscore count as absent.
    const std::vector<mouse_case> cases = {
        {"all_four",
         {{"mouse.screen_pos.x", "-12"},
          {"mouse.screen_pos.y", "340"},
          {"mouse.rel_pos_.x", "0.25"},
          {"mouse.rel_pos_.y", "7.5"}},
         true,
         -12,
         340,
         0.25f,
         7.5f},
        {"screen_keys_only",
         {{"mouse.screen_pos.x", "5"}, {"mouse.screen_pos.y", "6"}},
         false,
         5,
         6,
         -1.f,
         -1.f},
        {"relative_keys_without_underscore",
         {{"mouse.screen_pos.x", "5"},
          {"mouse.screen_pos.y", "6"},
          {"mouse.rel_pos.x", "1"},
          {"mouse.rel_pos.y", "2"}},
         false,
         5,
         6,
         -1.f,
         -1.f},
        {"first_key_missing", {{"mouse.screen_pos.y", "6"}}, false, -1, -1, -1.f, -1.f},
        {"unparsable_value_left_alone",
         {{"mouse.screen_pos.x", "left"},
          {"mouse.screen_pos.y", "6"},
          {"mouse.rel_pos_.x", "0.5"},
          {"mouse.rel_pos_.y", "?"}},
         true,
         -1,
         6,
         0.5f,
         -1.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case passes -1 as a value, so an output still at -1 was not written.
        std::int32_t x = -1, y = -1;
        float rx = -1.f, ry = -1.f;
        EXPECT_EQ(vqm::read_mouse_params(c.params, x, y, rx, ry), c.result);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // Exact comparison works because 0.25, 7.5 and 0.5 have exact binary forms.
        EXPECT_EQ(rx, c.rx);
        EXPECT_EQ(ry, c.ry);
    }
}

} // namespace
