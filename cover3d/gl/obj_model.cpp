/*
 * Reads an OBJ file and turns its groups into separate batches ready for drawing. The file is
 * parsed, the group sizes are checked, the model is fitted, and only then are the groups flattened
 * and uploaded, so an oversized group is refused before any batch is made.
 */
#include "cover3d/gl/obj_model.h"

#include "core/log/log.h"
#include "cover3d/gl/gl_error.h"

#include <cmath>
#include <stdexcept>

namespace grap {

namespace {

// The reason goes only to the log; callers get the same exception text for every refusal.
[[noreturn]] void refuse(const std::string& why) {
    log_error_line("grap::obj_model::obj_model" + why, gl_log_prefix);
    throw std::runtime_error("grap: model not found");
}

} // namespace

// Writes out every triangle corner separately, without sharing vertices, so the indices simply
// count 0, 1, 2 and so on, and normals and texture coordinates line up with them.
void obj_model::fill_group(const glm_model& model, const glm_group& source, group& out) {
    float lo[3] = {0.0f, 0.0f, 0.0f};
    float hi[3] = {0.0f, 0.0f, 0.0f};
    std::uint16_t next = 0;
    const bool with_normals = model.numnormals > 0;
    const bool with_texcoords = model.numtexcoords > 0;
    out.vertices.reserve(source.triangles.size() * 9);
    out.indices.reserve(source.triangles.size() * 3);
    for (unsigned number : source.triangles) {
        const glm_triangle& triangle = model.triangles[number];
        for (int corner = 0; corner < 3; ++corner) {
            const float* v = &model.vertices[3 * std::size_t(triangle.vindices[corner])];
            out.vertices.insert(out.vertices.end(), v, v + 3);
            out.indices.push_back(next++);
            for (int axis = 0; axis < 3; ++axis) {
                lo[axis] = std::min(lo[axis], v[axis]);
                hi[axis] = std::max(hi[axis], v[axis]);
            }
        }
        if (with_normals)
            for (int corner = 0; corner < 3; ++corner) {
                const float* n = &model.normals[3 * std::size_t(triangle.nindices[corner])];
                out.normals.insert(out.normals.end(), n, n + 3);
            }
        if (with_texcoords)
            for (int corner = 0; corner < 3; ++corner) {
                const float* t = &model.texcoords[2 * std::size_t(triangle.tindices[corner])];
                out.texcoords.insert(out.texcoords.end(), t, t + 2);
            }
    }
    // Both bounds start at 0, so the box includes the origin and the sum equals hi - lo: x from
    // -0.2 to 0.5 gives 0.7.
    for (int axis = 0; axis < 3; ++axis)
        out.extents[std::size_t(axis)] = std::fabs(hi[axis]) + std::fabs(lo[axis]);
}

obj_model::obj_model(const std::string& obj_path) : path(obj_path), model(glmReadOBJ(obj_path)) {
    if (!model)
        refuse(" model file not found or invalid");
    // The indices of a group are 16 bits wide: a larger group would wrap
    // and draw wrong triangles, so the model is refused whole.
    for (const glm_group* g = model->groups; g; g = g->next)
        if (std::size_t(g->numtriangles) * 3 > max_group_corners)
            refuse(": group \"" + g->name + "\" has more than 65536 corners");
    // Has to precede fill_group, which copies the vertices and measures the extents from them.
    glmFitToUnit(model.get());

    for (const glm_group* g = model->groups; g; g = g->next) {
        auto made = std::make_shared<group>();
        fill_group(*model, *g, *made);
        if (g->material < model->nummaterials)
            made->material = std::make_shared<glm_material>(model->materials[g->material]);
        made->batch = std::make_shared<grap::batch>();
        made->batch->set_vertices(made->vertices);
        made->batch->set_normals(made->normals);
        made->batch->set_indices(made->indices);
        made->batch->set_texcoords(made->texcoords);
        // A later group with the same name replaces the earlier one.
        groups[g->name] = made;
    }
}

} // namespace grap
