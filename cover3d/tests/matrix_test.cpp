// The matrix maths: rotations, projections, the camera frame, the bounded
// stack and the pipeline, one table of values against what they must be.
#include "cover3d/camera_frame.h"
#include "cover3d/frustum.h"
#include "cover3d/matrix_stack.h"
#include "cover3d/transform_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using grap::matrix44;
using values = std::vector<float>;

// Evaluates small matrix, camera and stack operations and compares the floats they give with
// expected ones. Each table row holds a function that builds its own objects and flattens the
// outcome into a list of floats, so matrices, vectors and stack states share one comparison loop.
// Matrices are listed column by column, which puts a translation at indices 12 to 14. Expected
// lists that need calculation are worked out once, while the table is built.
const float pi = 3.14159265358979f;

values of(const matrix44& m) {
    return values(m.begin(), m.end());
}

// Puts the error code and the index into floats so that they fit the common list; whole numbers
// this small convert exactly.
values stack_state(const grap::matrix_stack& s) {
    return {static_cast<float>(s.error), static_cast<float>(s.index)};
}

// `actual` runs only when the test reaches the row, whereas `expected` is filled when the table is
// first built.
struct matrix_case {
    const char* name;
    std::function<values()> actual;
    values expected;
};

const std::vector<matrix_case>& matrix_cases() {
    static const std::vector<matrix_case> cases = {
        {"rotation about the zero axis is the identity",
         [] { return of(grap::rotation_matrix(1.3f, 0, 0, 0)); }, of(grap::identity_matrix)},
        {"the axis is normalised: a quarter turn about (0, 2, 0)",
         [] { return of(grap::rotation_matrix(pi / 2, 0, 2, 0)); },
         {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"a quarter turn about z takes x to y",
         [] {
             // The axis (0, 0, 1) and the angle follow the right-hand rule, so x = (1, 0, 0) lands
             // on y = (0, 1, 0).
             const auto v =
                 grap::transform_direction(grap::rotation_matrix(pi / 2, 0, 0, 1), {1, 0, 0});
             return values(v.begin(), v.end());
         },
         {0, 1, 0}},
        {"orthographic over the unit cube",
         [] { return of(grap::frustum().projection); },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"orthographic off centre",
         [] { return of(grap::ortho_matrix(0, 4, 0, 2, 1, 3)); },
         {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -1, -1, -2, 1}},
        {"perspective(35, 1, 1, 100)",
         [] {
             grap::frustum f;
             f.set_perspective(35, 1, 1, 100);
             return of(f.projection);
         },
         [] {
             // The scale is the cotangent of half the 35 degree field of view, hence 17.5. With an
             // aspect of 1 the same value serves x and y.
             const float y = 1.0f / static_cast<float>(std::tan(17.5 * 3.14159265358979 / 180));
             // With near 1 and far 100, the depth entries are -(100 + 1) / (100 - 1) and -2 * 100
             // * 1 / (100 - 1). The -1 at index 11 puts -z into w for the perspective division.
             return values{y, 0, 0, 0, 0, y, 0, 0, 0, 0, -101.0f / 99, -1, 0, 0, -200.0f / 99, 0};
         }()},
        {"A x B applies B first",
         [] {
             // The scale acts on a point first and the translation afterwards, so 1, 2, 3 stay
             // unscaled.
             return of(
                 grap::multiply(grap::translation_matrix(1, 2, 3), grap::scale_matrix(2, 2, 2)));
         },
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}},
        {"B x A scales the translation",
         [] {
             // The translation now comes first and is doubled by the scale, giving 2, 4, 6.
             return of(
                 grap::multiply(grap::scale_matrix(2, 2, 2), grap::translation_matrix(1, 2, 3)));
         },
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1}},
        {"the default camera looks from the origin",
         [] { return of(grap::camera_frame().camera_matrix()); }, of(grap::identity_matrix)},
        {"moved forward by 2, the world moves 2 towards the viewer",
         [] {
             // The default camera looks along -z, so the move takes it to z = -2, and the camera
             // matrix carries the opposite shift of +2.
             grap::camera_frame c;
             c.move_forward(2);
             const matrix44 m = c.camera_matrix();
             return values{m[12], m[13], m[14]};
         },
         {0, 0, 2}},
        {"turned about world y by a positive angle, forward swings towards -x",
         [] {
             grap::camera_frame c;
             // Forward starts as (0, 0, -1) and turns about y to (-sin 0.5, 0, -cos 0.5). Up lies
             // on the axis and so keeps its value.
             c.rotate_world(0.5f, 0, 1, 0);
             return values{c.forward[0], c.forward[1], c.forward[2], c.up[0], c.up[1], c.up[2]};
         },
         {-std::sin(0.5f), 0, -std::cos(0.5f), 0, 1, 0}},
        {"turning does not move the camera",
         [] {
             grap::camera_frame c;
             // Moving first gives an origin away from zero; at (0, 0, 0) a turn that wrongly
             // rotated the origin would go unnoticed.
             c.move_forward(3);
             c.rotate_world(1.0f, 1, 0, 0);
             return values(c.origin.begin(), c.origin.end());
         },
         {0, 0, -3}},
        {"63 pushes on a new stack succeed",
         [] {
             grap::matrix_stack s;
             // A new stack has index 0 in use, so 63 pushes fill indices 1 to 63.
             for (int i = 0; i < 63; ++i)
                 s.push();
             return stack_state(s);
         },
         {grap::matrix_stack::none, 63}},
        {"the 64th push overflows and leaves the top at 63",
         [] {
             grap::matrix_stack s;
             // Push number i lands at index i + 1, so the matrix with x scale 62 reaches index 63.
             // The push with 63 is refused, and the top still shows 62.
             for (int i = 0; i < 64; ++i)
                 s.push(grap::scale_matrix(float(i), 1, 1));
             values out = stack_state(s);
             out.push_back(s.top()[0]);
             return out;
         },
         {grap::matrix_stack::overflow, 63, 62}},
        {"a pop on a new stack underflows",
         [] {
             grap::matrix_stack s;
             s.pop();
             return stack_state(s);
         },
         {grap::matrix_stack::underflow, 0}},
        {"the error stays after later good operations",
         [] {
             grap::matrix_stack s;
             s.pop();
             // This push and pop both succeed and return the index to 0, yet the earlier underflow
             // must still be reported.
             s.push();
             s.pop();
             return stack_state(s);
         },
         {grap::matrix_stack::underflow, 0}},
        {"translate then scale act on the top as T x S, and pop restores the copy below",
         [] {
             grap::matrix_stack s;
             // The push without an argument copies the identity to the new top, so the two
             // operations leave the matrix below as it was.
             s.push();
             s.translate(1, 2, 3);
             s.scale(2, 3, 4);
             values out = of(s.top());
             s.pop();
             const values below = of(s.top());
             // Both matrices go into one list of 32 values: the changed top first, then the one
             // uncovered by the pop.
             out.insert(out.end(), below.begin(), below.end());
             return out;
         },
         [] {
             values v{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
             const values id = of(grap::identity_matrix);
             v.insert(v.end(), id.begin(), id.end());
             return v;
         }()},
        {"load and multiply replace the top in place",
         [] {
             grap::matrix_stack s;
             s.load(grap::translation_matrix(1, 0, 0));
             s.multiply(grap::translation_matrix(0, 1, 0));
             values out = of(s.top());
             // An index of 0 as value 17 shows that neither call pushed anything.
             out.push_back(float(s.index));
             return out;
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0}},
        {"mvp is the projection top times the model-view top",
         [] {
             grap::matrix_stack projection, model_view;
             projection.load(grap::ortho_matrix(0, 4, 0, 2, 1, 3));
             model_view.translate(0, 0, -2);
             // The model-view stack is the first argument and the projection the second. The
             // pipeline keeps references, so both stacks must outlive it.
             grap::transform_pipeline pipeline(model_view, projection);
             // The z translation is -1 * -2 + -2 = 0: the model-view shift passes through the
             // projection's z scale before the projection's own offset is added.
             return of(pipeline.mvp());
         },
         {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}},
    };
    return cases;
}

TEST(matrix_maths, cases) {
    for (const matrix_case& c : matrix_cases()) {
        SCOPED_TRACE(c.name);
        const values got = c.actual();
        // A failed size check ends the whole test, not just this row, because the loop below
        // indexes both lists together.
        ASSERT_EQ(got.size(), c.expected.size());
        // The tolerance is needed because the cosine of a float quarter turn is not exactly 0.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-6f) << "index " << i;
    }
}

} // namespace
