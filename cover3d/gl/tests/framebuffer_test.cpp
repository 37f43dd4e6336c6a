// The off-screen framebuffer: read-backs bottom row first through one pack
// buffer, samples bounded by the driver, the single-sample path, and the
// completeness texts.
#include "cover3d/gl/framebuffer.h"
#include "cover3d/gl/gl_error.h"
#include "cover3d/gl/tests/gl_test_support.h"

#include "tests/fixtures/error_of.h"

#include <GL/glew.h>

namespace {

using gl_test::pixel_at;
using test_fixtures::error_of;

// pattern_read_back() paints a picture whose bottom row differs from the rest, so a read-back that
// came out upside down or shifted by a row cannot pass.
struct framebuffer_test : gl_test::gl_fixture {
    // Clears the framebuffer blue with its bottom row red, and reads it.
    std::vector<std::uint8_t> pattern_read_back(grap::framebuffer& target) {
        target.bind_for_drawing();
        glViewport(0, 0, GLsizei(target.width), GLsizei(target.height));
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // glClear obeys the scissor box, and y 0 is the bottom in GL, so the second clear reaches
        // one row only. Left enabled, the test would limit every later clear to that row.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, GLsizei(target.width), 1);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        std::vector<std::uint8_t> pixels;
        int calls = 0;
        target.read_pixels([&](const std::uint8_t* p, unsigned w, unsigned h) {
            ++calls;
            // Copied inside the callback, so the checks don't depend on how long the pointer stays
            // valid.
            pixels.assign(p, p + std::size_t(w) * h * 4);
        });
        EXPECT_EQ(calls, 1);
        return pixels;
    }
};

TEST_F(framebuffer_test, reads_back_bottom_row_first_with_and_without_samples) {
    struct row {
        const char* fault;
        bool multisample;
    };
    // The first row expects multisampling without a fault, so it needs a driver that offers
    // samples.
    for (const row& r : {row{nullptr, true}, row{"no_multisample", false}}) {
        SCOPED_TRACE(r.fault ? r.fault : "the driver's samples");
        test_fixtures::scoped_env fault("QUARLO_GL_FAULT", r.fault);
        grap::framebuffer target(300, 400);
        EXPECT_EQ(target.multisample, r.multisample);
        EXPECT_EQ(target.resolve_framebuffers.size(), r.multisample ? 1u : 0u);
        const auto pixels = pattern_read_back(target);
        // 300 * 400 pixels of 4 bytes.
        ASSERT_EQ(pixels.size(), 480000u);
        bool bottom_red = true;
        // The first 300 * 4 = 1,200 bytes are the bottom row. The two pixels checked after it are
        // the first of the row above and the last of the whole picture.
        for (std::size_t i = 0; i < 1200; i += 4)
            bottom_red = bottom_red && pixels[i] == 255 && pixels[i + 1] == 0 &&
                         pixels[i + 2] == 0 && pixels[i + 3] == 255;
        EXPECT_TRUE(bottom_red);
        EXPECT_EQ(pixel_at(pixels, 300, 0, 1), (std::vector<int>{0, 0, 255, 255}));
        EXPECT_EQ(pixel_at(pixels, 300, 299, 399), (std::vector<int>{0, 0, 255, 255}));

        // A second read-back reuses the first one's pack buffer.
        ASSERT_TRUE(target.pack_buffer);
        // Both the object and its GL name are compared, which also catches a buffer recreated
        // inside the same object.
        const grap::buffer* first = target.pack_buffer.get();
        const unsigned name = first->name;
        EXPECT_EQ(pattern_read_back(target), pixels);
        EXPECT_EQ(target.pack_buffer.get(), first);
        EXPECT_EQ(target.pack_buffer->name, name);
        EXPECT_EQ(grap::gl_error_text(), "");
    }
}

TEST_F(framebuffer_test, never_asks_for_more_samples_than_the_driver_offers) {
    GLint driver = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &driver);
    ASSERT_GT(driver, 0);
    // max_samples is shared by all framebuffers, so the second round checks that it still holds
    // once an earlier framebuffer has come and gone.
    for (int round = 0; round < 2; ++round) {
        grap::framebuffer target(64, 32);
        EXPECT_LE(grap::max_samples, driver);
        EXPECT_LE(grap::max_samples, 6);
        // Starts at a value no query returns, so a failed query cannot pass for a count.
        GLint samples = -1;
        glBindRenderbuffer(GL_RENDERBUFFER, target.color_renderbuffers[0]);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // A driver limit of 4 gives 4, a limit of 8 gives 6.
        EXPECT_EQ(samples, std::min(driver, 6));
    }
}

TEST_F(framebuffer_test, an_incomplete_framebuffer_is_named_logged_and_thrown) {
    EXPECT_EQ(grap::framebuffer::incomplete_text(GL_FRAMEBUFFER_UNSUPPORTED),
              "The framebuffer is not complete -GL_FRAMEBUFFER_UNSUPPORTED");
    // An unknown status keeps the sentence but has no name after the dash.
    EXPECT_EQ(grap::framebuffer::incomplete_text(0x1234), "The framebuffer is not complete -");

    GLuint empty = 0;
    glGenFramebuffers(1, &empty);
    // Binding is what turns the generated name into a framebuffer object; with nothing attached,
    // it is incomplete.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, empty);
    // error_of catches the throw, so the unbinding and deletion below still run.
    const std::string text = error_of([] { grap::framebuffer::check_complete(); });
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &empty);
    EXPECT_EQ(text,
              "The framebuffer is not complete -GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
    EXPECT_NE(log_text().find("GRAP-OGL:" + text), std::string::npos);
}

} // namespace
