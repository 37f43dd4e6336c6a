/*
 * Checks the window-less OpenGL context and the start-up probe against a real driver, with
 * QUARLO_GL_FAULT standing in for drivers that lack something. The gl_context tests make contexts
 * in this process, while the gl_probe tests compare what a child process reports with what this
 * one would. Two pieces of process-wide state link the tests: the count of GLEW loads and whether
 * the driver is mapped. Neither goes back once a context has been made, so what a test can prove
 * depends on which tests ran before it in the same process.
 */
#include "platform/gl/gl_context.h"

#include "tests/fixtures/error_of.h"
#include "tests/fixtures/gl_driver_mapped.h"
#include "tests/fixtures/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using test_fixtures::error_of;
using test_fixtures::gl_driver_mapped;
using test_fixtures::scoped_env;

// DISPLAY is cleared so that the x11 route has nothing to connect to, which leaves the surfaceless
// and pbuffer routes.
TEST(gl_context, made_without_a_display_and_offers_gl2_with_framebuffer_objects) {
    scoped_env no_display("DISPLAY", nullptr);
    scoped_env no_fault("QUARLO_GL_FAULT", nullptr);
    platform::gl::context context;
    const auto& info = context.info();
    EXPECT_NE(info.route, "x11");
    EXPECT_GE(info.major, 2);
    EXPECT_TRUE(info.framebuffer_objects);
    EXPECT_FALSE(info.version_text.empty());
    context.make_current();
    EXPECT_EQ(platform::gl::current_version_string(), info.version_text);
    EXPECT_TRUE(platform::gl::framebuffer_functions_loaded());
    {
        scoped_env fault("QUARLO_GL_FAULT", "no_v2");
        // The context was made with no fault set, so the changed answer shows that the setting is
        // read at the call and not kept from the constructor. The two blocks below rely on the
        // same thing.
        EXPECT_EQ(platform::gl::current_version_string(), "1.4");
    }
    {
        scoped_env fault("QUARLO_GL_FAULT", "no_fbo");
        EXPECT_FALSE(platform::gl::framebuffer_functions_loaded());
    }
    EXPECT_FALSE(platform::gl::multisample_storage_refused());
    {
        scoped_env fault("QUARLO_GL_FAULT", "no_multisample");
        EXPECT_TRUE(platform::gl::multisample_storage_refused());
    }
}

TEST(gl_context, entry_points_are_loaded_by_the_first_context_only) {
    scoped_env no_display("DISPLAY", nullptr);
    scoped_env no_fault("QUARLO_GL_FAULT", nullptr);
    { platform::gl::context first; }
    // The first context is already destroyed here. The count belongs to the process, so it is 1
    // even when earlier tests made contexts, and the second context has to work with the entry
    // points loaded before it.
    EXPECT_EQ(platform::gl::glew_init_count(), 1);
    platform::gl::context second;
    EXPECT_EQ(platform::gl::glew_init_count(), 1);
    EXPECT_TRUE(platform::gl::framebuffer_functions_loaded());
    EXPECT_GE(second.info().major, 2);
}

TEST(gl_context, fault_setting_changes_what_the_context_reports) {
    struct row {
        const char* fault;
        bool v2;
        bool fbo;
    };
    for (const row& r :
         {row{"no_v2", false, true}, row{"no_fbo", true, false}, row{"", true, true}}) {
        scoped_env fault("QUARLO_GL_FAULT", r.fault);
        // No context is needed, since the function only edits the struct it is given. Under
        // "no_v2" the 4 becomes 1, so `major >= 2` turns false while the framebuffer flag stays
        // true; under "no_fbo" it is the other way round.
        platform::gl::context_info info{4, 5, true, "4.5", "test", "surfaceless"};
        platform::gl::apply_fault_setting(info);
        EXPECT_EQ(info.major >= 2, r.v2) << r.fault;
        EXPECT_EQ(info.framebuffer_objects, r.fbo) << r.fault;
    }
}

TEST(gl_context, no_context_fault_fails_the_constructor) {
    scoped_env fault("QUARLO_GL_FAULT", "no_context");
    EXPECT_THROW(platform::gl::context{}, std::runtime_error);
}

