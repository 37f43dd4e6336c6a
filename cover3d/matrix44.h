// 4 x 4 float matrices as OpenGL reads them, and the products, rotations
// and orthographic projections the 3D book cover is drawn with.
//
// Column-major: the element at row r, column c is at index 4c + r, so the
// translation of a transform lies at indices 12, 13 and 14 and a matrix can
// be handed to GL as it is. Products are those of column vectors:
// multiply(A, B) applies B first, then A. Nothing here calls GL or keeps
// state outside the values it is given.
#pragma once

#include <array>

namespace grap {

using matrix44 = std::array<float, 16>;
using vector3 = std::array<float, 3>;

// The identity, shared by every user.
extern const matrix44 identity_matrix;

// A x B.
matrix44 multiply(const matrix44& a, const matrix44& b);

// The right-handed rotation by `angle` radians about the axis (x, y, z),
// which need not be of unit length; the zero axis gives the identity.
matrix44 rotation_matrix(float angle, float x, float y, float z);

// The orthographic projection of the box (left, right, bottom, top, near,
// far) onto the unit cube.
matrix44 ortho_matrix(float left, float right, float bottom, float top, float near_plane,
                      float far_plane);

// The identity with (x, y, z) as its translation, and with x, y, z on its
// diagonal.
matrix44 translation_matrix(float x, float y, float z);
matrix44 scale_matrix(float x, float y, float z);

// M v for the vector (x, y, z, 0): the rotation part applied to a direction.
vector3 transform_direction(const matrix44& m, const vector3& v);

} // namespace grap
