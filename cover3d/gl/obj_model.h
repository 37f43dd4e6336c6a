// One model of a scene on the GPU: the OBJ file read, fitted into the unit
// cube, and every group turned into a batch of unshared corners (three new
// corners a triangle, indices counting up from 0).
//
// UI thread only, with the OpenGL context current.
#pragma once

#include "cover3d/gl/batch.h"
#include "cover3d/glm_model.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace grap {

class obj_model {
public:
    // The most corners a group may have: its indices are 16 bits wide.
    static constexpr std::size_t max_group_corners = 65536;

    struct group {
        std::vector<float> vertices;        // 3 a corner
        std::vector<float> normals;         // 3 a corner; empty without normals
        std::vector<std::uint16_t> indices; // 0, 1, 2, ... one a corner
        std::vector<float> texcoords;       // 2 a corner; empty without them
        std::array<float, 3> extents{0.0f, 0.0f, 0.0f};
        std::shared_ptr<glm_material> material; // none for an index past the materials
        std::shared_ptr<grap::batch> batch;
    };

    // Reads the OBJ file at `path` and builds a batch for every group, the
    // empty "default" included. Throws std::runtime_error "grap: model not
    // found" (after an ERROR line) when the file cannot be read, is not a
    // valid model, or has a group of more than 65,536 corners.
    explicit obj_model(const std::string& obj_path);

    // Fills `out` with the corners of `source` in triangle order and
    // measures its extents, |max| + |min| per axis of a box that always
    // holds the origin.
    static void fill_group(const glm_model& model, const glm_group& source, group& out);

    std::string path;
    glm_model_ptr model;
    std::map<std::string, std::shared_ptr<group>> groups;
};

} // namespace grap
