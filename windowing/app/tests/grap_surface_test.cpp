/*
 * Checks version parsing, the making of a surface and the start-up check, the last two by what
 * they throw and what they log. The fixture removes DISPLAY and gives a test its own log file; a
 * test acts first, then calls log(), which ends logging, and searches the returned text. Failures
 * are provoked through the QUARLO_GL_FAULT variable, set or cleared for a scope before a surface
 * is made.
 */
#include "windowing/app/grap_surface.h"

#include "core/log/log.h"
#include "platform/gl/gl_context.h"
#include "windowing/app/tests/test_support.h"

#include "tests/fixtures/error_of.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <functional>

namespace fs = std::filesystem;

namespace {

using test_fixtures::error_of;

struct surface_log : ::testing::Test {
    // Process id and test name keep apart the files of tests that run at the same time.
    fs::path log_path = fs::temp_directory_path() /
                        ("quarlo_grap_" + std::to_string(getpid()) + "_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    // As a member it takes effect before SetUp and lasts until after TearDown.
    app_test::scoped_env no_display{"DISPLAY", nullptr};
    void SetUp() override {
        fs::remove(log_path);
        init_logging(log_path.string());
    }
    void TearDown() override {
        shutdown_logging();
        fs::remove(log_path);
    }
    // Ends logging before it reads the file, so call it only after the last step whose lines
    // matter.
    std::string log() {
        shutdown_logging();
        return app_test::read_file(log_path);
    }
};

TEST(grap_version, version_texts_give_major_and_minor) {
    struct row {
        const char* text;
        int major, minor;
    };
    for (const row& r : {row{"2.1.2 NVIDIA 310.90", 2, 1}, row{"4.6.0", 4, 6}, row{"1.5", 1, 5},
                         row{"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5}, row{"x.y", 0, 0}}) {
        const grap::gl_version v = grap::parse_gl_version(r.text);
        EXPECT_EQ(v.major, r.major) << r.text;
        EXPECT_EQ(v.minor, r.minor) << r.text;
    }
    // A text without a dot is an error, whereas "x.y" above has one and gives 0 and 0.
    EXPECT_EQ(error_of([] { grap::parse_gl_version("3"); }), "bad version format");
}

TEST_F(surface_log, surface_without_display_logs_this_machines_version) {
    app_test::scoped_env no_fault("QUARLO_GL_FAULT", nullptr);
    grap::init();
    grap::gl_version version;
    {
        grap::surface surface(nullptr);
        // Read inside the block because a version query needs a current context, which the surface
        // provides.
        version = grap::read_gl_version();
    }
    grap::uninit();
    EXPECT_GE(version.major, 2);
    const std::string text = log();
    const std::string expected =
        "INFO  : GRAP-OGL:OpenGL version: " + std::to_string(version.major) + "." +
        std::to_string(version.minor) + "\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The module's start and end are DEBUG lines, below the log's threshold.
    EXPECT_EQ(text.find("grap::init"), std::string::npos);
}

// The surface and the start-up check (whose context is made in a child
// process) fail alike, with the user's texts and the same log lines.
TEST_F(surface_log, old_driver_missing_framebuffers_or_entry_points_fail_with_the_users_texts) {
    struct row {
        const char* fault;
        const char* thrown;
        const char* logged;
    };
    const row rows[] = {
        {"no_v2", "OpenGL v2 or higher is required, try updating you graphic card drivers.",
         "ERROR  : GRAP-OGL:Unsupported OpenGL version: 1.4"},
        {"no_fbo", "OpenGL support for FBO is required, try updating you graphic card drivers.",
         "ERROR  : GRAP-OGL:Unsupported OpenGL framebuffers"},
        {"no_glew", "glewInit failed", "ERROR  : GRAP-OGL:glewInit failed: Missing GL version"},
        {"no_context", "OpenGL context could not be created",
         "ERROR  : GRAP-OGL:OpenGL context could not be created"},
    };
    const std::function<void()> makers[] = {[] { grap::surface surface(nullptr); },
                                            [] { grap::check_surface(nullptr); }};
    // Two makers times four faults give eight failures, so each logged text has to turn up twice
    // below.
    for (const auto& make : makers)
        for (const row& r : rows) {
            app_test::scoped_env fault("QUARLO_GL_FAULT", r.fault);
            EXPECT_EQ(error_of(make), r.thrown) << r.fault;
        }
    const std::string text = log();
    for (const row& r : rows) {
        const size_t first = text.find(r.logged);
        // Stops here when nothing was found: npos + 1 wraps to 0, and the next search would start
        // over from the beginning.
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_NE(text.find(r.logged, first + 1), std::string::npos) << r.fault << ": " << text;
    }
    // The framebuffer line carries the version right after the words.
    const size_t words = text.find("Unsupported OpenGL framebuffers");
    ASSERT_NE(words, std::string::npos);
    // The words are 31 characters long, so index 31 is the one after them; the cast keeps isdigit
    // defined for a negative char.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[words + 31])));
}

TEST_F(surface_log, start_up_check_logs_the_version_a_surface_logs) {
    app_test::scoped_env no_fault("QUARLO_GL_FAULT", nullptr);
    // Logs the first of two equal lines; the surface below logs the second, which the search from
    // first + 1 finds.
    grap::check_surface(nullptr);
    grap::gl_version version;
    {
        grap::surface surface(nullptr);
        version = grap::read_gl_version();
    }
    const std::string text = log();
    const std::string expected =
        "INFO  : GRAP-OGL:OpenGL version: " + std::to_string(version.major) + "." +
        std::to_string(version.minor) + "\n";
    const size_t first = text.find(expected);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(expected, first + 1), std::string::npos) << text;
}

} // namespace
