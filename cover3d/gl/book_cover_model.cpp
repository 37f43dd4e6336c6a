/*
 * Draws a book from named model groups and fits it to its page count and cover pictures. render
 * clears the target, moves the camera and matrix stack in push_view, draws the parts in one or two
 * passes and undoes the view in pop_view. cover_params derives the scales and offsets that
 * draw_parts applies to each group. The camera and the stack outlive a frame, so push_view and
 * pop_view must run as a pair on the same, unchanged loader.
 */
#include "cover3d/gl/book_cover_model.h"

#include "core/text/text_checks.h"
#include "cover3d/glm_model.h"

#include <GL/glew.h>

#include <sstream>

namespace grap {

// The order is the drawing order. The overlays have to stay last: they are drawn without a depth
// test, so a body part drawn after them could paint over them.
const book_part book_parts[7] = {
    {"book_binding_face", "tex_front", false},    {"book_binding_back", "tex_back", false},
    {"book_binding", "tex_binding", false},       {"book_side", "tex_side", false},
    {"face_cover", "tex_face_cover", true},       {"back_cover", "tex_back_cover", true},
    {"binding_cover", "tex_binding_cover", true},
};

namespace {

// The spine is never flattened below this factor: a thin page block on a
// model whose spine is shallower than its pages would otherwise give the
// spine a zero or negative depth and turn it inside out.
const float least_binding = 0.05f;

std::shared_ptr<tex2d> texture_of(const gl_scene_loader& loader, const char* key) {
    auto found = loader.textures.find(key);
    return found == loader.textures.end() ? nullptr : found->second;
}

// The page count of "page_num" when its text is a whole integer.
bool page_count(const scene& description, int& out) {
    auto found = description.params.find("page_num");
    if (found == description.params.end())
        return false;
    std::istringstream in(found->second.text);
    int value = 0;
    if (!(in >> value))
        return false;
    in >> std::ws;
    // Only blanks may follow the number: "320 " gives 320, while "320p" and "3.5" are refused and
    // leave out unchanged.
    if (!in.eof())
        return false;
    out = value;
    return true;
}

} // namespace

book_cover_model::book_cover_model(unsigned width, unsigned height) {
    // The height must not be 0. The projection is set here once, from the picture's proportions.
    view_frustum.set_perspective(35.0f, float(width) / float(height), 1.0f, 100.0f);
    projection.load(view_frustum.projection_matrix());
}

std::shared_ptr<obj_model::group> book_cover_model::find_group(const gl_scene_loader& loader,
                                                               const char* name) {
    // The first model holding the name wins; null means that no model has such a part, and callers
    // then skip it.
    for (const auto& [key, model] : loader.models) {
        auto found = model->groups.find(name);
        if (found != model->groups.end())
            return found->second;
    }
    return nullptr;
}

const grap::cover_params& book_cover_model::cover_params(const gl_scene_loader& loader) {
    // Keyed by the loader's address, so the second pass of a frame reuses the values of the first.
    if (params.loader == &loader)
        return params;
    params.loader = &loader;
    if (loader.models.empty())
        return params;
    const std::array<float, 3> e = glmExtents(loader.models.begin()->second->model.get());

    int pages = 0;
    if (loader.current && page_count(*loader.current, pages) && pages != 0) {
        // 350 pages keep the modelled thickness. The factor stops at 0.2 (70 pages or fewer) and
        // at 2.8 (980 or more); a missing, unreadable or zero count leaves it alone.
        params.thickness = std::min(std::max(float(pages) / 350.0f, 0.2f), 2.8f);
    }

    if (auto side = find_group(loader, "book_side")) {
        const float s = side->extents[2];
        const float t = params.thickness;
        // Scaling the page block about its middle moves each face by half of the growth, and the
        // covers have to follow. A depth of 2 at thickness 1.5 gives an offset of 0.5.
        params.side_offset = (s * t - s) * 0.5f;
        if (auto spine = find_group(loader, "book_binding")) {
            const float b = spine->extents[2];
            // The spine keeps its overhang beyond the pages at its modelled size. With s = 2, t =
            // 1.5 and b = 2.2 the new depth is 3 + 0.2, a factor of about 1.45.
            if (!float_equal(b, 0.0f))
                params.binding = std::max((s * t + (b - s)) / b, least_binding);
        }
    }

    auto face = find_group(loader, "face_cover");
    auto face_picture = texture_of(loader, "tex_face_cover");
    if (face && face_picture && face_picture->width != 0 && face_picture->height != 0) {
        const float w = float(face_picture->width), h = float(face_picture->height);
        // An upright or square picture reshapes the whole book. A model 2 wide and 3 high with a
        // 600 x 800 picture gets 0.75 * 1.5 = 1.125, so its width becomes 2.25 and the proportions
        // match.
        if (w <= h) {
            if (!float_equal(e[0], 0.0f))
                params.book_scale_x = (w / h) * (e[1] / e[0]);
        } else {
            // A wide picture leaves the book alone and flattens the cover overlay instead. A 2 x 3
            // face with an 800 x 600 picture gets 0.5, so it is shown 2 wide and 1.5 high.
            const std::array<float, 3>& f = face->extents;
            if (!float_equal(f[1], 0.0f))
                params.front_scale_y = (f[0] / f[1]) * (h / w);
        }
    }
    // The back cover takes the front's scales; its own picture isn't consulted.
    params.back_scale_x = params.front_scale_x;
    params.back_scale_y = params.front_scale_y;

    auto spine_cover = find_group(loader, "binding_cover");
    auto spine_picture = texture_of(loader, "tex_binding_cover");
    if (spine_cover && spine_picture && spine_picture->width != 0 && spine_picture->height != 0) {
        const std::array<float, 3>& g = spine_cover->extents;
        // Needs the final binding and book scales, so this block has to come after the ones above.
        const float a = params.binding * g[2];
        const float depth = params.book_scale_y * g[1];
        if (!float_equal(a, 0.0f) && !float_equal(depth, 0.0f)) {
            const float r = a / depth;
            const float q = float(spine_picture->width) / float(spine_picture->height);
            if (!float_equal(q, 0.0f) && !float_equal(r, 0.0f)) {
                // Shrinks one direction so that the picture fits inside the spine undistorted.
                // With r = 0.2 and q = 0.1 the spine is twice too wide for it, and the z scale
                // becomes 0.5.
                if (r > q)
                    params.spine_scale_z = q / r;
                else
                    params.spine_scale_y = r / q;
            }
        }
    }
    return params;
}

void book_cover_model::set_matrices_() {
    // Uniforms go to the program in use, so shaders.use must have run, and each change of the
    // model-view matrix needs a new upload.
    glUniformMatrix4fv(shaders.uniform("mvMatrix"), 1, GL_FALSE, model_view.top().data());
    glUniformMatrix4fv(shaders.uniform("mvpMatrix"), 1, GL_FALSE, pipeline.mvp().data());
}

int book_cover_model::pushed_levels_(const gl_scene_loader& loader) const {
    // Must mirror the pushes in push_view: two in every case, one more for the default distance
    // and one more for a rotation.
    return 2 + (loader.translation_value ? 0 : 1) + (loader.rotation_value ? 1 : 0);
}

void book_cover_model::push_view(const gl_scene_loader& loader) {
    model_view.push();
    if (loader.translation_value) {
        // The first two values are angles about y and x, the third a distance along the view. They
        // change the camera itself, which popping the stack doesn't restore.
        const auto& t = loader.translation_value->values;
        camera.move_forward(t[2]);
        camera.rotate_world(t[0], 0.0f, 1.0f, 0.0f);
        camera.rotate_world(t[1], 1.0f, 0.0f, 0.0f);
    }
    model_view.push(camera.camera_matrix());
    if (!loader.translation_value) {
        model_view.translate(0.0f, 0.0f, -5.0f);
        model_view.push();
    }
    if (loader.rotation_value) {
        model_view.multiply(loader.rotation_value->values);
        model_view.push();
    }
}

void book_cover_model::pop_view(const gl_scene_loader& loader) {
    for (int i = pushed_levels_(loader); i > 0; --i)
        model_view.pop();
    if (loader.translation_value) {
        const auto& t = loader.translation_value->values;
        // The inverse moves run in reverse order, since turns and shifts don't commute.
        camera.rotate_world(-t[1], 1.0f, 0.0f, 0.0f);
        camera.rotate_world(-t[0], 0.0f, 1.0f, 0.0f);
        camera.move_forward(-t[2]);
    }
}

void book_cover_model::draw_parts(const gl_scene_loader& loader) {
    if (loader.models.empty())
        return;
    const grap::cover_params& p = cover_params(loader);
    // Each part's local transform is pushed and popped rather than undone by
    // its inverse, so that no rounding builds up on the model-view matrix.
    model_view.push();
    model_view.scale(p.book_scale_x, 1.0f, 1.0f);
    model_view.scale(1.0f, p.book_scale_y, 1.0f);
    for (const book_part& part : book_parts) {
        auto group = find_group(loader, part.group);
        if (!group)
            continue;
        auto picture = texture_of(loader, part.texture);
        // An overlay has nothing to show without its picture, while a body part is still drawn
        // untextured.
        if (part.overlay && !picture)
            continue;
        const std::string name = part.group;
        model_view.push();
        if (name == "book_binding_face") {
            model_view.translate(0.0f, 0.0f, p.side_offset);
        } else if (name == "book_binding_back") {
            model_view.translate(0.0f, 0.0f, -p.side_offset);
        } else if (name == "book_binding") {
            model_view.scale(1.0f, 1.0f, p.binding);
        } else if (name == "book_side") {
            model_view.scale(1.0f, 1.0f, p.thickness);
        } else if (name == "face_cover") {
            model_view.translate(0.0f, 0.0f, p.side_offset);
            model_view.scale(p.front_scale_x, 1.0f, 1.0f);
            model_view.scale(1.0f, p.front_scale_y, 1.0f);
        } else if (name == "back_cover") {
            model_view.translate(0.0f, 0.0f, -p.side_offset);
            model_view.scale(p.back_scale_x, 1.0f, 1.0f);
            model_view.scale(1.0f, p.back_scale_y, 1.0f);
        } else if (name == "binding_cover") {
            model_view.scale(1.0f, 1.0f, p.spine_scale_z * p.binding);
            model_view.scale(1.0f, p.spine_scale_y, 1.0f);
        }
        set_matrices_();
        // The program already has its copy of the matrices, so the local transform can go before
        // the draw.
        model_view.pop();
        if (picture)
            picture->bind();
        // The overlay must win over the body surface it covers, whatever their depths.
        if (part.overlay)
            glDisable(GL_DEPTH_TEST);
        group->batch->draw();
        // Switched on without regard to the earlier state. In the second pass of render, which
        // runs with the test off, this is harmless to the body parts because they were drawn
        // before.
        if (part.overlay)
            glEnable(GL_DEPTH_TEST);
        if (picture)
            picture->unbind();
    }
    model_view.pop();
}

void book_cover_model::render(const gl_scene_loader& loader, bool multisample) {
    if (loader.color_value) {
        const auto& c = loader.color_value->values;
        // Replaces the clear colour the renderer set beforehand, so it has to come before glClear.
        glClearColor(c[0], c[1], c[2], c[3]);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    push_view(loader);
    shaders.use();
    glUniform4f(shaders.uniform("vColor"), 1.0f, 1.0f, 1.0f, 1.0f);
    glUniform3f(shaders.uniform("vLightPos"), 0.0f, 0.0f, 80.0f);
    set_matrices_();
    const GLenum smoothing[][2] = {{GL_POINT_SMOOTH, GL_POINT_SMOOTH_HINT},
                                   {GL_LINE_SMOOTH, GL_LINE_SMOOTH_HINT},
                                   {GL_POLYGON_SMOOTH, GL_POLYGON_SMOOTH_HINT}};
    if (!multisample)
        for (const auto& s : smoothing) {
            glEnable(s[0]);
            glHint(s[1], GL_NICEST);
        }
    draw_parts(loader);
    // Without multisampling a second, unsmoothed pass paints over the smoothed one. With the depth
    // test off, the body parts cover each other in table order.
    if (!multisample) {
        glDisable(GL_DEPTH_TEST);
        for (const auto& s : smoothing)
            glDisable(s[0]);
        draw_parts(loader);
    }
    glUseProgram(0);
    pop_view(loader);
}

} // namespace grap
