// The GL objects of the renderer on a real context: error texts, the
// program, batches, buffers and textures.
#include "cover3d/gl/batch.h"
#include "cover3d/gl/framebuffer.h"
#include "cover3d/gl/gl_error.h"
#include "cover3d/gl/program.h"
#include "cover3d/gl/tests/gl_test_support.h"
#include "cover3d/gl/texture.h"
#include "cover3d/matrix44.h"

#include "tests/fixtures/error_of.h"

#include <GL/glew.h>

#include <functional>

namespace {

using gl_test::pixel_at;
using test_fixtures::error_of;

// fill_square() gives a batch known geometry and draw_into_target() renders it with a program and
// framebuffer of its own, both gone on return. What the draw did is judged from the pixels and the
// error text.
struct gl_objects : gl_test::gl_fixture {
    // Draws `b` with the program into a cleared 8 x 8 framebuffer and gives
    // the read-back; the GL error text after the draw goes to `error`.
    std::vector<std::uint8_t> draw_into_target(grap::batch& b, std::string& error) {
        grap::program shaders;
        grap::framebuffer target(8, 8);
        target.bind_for_drawing();
        glViewport(0, 0, 8, 8);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        shaders.use();
        // With identity matrices the vertices are already clip coordinates: -0.5 to 0.5 covers
        // pixels 2 to 5 of the 8, so (4, 4) lies inside the square and (0, 0) outside.
        glUniformMatrix4fv(shaders.uniform("mvMatrix"), 1, GL_FALSE, grap::identity_matrix.data());
        glUniformMatrix4fv(shaders.uniform("mvpMatrix"), 1, GL_FALSE, grap::identity_matrix.data());
        glUniform4f(shaders.uniform("vColor"), 1, 1, 1, 1);
        b.draw();
        // Read straight after the draw, so that an error from the read-back below is not taken for
        // one of the draw.
        error = grap::gl_error_text();
        // Released while the program still exists; a program deleted while current would stay in
        // use until another took its place.
        glUseProgram(0);
        std::vector<std::uint8_t> pixels;
        target.read_pixels([&pixels](const std::uint8_t* p, unsigned w, unsigned h) {
            pixels.assign(p, p + w * h * 4);
        });
        return pixels;
    }

    // A square over the middle of the picture, without normals or texture
    // coordinates, with the given indices.
    static void fill_square(grap::batch& b, const std::vector<std::uint16_t>& indices) {
        // Four corners, counter-clockwise; the indices 0 1 2 and 0 2 3 make two triangles that
        // share the diagonal.
        b.set_vertices({-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0});
        b.set_normals({});
        b.set_indices(indices);
        b.set_texcoords({});
    }
};

TEST_F(gl_objects, table) {
    struct row {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    };
    // The order of the rows matters: the first needs a context with no error pending, and the
    // third relies on the second having read the error it caused.
    const std::vector<row> rows = {
        {"no error pending", [] { return grap::gl_error_text(); }, ""},
        {"a refused call",
         [] {
             glEnd(); // outside glBegin: refused
             return grap::gl_error_text();
         },
         "[1282]-invalid operation"},
        {"read once, the error is gone", [] { return grap::gl_error_text(); }, ""},
        {"the program builds",
         [] {
             // The error text is appended to the result, so the expected "built" also says that
             // building left no GL error. Several rows below do the same.
             grap::program shaders;
             return std::string(shaders.name() != 0 ? "built" : "no name") + grap::gl_error_text();
         },
         "built"},
        {"a broken shader",
         [this] {
             // The shader is made and deleted here because compile_shader() throws without
             // deleting what it was given.
             const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
             std::string text = error_of([shader] {
                 grap::program::compile_shader(shader, "void main( { gl_FragColor = ; }");
             });
             glDeleteShader(shader);
             const std::string head = "The shader compiler error: ";
             const bool logged = log_text().find("GRAP-OGL:" + head) != std::string::npos;
             // The compiler's own words differ between drivers, so any text after the fixed head
             // is reduced to "log".
             return text.substr(0, head.size()) + (text.size() > head.size() ? "log" : "") +
                    (logged ? " logged" : "");
         },
         "The shader compiler error: log logged"},
        {"a batch without normals or texture coordinates draws",
         [this] {
             grap::batch square;
             fill_square(square, {0, 1, 2, 0, 2, 3});
             std::string error;
             const auto pixels = draw_into_target(square, error);
             // Alpha is tested and not colour: the square has no normals, so its brightness says
             // little, while its alpha comes from vColor and the texture sample. No texture is
             // bound here, and GL then samples an alpha of 1.
             const bool drawn = pixel_at(pixels, 8, 4, 4)[3] == 255;
             const bool corner_clear = pixel_at(pixels, 8, 0, 0)[3] == 0;
             // Empty normals and texture coordinates must leave no buffer at all; if one exists,
             // "buffers " appears in the text and the row fails.
             return std::string(square.normals || square.texcoords ? "buffers " : "") +
                    (drawn && corner_clear ? "drawn" : "not drawn") + error;
         },
         "drawn"},
        {"an empty index buffer draws nothing",
         [this] {
             grap::batch square;
             fill_square(square, {});
             std::string error;
             const auto pixels = draw_into_target(square, error);
             // Unlike normals, an empty index list still makes a buffer, with count 0. That tells
             // a batch with nothing to draw from one that was never given indices.
             const bool exists = square.indices && square.indices->count == 0;
             return std::string(exists ? "empty buffer, " : "no buffer, ") +
                    (pixel_at(pixels, 8, 4, 4)[3] == 0 ? "nothing drawn" : "drawn") + error;
         },
         "empty buffer, nothing drawn"},
        {"a buffer of kind 7",
         [] {
             grap::buffer odd(7);
             // Both calls have to refuse the kind, so the two messages are joined and compared
             // together.
             return error_of([&odd] { odd.bind(); }) + "/" + error_of([&odd] { odd.unbind(); });
         },
         "invalid target type/invalid target type"},
        {"a batch of another primitive without indices",
         [] {
             grap::batch b;
             // Only vertices are set, so draw() has no index buffer and has to go by the
             // primitive.
             b.set_vertices({0, 0, 0, 1, 0, 0, 0, 1, 0});
             b.primitive = 1;
             return error_of([&b] { b.draw(); });
         },
         "invalid primitive type"},
        {"a texture leaves no error behind",
         [] {
             // 4 x 2 pixels of 4 bytes, 32 in all.
             const std::vector<std::uint8_t> pixels(4 * 2 * 4, 200);
             grap::tex2d texture(4, 2, pixels.data());
             return std::to_string(texture.width) + "x" + std::to_string(texture.height) +
                    (texture.name != 0 ? " named" : "") + grap::gl_error_text();
         },
         "4x2 named"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.run(), r.expected);
    }
}

TEST_F(gl_objects, a_failed_call_is_raised_and_logged_with_the_error_text) {
    // Leaves an error pending on purpose; raise_gl_failure() reads it and adds it to the message,
    // so no other GL error may be read in between.
    glEnd();
    EXPECT_EQ(error_of([] { grap::raise_gl_failure("glLinkProgram"); }),
              "glLinkProgram failed: [1282]-invalid operation");
    EXPECT_NE(log_text().find("GRAP-OGL:glLinkProgram failed: [1282]-invalid operation"),
              std::string::npos);
}

} // namespace
