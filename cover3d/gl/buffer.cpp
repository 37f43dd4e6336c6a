#include "cover3d/gl/buffer.h"

#include <GL/glew.h>

#include <stdexcept>

namespace grap {

buffer::buffer(int target_kind) : kind(target_kind) {
    glGenBuffers(1, &name);
}

buffer::~buffer() {
    // A kind changed to one outside the table cannot be unbound; the name is
    // deleted all the same, which unbinds it wherever it is bound.
    if (kind >= array && kind <= pixel_unpack)
        unbind();
    glDeleteBuffers(1, &name);
}

unsigned buffer::target() const {
    switch (kind) {
    case array:
        return GL_ARRAY_BUFFER;
    case element_array:
        return GL_ELEMENT_ARRAY_BUFFER;
    case pixel_pack:
        return GL_PIXEL_PACK_BUFFER;
    case pixel_unpack:
        return GL_PIXEL_UNPACK_BUFFER;
    default:
        throw std::runtime_error("invalid target type");
    }
}

void buffer::bind() {
    glBindBuffer(target(), name);
}

void buffer::unbind() {
    glBindBuffer(target(), 0);
}

} // namespace grap
