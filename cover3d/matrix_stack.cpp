/*
 * Keeps the current matrix at index, with saved ones below it; scale and translate go through
 * multiply, which rewrites the top.
 */
#include "cover3d/matrix_stack.h"

namespace grap {

void matrix_stack::push() {
    push(top());
}

void matrix_stack::push(const matrix44& m) {
    // At depth 64 the last push accepted moves index from 62 to 63.
    if (index >= depth - 1) {
        error = overflow;
        return;
    }
    stack[static_cast<unsigned>(++index)] = m;
}

void matrix_stack::pop() {
    if (index <= 0) {
        error = underflow;
        return;
    }
    --index;
}

void matrix_stack::load(const matrix44& m) {
    stack[static_cast<unsigned>(index)] = m;
}

void matrix_stack::multiply(const matrix44& m) {
    // The qualifier is needed because this member hides the free function.
    load(grap::multiply(top(), m));
}

void matrix_stack::scale(float x, float y, float z) {
    multiply(scale_matrix(x, y, z));
}

void matrix_stack::translate(float x, float y, float z) {
    multiply(translation_matrix(x, y, z));
}

} // namespace grap
