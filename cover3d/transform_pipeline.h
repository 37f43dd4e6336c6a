// Forms the model-view-projection matrix of a 3D view from the tops of its
// two matrix stacks, which belong to the pipeline's owner.
#pragma once

#include "cover3d/matrix_stack.h"

namespace grap {

struct transform_pipeline {
    transform_pipeline(matrix_stack& model_view, matrix_stack& projection)
        : modelview_stack(model_view), projection_stack(projection) {}

    // projection top x model-view top, kept in `mvp_matrix`.
    const matrix44& mvp();

    matrix44 mvp_matrix = identity_matrix;
    matrix_stack& modelview_stack;
    matrix_stack& projection_stack;
};

} // namespace grap
