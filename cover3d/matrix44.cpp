/*
 * Builds transforms by value: the builders fill in the elements that differ from the identity or
 * from zeros, and multiply chains the results.
 */
#include "cover3d/matrix44.h"

#include <cmath>

namespace grap {

const matrix44 identity_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

matrix44 multiply(const matrix44& a, const matrix44& b) {
    matrix44 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Row r of a times column c of b; for two translations, element 12 becomes 1 * b[12] +
            // a[12] * 1, so the offsets add.
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
    return out;
}

matrix44 rotation_matrix(float angle, float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    // Must come before the divisions, which would turn a zero axis into NaN.
    if (length == 0.0f)
        return identity_matrix;
    x /= length;
    y /= length;
    z /= length;
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    // A quarter turn about z has c near 0, s = 1 and k = 1, so m[1] = 1 and m[4] = -1: x turns to
    // y.
    const float k = 1.0f - c;
    matrix44 m = identity_matrix;
    // Row by row; the element at row r, column c is m[4c + r].
    m[0] = c + k * x * x;
    m[4] = k * x * y - s * z;
    m[8] = k * x * z + s * y;
    m[1] = k * x * y + s * z;
    m[5] = c + k * y * y;
    m[9] = k * y * z - s * x;
    m[2] = k * x * z - s * y;
    m[6] = k * y * z + s * x;
    m[10] = c + k * z * z;
    return m;
}

matrix44 ortho_matrix(float left, float right, float bottom, float top, float near_plane,
                      float far_plane) {
    matrix44 m{};
    // Opposite bounds must differ, as their differences are divisors. Left 0 and right 800 give
    // 0.0025 and m[12] = -1, taking 0 to -1 and 800 to 1.
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = -2.0f / (far_plane - near_plane);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(far_plane + near_plane) / (far_plane - near_plane);
    m[15] = 1.0f;
    return m;
}

matrix44 translation_matrix(float x, float y, float z) {
    matrix44 m = identity_matrix;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

matrix44 scale_matrix(float x, float y, float z) {
    matrix44 m = identity_matrix;
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

vector3 transform_direction(const matrix44& m, const vector3& v) {
    // Elements 12 to 14 are left out, so translation has no effect; scaling still changes the
    // length.
    vector3 out{};
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
    return out;
}

} // namespace grap
