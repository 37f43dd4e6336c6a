#include "cover3d/gl/batch.h"

#include <GL/glew.h>

#include <stdexcept>

namespace grap {

namespace {

// Replaces `slot` by a new buffer of `kind` holding `data`: bound while it
// is filled, unbound after.
template <class T>
void upload(std::unique_ptr<buffer>& slot, int kind, const std::vector<T>& data) {
    slot.reset();
    slot = std::make_unique<buffer>(kind);
    slot->bind();
    glBufferData(slot->target(), static_cast<GLsizeiptr>(data.size() * sizeof(T)),
                 data.empty() ? nullptr : data.data(), GL_DYNAMIC_DRAW);
    slot->count = data.size();
    slot->unbind();
}

// As upload for an attribute the batch may lack: no buffer for no data.
void upload_optional(std::unique_ptr<buffer>& slot, const std::vector<float>& data) {
    if (data.empty())
        slot.reset();
    else
        upload(slot, buffer::array, data);
}

void bind_attribute(buffer& source, unsigned attribute, int size) {
    source.bind();
    glEnableVertexAttribArray(attribute);
    glVertexAttribPointer(attribute, size, GL_FLOAT, GL_FALSE, 0, nullptr);
}

void release_attribute(buffer& source, unsigned attribute) {
    glDisableVertexAttribArray(attribute);
    source.unbind();
}

} // namespace

batch::~batch() {
    delete_vertex_array_();
}

void batch::delete_vertex_array_() {
    if (vertex_array != 0 && glDeleteVertexArrays)
        glDeleteVertexArrays(1, &vertex_array);
    vertex_array = 0;
}

void batch::set_vertices(const std::vector<float>& data) {
    // Drivers without vertex array objects draw from the default vertex
    // array state, which the draw sets up completely each time.
    delete_vertex_array_();
    if (glGenVertexArrays && glBindVertexArray) {
        glGenVertexArrays(1, &vertex_array);
        glBindVertexArray(vertex_array);
    }
    upload(vertices, buffer::array, data);
}

void batch::set_normals(const std::vector<float>& data) {
    upload_optional(normals, data);
}

void batch::set_indices(const std::vector<std::uint16_t>& data) {
    upload(indices, buffer::element_array, data);
}

void batch::set_texcoords(const std::vector<float>& data) {
    upload_optional(texcoords, data);
}

void batch::draw() {
    if (!vertices)
        return;
    if (!indices && primitive != 0)
        throw std::runtime_error("invalid primitive type");
    bind_attribute(*vertices, vertex_attribute, 3);
    if (normals)
        bind_attribute(*normals, normal_attribute, 3);
    if (indices)
        indices->bind();
    if (texcoords)
        bind_attribute(*texcoords, texcoord_attribute, 2);

    if (indices) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices->count), GL_UNSIGNED_SHORT,
                       nullptr);
    } else {
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices->count / 3));
    }

    release_attribute(*vertices, vertex_attribute);
    if (indices)
        indices->unbind();
    if (normals)
        release_attribute(*normals, normal_attribute);
    if (texcoords)
        release_attribute(*texcoords, texcoord_attribute);
}

} // namespace grap
