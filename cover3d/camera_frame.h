// A movable camera: where it stands, where it looks and which way is up.
// The renderer keeps one and changes it in place between frames.
#pragma once

#include "cover3d/matrix44.h"

namespace grap {

struct camera_frame {
    // origin += forward x distance.
    void move_forward(float distance);
    // Turns forward and up by the rotation of `angle` radians about the
    // world axis (x, y, z); the origin stays.
    void rotate_world(float angle, float x, float y, float z);
    // The view matrix: the world as the camera sees it.
    matrix44 camera_matrix() const;

    vector3 origin{0.0f, 0.0f, 0.0f};
    vector3 forward{0.0f, 0.0f, -1.0f};
    vector3 up{0.0f, 1.0f, 0.0f};
};

} // namespace grap