// The probe makes its context in a child process: it reports what a context
// made here reports, and the driver (libLLVM above all, which is never
// unloaded) stays out of this process until a context is made here.
TEST(gl_probe, answers_as_a_context_here_would_without_loading_the_driver_here) {
    scoped_env no_display("DISPLAY", nullptr);
    scoped_env no_fault("QUARLO_GL_FAULT", nullptr);
    // This must come before the probe: once the driver is mapped it stays mapped, and the check
    // after the probe could no longer tell whether the probe had loaded it.
    if (gl_driver_mapped())
        GTEST_SKIP() << "an earlier test of this process loaded the driver";
    const platform::gl::context_info probed = platform::gl::probe();
    EXPECT_FALSE(gl_driver_mapped());
    EXPECT_EQ(platform::gl::glew_init_count(), 0);
    // Made only after the two checks above, because this context loads the driver and raises the
    // GLEW count.
    platform::gl::context here;
    EXPECT_TRUE(gl_driver_mapped()); // the test sees a loaded driver
    const platform::gl::context_info& made = here.info();
    EXPECT_EQ(probed.major, made.major);
    EXPECT_EQ(probed.minor, made.minor);
    EXPECT_EQ(probed.version_text, made.version_text);
    EXPECT_EQ(probed.renderer, made.renderer);
    EXPECT_EQ(probed.route, made.route);
    EXPECT_TRUE(probed.framebuffer_objects);
    EXPECT_TRUE(probed.framebuffer_entry_points);
}

// Every fault reaches the parent as a context made here would give it: the
// same exceptions, the same reported versions and framebuffers.
TEST(gl_probe, faults_of_the_childs_context_reach_the_caller) {
    scoped_env no_display("DISPLAY", nullptr);
    // Earlier tests may already have loaded the entry points, so the count is compared with its
    // value at the start and not with 0.
    const int loads = platform::gl::glew_init_count();
    {
        scoped_env fault("QUARLO_GL_FAULT", "no_context");
        EXPECT_EQ(error_of([] { platform::gl::probe(); }), "OpenGL context could not be created");
    }
    {
        scoped_env fault("QUARLO_GL_FAULT", "no_glew");
        try {
            platform::gl::probe();
            ADD_FAILURE() << "no_glew: nothing thrown";
        } catch (const platform::gl::entry_points_failure& failure) {
            EXPECT_STREQ(failure.what(), "glewInit failed");
            EXPECT_EQ(failure.detail, "Missing GL version");
        }
    }
    struct row {
        const char* fault;
        // 0 means that the driver's own version is kept, which then has to be at least 2.
        int major;
        const char* version; // empty: the driver's own
        bool framebuffers;
    };
    // "no_v2" lowers the version alone, while "no_fbo" clears both the reported framebuffer
    // objects and their entry points, so one expected value serves both flags.
    for (const row& r : {row{"no_v2", 1, "1.4", true}, row{"no_fbo", 0, "", false}}) {
        scoped_env fault("QUARLO_GL_FAULT", r.fault);
        const platform::gl::context_info info = platform::gl::probe();
        if (r.major) {
            EXPECT_EQ(info.major, r.major) << r.fault;
        } else {
            EXPECT_GE(info.major, 2) << r.fault;
        }
        if (*r.version) {
            EXPECT_EQ(info.version_text, r.version) << r.fault;
        }
        EXPECT_EQ(info.framebuffer_objects, r.framebuffers) << r.fault;
        EXPECT_EQ(info.framebuffer_entry_points, r.framebuffers) << r.fault;
    }
    EXPECT_EQ(platform::gl::glew_init_count(), loads); // every context was the child's
}

// A child that gives no answer in time is ended, and the context is made
// here instead: the check still answers.
TEST(gl_probe, without_an_answer_in_time_the_context_is_made_here) {
    scoped_env no_display("DISPLAY", nullptr);
    scoped_env no_fault("QUARLO_GL_FAULT", nullptr);
    // A wait of 0 ms leaves the child no time to answer. When this test has the process to itself,
    // the mapped driver below is what tells the fallback from a child's answer.
    const platform::gl::context_info info = platform::gl::probe(0);
    EXPECT_GE(info.major, 2);
    EXPECT_TRUE(info.framebuffer_entry_points);
    EXPECT_TRUE(gl_driver_mapped());
}

} // namespace
