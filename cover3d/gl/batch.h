// The geometry of one model group on the GPU: vertex positions (attribute
// 0), normals (attribute 2), texture coordinates (attribute 3) and 16-bit
// indices, each in a buffer the batch owns, drawn as triangles.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include "cover3d/gl/buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace grap {

class batch {
public:
    static constexpr unsigned vertex_attribute = 0;
    static constexpr unsigned normal_attribute = 2;
    static constexpr unsigned texcoord_attribute = 3;

    batch() = default;
    batch(const batch&) = delete;
    batch& operator=(const batch&) = delete;
    ~batch();

    // Each replaces the batch's buffer of its kind with the data (3 floats a
    // vertex, 3 a normal, 2 a texture coordinate, one index a corner). An
    // empty vector gives an empty vertex or index buffer, and no normal or
    // texture-coordinate buffer. set_vertices also makes the batch's vertex
    // array object, where the driver offers them, and leaves it bound.
    void set_vertices(const std::vector<float>& data);
    void set_normals(const std::vector<float>& data);
    void set_indices(const std::vector<std::uint16_t>& data);
    void set_texcoords(const std::vector<float>& data);

    // Draws with whatever program and texture are current: by index when
    // there is an index buffer, else every vertex in order. Throws
    // std::runtime_error "invalid primitive type" for a kind other than
    // triangles without indices.
    void draw();

    int primitive = 0; // 0: triangles, the only kind
    std::unique_ptr<buffer> vertices;
    std::unique_ptr<buffer> normals;
    std::unique_ptr<buffer> indices;
    std::unique_ptr<buffer> texcoords;
    unsigned vertex_array = 0;

private:
    void delete_vertex_array_();
};

} // namespace grap
