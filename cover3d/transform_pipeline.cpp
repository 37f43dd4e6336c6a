/*
 * Recomputes the product on each call, so later stack changes count.
 */
#include "cover3d/transform_pipeline.h"

namespace grap {

const matrix44& transform_pipeline::mvp() {
    mvp_matrix = multiply(projection_stack.top(), modelview_stack.top());
    return mvp_matrix;
}

} // namespace grap
