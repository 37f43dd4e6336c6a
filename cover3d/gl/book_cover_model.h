// The 3D book: a model of named parts (front and back boards, spine, page
// block and optional cover overlays) drawn with one program. The page block
// is thickened by the book's page count with the boards and the spine kept
// on it, the whole book fitted to the front cover picture's aspect, and the
// model placed by the scene's translation and rotation.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include "cover3d/camera_frame.h"
#include "cover3d/frustum.h"
#include "cover3d/gl/gl_scene_loader.h"
#include "cover3d/gl/program.h"
#include "cover3d/matrix_stack.h"
#include "cover3d/transform_pipeline.h"

#include <memory>

namespace grap {

// How the parts of one loader's book are scaled and moved; computed on the
// loader's first draw and kept for it.
struct cover_params {
    const gl_scene_loader* loader = nullptr; // the loader they were computed for
    float thickness = 1.0f;                  // t: the page block along z
    float binding = 1.0f;                    // f: the spine along z
    float side_offset = 0.0f;                // d: the boards out along z
    float book_scale_x = 1.0f;
    float book_scale_y = 1.0f;
    float front_scale_x = 1.0f;
    float front_scale_y = 1.0f;
    float back_scale_x = 1.0f;
    float back_scale_y = 1.0f;
    float spine_scale_z = 1.0f;
    float spine_scale_y = 1.0f;
};

// One part of the book: its group, the texture drawn on it, and whether it
// is an overlay (drawn over its board or spine, and only with its texture).
struct book_part {
    const char* group;
    const char* texture;
    bool overlay;
};

// The parts in drawing order.
extern const book_part book_parts[7];

class book_cover_model {
public:
    // A model with a program, a projection of 35 degrees for the aspect
    // width / height, empty stacks and a camera at the origin.
    book_cover_model(unsigned width, unsigned height);

    // Draws the loader's book into the bound framebuffer, with a second pass
    // that smooths the edges when `multisample` is false.
    void render(const gl_scene_loader& loader, bool multisample);
    // Places the camera and the model for the loader's translation and
    // rotation; pop_view undoes it, leaving stacks and camera as they were.
    void push_view(const gl_scene_loader& loader);
    void pop_view(const gl_scene_loader& loader);
    // Draws every part the loader's models have (nothing without a model).
    void draw_parts(const gl_scene_loader& loader);
    // The group of that name in the first of the loader's models (in key
    // order) that has one; null when none has.
    static std::shared_ptr<obj_model::group> find_group(const gl_scene_loader& loader,
                                                        const char* name);
    // The parameters for `loader`: those already computed for it, or new
    // ones from its models, textures and "page_num".
    const grap::cover_params& cover_params(const gl_scene_loader& loader);

    program shaders;
    frustum view_frustum;
    matrix_stack projection;
    matrix_stack model_view;
    transform_pipeline pipeline{model_view, projection};
    camera_frame camera;
    grap::cover_params params;

private:
    void set_matrices_();
    int pushed_levels_(const gl_scene_loader& loader) const;
};

} // namespace grap
