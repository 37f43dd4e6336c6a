/*
 * Fills a single column-major projection matrix, where each setter overwrites what the other left.
 */
#include "cover3d/frustum.h"

#include <cmath>

namespace grap {

namespace {
constexpr double pi = 3.14159265358979323846;
}

frustum::frustum() {
    set_orthographic(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
}

void frustum::set_orthographic(float left, float right, float bottom, float top, float near_plane,
                               float far_plane) {
    projection = ortho_matrix(left, right, bottom, top, near_plane, far_plane);
}

void frustum::set_perspective(float fov, float aspect, float near_plane, float far_plane) {
    // Dividing by 360 halves the angle and converts it to radians in one step: 35 degrees with a
    // near plane of 1 gives ymax = tan(17.5 degrees), about 0.315. The near plane must be positive
    // and differ from the far one, since both divisions rely on it.
    const float ymax =
        near_plane * static_cast<float>(std::tan(static_cast<double>(fov) * pi / 360.0));
    const float ymin = -ymax;
    const float xmin = ymin * aspect;
    const float xmax = -xmin;
    projection = identity_matrix;
    projection[0] = 2.0f * near_plane / (xmax - xmin);
    projection[5] = 2.0f * near_plane / (ymax - ymin);
    projection[8] = (xmax + xmin) / (xmax - xmin);
    projection[9] = (ymax + ymin) / (ymax - ymin);
    projection[10] = -(far_plane + near_plane) / (far_plane - near_plane);
    projection[11] = -1.0f;
    projection[14] = -(2.0f * far_plane * near_plane) / (far_plane - near_plane);
    projection[15] = 0.0f;
}

} // namespace grap
