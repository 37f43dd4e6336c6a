/*
 * Moves and turns a camera in place and builds its view matrix from origin, forward and up.
 */
#include "cover3d/camera_frame.h"

namespace grap {

namespace {

vector3 cross(const vector3& a, const vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

} // namespace

void camera_frame::move_forward(float distance) {
    for (int i = 0; i < 3; ++i)
        origin[i] += forward[i] * distance;
}

void camera_frame::rotate_world(float angle, float x, float y, float z) {
    const matrix44 r = rotation_matrix(angle, x, y, z);
    up = transform_direction(r, up);
    forward = transform_direction(r, forward);
}

// Needs forward and up to be perpendicular unit vectors, since the rotation is inverted by
// transposing it: the axes go in as rows, with column i starting at 4 * i.
matrix44 camera_frame::camera_matrix() const {
    const vector3 z{-forward[0], -forward[1], -forward[2]};
    const vector3 x = cross(up, z);
    matrix44 rotation{};
    for (int i = 0; i < 3; ++i) {
        rotation[4 * i] = x[i];
        rotation[4 * i + 1] = up[i];
        rotation[4 * i + 2] = z[i];
    }
    rotation[15] = 1.0f;
    return multiply(rotation, translation_matrix(-origin[0], -origin[1], -origin[2]));
}

} // namespace grap
