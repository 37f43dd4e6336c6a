// The projection holder of a 3D view: one projection matrix, orthographic
// over the unit cube until set otherwise.
#pragma once

#include "cover3d/matrix44.h"

namespace grap {

struct frustum {
    frustum();

    // Replaces the projection by ortho_matrix of the box.
    void set_orthographic(float left, float right, float bottom, float top, float near_plane,
                          float far_plane);
    // Replaces the projection by a perspective one: `fov` is the vertical
    // field of view in degrees, `aspect` width / height.
    void set_perspective(float fov, float aspect, float near_plane, float far_plane);

    const matrix44& projection_matrix() const { return projection; }

    matrix44 projection;
};

} // namespace grap
