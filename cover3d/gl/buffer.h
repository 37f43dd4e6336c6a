// One GL buffer object and the target it is bound to, chosen by kind:
// 0 vertex data (GL_ARRAY_BUFFER), 1 indices (GL_ELEMENT_ARRAY_BUFFER),
// 2 pixel read-back (GL_PIXEL_PACK_BUFFER), 3 pixel upload
// (GL_PIXEL_UNPACK_BUFFER).
//
// UI thread only, with the OpenGL context current.
#pragma once

#include <cstddef>

namespace grap {

struct buffer {
    enum kind_value : int { array = 0, element_array = 1, pixel_pack = 2, pixel_unpack = 3 };

    // Generates the GL name; nothing stored yet.
    explicit buffer(int target_kind = array);
    // Unbinds the target and deletes the name.
    ~buffer();
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;

    // Bind the name, or 0, to the kind's target. Throw std::runtime_error
    // "invalid target type" for a kind outside 0 to 3.
    void bind();
    void unbind();

    // The GL target of the kind; throws as bind does.
    unsigned target() const;

    unsigned name = 0;
    int kind = array;
    std::size_t count = 0; // elements stored
};

} // namespace grap
