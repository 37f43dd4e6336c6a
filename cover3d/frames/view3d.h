// The 3D view frame: turns mouse drags and wheel steps into the transform
// of the 3D scene shown in a layout box.
//
// The view binds to the box named like the frame below its host's element
// and owns the `grap::scene` attached to the first `scene` element inside
// it. Of that scene it writes only the parameters "translation" and
// "rotation"; the host (the book cover frame) writes everything else and
// forwards its mouse events here: a trackball rotation, a small pan and a
// zoom along the view axis.
//
// Points and areas are given in one unit, y growing down from the top of
// the area the mouse moves in. Everything runs on the host's queue.
#pragma once

#include "cover3d/matrix44.h"
#include "shell/frames/active_frame.h"
#include "windowing/scene/scene.h"

#include <string>

namespace vqm::frame {

// The point (px, py) of an area w x h on the unit trackball sphere; the
// horizontal axis is mirrored, so the left edge maps to +1.
grap::vector3 sphere_point(float px, float py, float w, float h);

// The turn from `a` to `b` as a unit axis (b x a) and an angle; false for
// vectors or an axis of no length and for a zero or non-finite angle.
bool arcball_rotation(const grap::vector3& a, const grap::vector3& b, grap::vector3& axis,
                      float& angle);

// The turn by `angle` about the unit `axis` as (attitude, heading, bank).
grap::vector3 axis_angle_to_euler(const grap::vector3& axis, float angle);

// The scene's texts: three numbers joined by single spaces; sixteen numbers
// each followed by a space.
std::string vector_text(const grap::vector3& v);
std::string matrix_text(const grap::matrix44& m);

struct view3d : active {
    struct point {
        float x = 0.f;
        float y = 0.f;
    };

    // Trackball state.
    struct rotator {
        grap::matrix44 orientation = grap::identity_matrix; // committed
        grap::matrix44 pending = grap::identity_matrix;     // built by the last step
        grap::vector3 start{};                              // where the drag started
        float width = 0.f;
        float height = 0.f;
        bool dragging = false;
        grap::vector3 last_axis{};
        float last_angle = 0.f;

        // One step by `angle` about `axis`: the "rotation" text of pending x
        // orientation; empty when the step equals the last one.
        std::string apply(float angle, const grap::vector3& axis);
        // The first move of a drag takes its start; each later one applies
        // the turn from the start. Empty when nothing was applied.
        std::string drag_to(point p);
        // Commits the pending turn when dragging.
        void commit();
    };

    // Pan and zoom state.
    struct mover {
        grap::vector3 position{0.f, 0.f, -4.2f}; // committed translation
        float width = 0.f;
        float height = 0.f;
        point start_point;
        point last_point;
        bool dragging = false;
        grap::vector3 result{0.f, 0.f, -4.2f}; // what the running pan would commit

        std::string drag_to(point p);
        // `steps` wheel notches, positive towards the viewer: the new
        // "translation" text; z stays within [-30, -2.2].
        std::string zoom(int steps);
        void commit();
    };

    // Bound to the box `name` below `owner`; throws std::runtime_error
    // "frame id not found" without it.
    view3d(tb::aqueue& parent, bat::update_callback updater, const std::string& name,
           jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
    ~view3d() override;

    // A rotation drag begins over an area of that size. The drag starts
    // with nothing pending, so a drag whose moves turn nothing commits
    // nothing (without this it would commit the previous drag's last step
    // once more and the model would jump).
    void begin_rotate(float width, float height);
    void rotate_to(point p);
    void end_rotate();
    // A pan drag begins over an area of that size; as with the rotation,
    // a pan without a step commits the position it starts from.
    void begin_move(float width, float height);
    void move_to(point p);
    void end_move();
    void zoom(int steps);

    // The attached scene; null without a `scene` element.
    grap::scene* get_scene() const;
    // Sets the scene element's readiness (1 being written, 2 done).
    void set_ready(bool ready);

    jj::xml::layout_pointer scene_element;
    rotator rotation;
    mover move;

private:
    void set_param_(const std::string& key, const std::string& text);
};

} // namespace vqm::frame
