// The one GLSL program of the renderer: every vertex lit by one point light
// (diffuse only), every fragment the lit colour times the texture sample.
// Attributes: "vVertex" 0, "vNormal" 2, "vTexCoord0" 3; uniforms "mvMatrix",
// "mvpMatrix", "vLightPos", "vColor" and the sampler "textureUnit0" (unit 0).
//
// A shared handle: copies name the same program, which is deleted when the
// last copy goes. UI thread only, with the OpenGL context current.
#pragma once

#include <memory>
#include <string>

namespace grap {

class program {
public:
    static const char* const vertex_source;
    static const char* const fragment_source;

    // Compiles and links the shader pair. Throws std::runtime_error when a
    // GL object cannot be made ("glCreateShader failed: ..."), a shader does
    // not compile ("The shader compiler error: " and the compiler's log) or
    // the program does not link ("glLinkProgram failed: ...").
    program();

    // Compiles `source` into the shader `shader`; on failure writes the
    // ERROR line and throws "The shader compiler error: " + the log.
    static void compile_shader(unsigned shader, const char* source);

    unsigned name() const { return *handle_; }
    // glUseProgram of this program.
    void use() const;
    // The location of a uniform of this program (-1 when it has none).
    int uniform(const char* uniform_name) const;

private:
    std::shared_ptr<unsigned> handle_;
};

} // namespace grap
