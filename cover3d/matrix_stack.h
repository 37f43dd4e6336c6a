// A bounded stack of matrices, the model-view or the projection of a 3D
// view. Every operation acts on the top matrix; a push beyond the last
// place or a pop of the bottom changes nothing but records the error,
// which stays until the owner clears it.
#pragma once

#include "cover3d/matrix44.h"

namespace grap {

struct matrix_stack {
    enum error_state : int { none = 0, overflow = 1, underflow = 2 };
    static constexpr int capacity = 64;

    // A copy of the top becomes the new top.
    void push();
    // `m` becomes the new top.
    void push(const matrix44& m);
    void pop();
    // Replaces the top.
    void load(const matrix44& m);
    // top = top x m.
    void multiply(const matrix44& m);
    // top = top x S and top = top x T.
    void scale(float x, float y, float z);
    void translate(float x, float y, float z);

    const matrix44& top() const { return stack[static_cast<unsigned>(index)]; }

    int error = none;
    int depth = capacity;
    int index = 0; // of the top matrix
    matrix44 stack[capacity] = {identity_matrix};
};

} // namespace grap
