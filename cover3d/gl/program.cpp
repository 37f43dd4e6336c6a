/*
 * Builds the shader pair that draws the models and keeps the linked result behind a counted
 * handle. The constructor compiles both shaders under guards, attaches them, fixes the attribute
 * slots to the numbers batch uses, links, and points the sampler at unit 0. A caller then makes
 * the program current with use() and sets the other uniforms at the locations uniform() gives;
 * glUniform calls act on the current program, so use() comes first.
 */
#include "cover3d/gl/program.h"

#include "core/log/log.h"
#include "cover3d/gl/batch.h"
#include "cover3d/gl/gl_error.h"

#include <GL/glew.h>

#include <stdexcept>

namespace grap {

// Lighting is worked out in eye space, so vLightPos has to be given there too. Each column of
// mvMatrix is normalised to keep its length out of the normals, and a face turned away from the
// light has a negative dot product, clamped to 0.
const char* const program::vertex_source =
    "uniform mat4 mvMatrix;uniform mat4 mvpMatrix;uniform vec3 vLightPos;uniform vec4 "
    "vColor;attribute vec4 vVertex;attribute vec3 vNormal;varying vec4 vFragColor;attribute "
    "vec2 vTexCoord0;varying vec2 vTex;void main(void) {  mat3 mNormalMatrix; mNormalMatrix[0] = "
    "normalize(mvMatrix[0].xyz); mNormalMatrix[1] = normalize(mvMatrix[1].xyz); "
    "mNormalMatrix[2] = normalize(mvMatrix[2].xyz); vec3 vNorm = normalize(mNormalMatrix * "
    "vNormal); vec4 ecPosition; vec3 ecPosition3; ecPosition = mvMatrix * vVertex; ecPosition3 "
    "= ecPosition.xyz /ecPosition.w; vec3 vLightDir = normalize(vLightPos - ecPosition3); float "
    "fDot = max(0.0, dot(vNorm, vLightDir));  vFragColor.rgb = vColor.rgb * fDot; vFragColor.a = "
    "vColor.a; vTex = vTexCoord0; gl_Position = mvpMatrix * vVertex; }";

const char* const program::fragment_source =
    "varying vec4 vFragColor;varying vec2 vTex;uniform sampler2D textureUnit0;void main(void) {  "
    "gl_FragColor = vFragColor * texture2D(textureUnit0, vTex);}";

namespace {

// Deletes a shader when construction ends, whether it succeeded or not; the
// linked program keeps working without it.
struct shader_guard {
    explicit shader_guard(GLenum type) : name(glCreateShader(type)) {
        if (name == 0)
            raise_gl_failure("glCreateShader");
    }
    // A shader still attached is only marked here; GL frees it together with the program.
    ~shader_guard() { glDeleteShader(name); }
    shader_guard(const shader_guard&) = delete;
    shader_guard& operator=(const shader_guard&) = delete;
    GLuint name;
};

} // namespace

void program::compile_shader(unsigned shader, const char* source) {
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != 0)
        return;
    char info[2048] = {};
    glGetShaderInfoLog(shader, sizeof info, nullptr, info);
    const std::string text = std::string("The shader compiler error: ") + info;
    log_error_line(text, gl_log_prefix);
    throw std::runtime_error(text);
}

program::program() {
    shader_guard vertex(GL_VERTEX_SHADER);
    compile_shader(vertex.name, vertex_source);
    shader_guard fragment(GL_FRAGMENT_SHADER);
    compile_shader(fragment.name, fragment_source);

    const GLuint made = glCreateProgram();
    if (made == 0)
        raise_gl_failure("glCreateProgram");
    // Owned before linking: if a later step throws, the finished member handle_ is destroyed and
    // its deleter removes the program.
    handle_ = std::shared_ptr<unsigned>(new unsigned(made), [](unsigned* name) {
        glDeleteProgram(*name);
        delete name;
    });

    glAttachShader(made, vertex.name);
    glAttachShader(made, fragment.name);
    // Attribute locations take effect at the next link, so they are bound before glLinkProgram.
    glBindAttribLocation(made, batch::vertex_attribute, "vVertex");
    glBindAttribLocation(made, batch::normal_attribute, "vNormal");
    glBindAttribLocation(made, batch::texcoord_attribute, "vTexCoord0");
    glLinkProgram(made);
    GLint linked = 0;
    glGetProgramiv(made, GL_LINK_STATUS, &linked);
    if (linked == 0)
        raise_gl_failure("glLinkProgram");

    glUseProgram(made);
    glUniform1i(glGetUniformLocation(made, "textureUnit0"), 0);
    glUseProgram(0);
}

void program::use() const {
    glUseProgram(*handle_);
}

int program::uniform(const char* uniform_name) const {
    return glGetUniformLocation(*handle_, uniform_name);
}

} // namespace grap
