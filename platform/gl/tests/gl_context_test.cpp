#include "platform/gl/gl_context.h"

#include "tests/fixtures/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using test_fixtures::scoped_env;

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

} // namespace
