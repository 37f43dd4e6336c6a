/*
 * Turns pointer positions and wheel steps into the "rotation" and "translation" texts of a scene.
 * A drag runs begin, moves, end: begin stores the area size that sphere_point divides by, the
 * first move records the start, later moves recompute the whole drag from that start, and end
 * folds the outcome into the committed state. Moves hand back text, and an empty text makes
 * set_param_ leave the scene as it was. Rotation and panning share the sphere mathematics but keep
 * separate state.
 */
#include "cover3d/frames/view3d.h"

#include "core/log/log.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace vqm::frame {

namespace {

// Bounds the first two translation values. They are angles in radians, not distances: the book
// renderer turns its camera by them.
constexpr float pan_limit = 0.31415927f; // pi/10
constexpr float zoom_near = -2.2f;
constexpr float zoom_far = -30.f;

float length_(const grap::vector3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

grap::vector3 cross_(const grap::vector3& a, const grap::vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The tolerance is absolute, and NaN compares as not near zero, so callers have to test for it
// separately.
bool near_zero_(float v) {
    return std::fabs(v) <= FLT_EPSILON;
}

jj::xml::layout_pointer view_box_(const jj::xml::layout_pointer& owner, const std::string& name) {
    auto found = owner ? bat::bc::find_box(owner, name) : nullptr;
    if (!found)
        throw std::runtime_error("frame id not found");
    return found;
}

} // namespace

// The centre maps to (0, 0, -1). Outside the unit circle z stays 0 and the vector is longer than
// 1: the corner (0, 0) gives (1, 1, 0), which is why arcball_rotation divides by the lengths.
grap::vector3 sphere_point(float px, float py, float w, float h) {
    const float x = 1.f - 2.f * px / w;
    const float y = 2.f * py / h - 1.f;
    const float e = 1.f - x * x - y * y;
    const float r = e > 0.f ? std::sqrt(e) : 0.f;
    return {x, -y, -r};
}

bool arcball_rotation(const grap::vector3& a, const grap::vector3& b, grap::vector3& axis,
                      float& angle) {
    const float la = length_(a);
    const float lb = length_(b);
    grap::vector3 turn = cross_(b, a);
    const float lt = length_(turn);
    // Parallel and opposite vectors both give a zero cross product, hence no axis. The outputs are
    // written only on success.
    if (near_zero_(la) || near_zero_(lb) || near_zero_(lt))
        return false;
    for (float& c : turn)
        c /= lt;
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // The minus sign pairs with the swapped product b x a. From (0, 0, -1) to (1, 0, 0) the axis
    // is (0, 1, 0) and the angle -pi/2.
    const float turned = -std::acos(dot / (la * lb));
    // Rounding can push the quotient just past 1, where acos returns NaN. An area of zero size
    // ends here too.
    if (!std::isfinite(turned) || near_zero_(turned))
        return false;
    axis = turn;
    angle = turned;
    return true;
}

grap::vector3 axis_angle_to_euler(const grap::vector3& axis, float angle) {
    const float x = axis[0], y = axis[1], z = axis[2];
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float k = 1.f - c;
    // This is the sine of the attitude. Close to +1 or -1 heading and bank turn about the same
    // line, so the branches below put the whole turn into heading and set bank to 0.
    const float test = x * y * k + z * s;
    if (test > 0.998f)
        return {1.5707964f, 2.f * std::atan2(x * std::sin(angle / 2), std::cos(angle / 2)), 0.f};
    if (test < -0.998f)
        return {-1.5707964f, -2.f * std::atan2(x * std::sin(angle / 2), std::cos(angle / 2)), 0.f};
    const float heading = std::atan2(y * s - x * z * k, 1.f - (y * y + z * z) * k);
    const float attitude = std::asin(test);
    const float bank = std::atan2(x * s - y * z * k, 1.f - (x * x + z * z) * k);
    return {attitude, heading, bank};
}

std::string vector_text(const grap::vector3& v) {
    std::ostringstream out;
    out << v[0] << ' ' << v[1] << ' ' << v[2];
    return out.str();
}

std::string matrix_text(const grap::matrix44& m) {
    std::ostringstream out;
    for (float value : m)
        out << value << ' ';
    return out.str();
}

// ---- The trackball ----

std::string view3d::rotator::apply(float angle, const grap::vector3& axis) {
    // Both the angle and the axis must repeat for a step to be skipped; the same angle about a new
    // axis still counts.
    if (!(std::fabs(angle - last_angle) > FLT_EPSILON) && axis == last_axis)
        return {};
    last_axis = axis;
    last_angle = angle;
    // The model turns 2.5 times as far as the pointer moves on the sphere; the two conversions
    // after this cancel out. An angle of 0.2244 becomes 0.561 radians, about 32 degrees.
    float degrees = angle * 2.5f;
    degrees = degrees * 57.29577791868205f;
    const float radians = degrees * 0.017453293005625408f;
    // Replaces the previous pending turn instead of adding to it, because drag_to measures each
    // angle from the start of the drag.
    pending = grap::multiply(grap::identity_matrix,
                             grap::rotation_matrix(radians, axis[0], axis[1], axis[2]));
    return matrix_text(grap::multiply(pending, orientation));
}

std::string view3d::rotator::drag_to(point p) {
    if (!dragging) {
        dragging = true;
        start = sphere_point(p.x, p.y, width, height);
        return {};
    }
    const grap::vector3 v = sphere_point(p.x, p.y, width, height);
    grap::vector3 axis{};
    float angle = 0.f;
    if (!arcball_rotation(start, v, axis, angle))
        return {};
    return apply(angle, axis);
}

void view3d::rotator::commit() {
    if (!dragging)
        return;
    // Same operand order as in apply, so the committed orientation equals the last one shown.
    orientation = grap::multiply(pending, orientation);
    dragging = false;
}

// ---- Pan and zoom ----

std::string view3d::mover::drag_to(point p) {
    if (!dragging) {
        dragging = true;
        start_point = p;
        last_point = p;
        return {};
    }
    const grap::vector3 s = sphere_point(start_point.x, start_point.y, width, height);
    const grap::vector3 v = sphere_point(p.x, p.y, width, height);
    grap::vector3 axis{};
    float angle = 0.f;
    // The arguments are swapped compared with the rotator: this is the turn from the pointer back
    // to the start, which the subtraction below reverses again.
    if (!arcball_rotation(v, s, axis, angle))
        return {};
    last_point = p;
    const grap::vector3 euler = axis_angle_to_euler(axis, angle / 1.5f);
    // Works from the committed position, so moves don't add up. In a 200 x 200 area, a drag from
    // (100, 100) to (120, 100) gives a heading of -0.134 and moves the first value from 0 to
    // 0.134.
    result = {std::clamp(position[0] - euler[1], -pan_limit, pan_limit),
              std::clamp(position[1] - euler[2], -pan_limit, pan_limit), position[2]};
    return vector_text(result);
}

std::string view3d::mover::zoom(int steps) {
    float z = position[2];
    const float c = std::max(z, zoom_far);
    // The step shrinks as the model gets nearer: 0.8 a notch at -30, about 0.144 at -4.2 and 0.093
    // at -2.2. The new z goes straight into position and needs no commit.
    z = z + ((c + 30.f) * -0.025423728f + 0.8f) * static_cast<float>(steps);
    position[2] = std::clamp(z, zoom_far, zoom_near);
    return vector_text(position);
}

void view3d::mover::commit() {
    if (!dragging)
        return;
    position = result;
    start_point = last_point;
    dragging = false;
}

// ---- The view ----

view3d::view3d(tb::aqueue& parent, bat::update_callback updater, const std::string& frame_name,
               jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_box)
    : active(active_for_node, nullptr, parent, std::move(updater), layout,
             view_box_(owner_box, frame_name)) {
    log_info_line("vqm::frame::view3d::view3d" + name, product_prefix);
    const auto scenes = element->select_descendants(bat::bc::bcf_name("scene"));
    // Without a scene element the object still exists; scene_element stays null and the scene
    // setters then do nothing.
    if (scenes.empty()) {
        log_error_line("vqm::frame::view3d::view3d: scene not found, " + name, product_prefix);
        return;
    }
    scene_element = scenes.front();
    scene_element->tag.scene.set(grap::scene{});
    log_info_line("vqm::frame::view3d::view3d: scene created", product_prefix);
    // The scene counts as preparing until both of its parameters are written.
    set_ready(false);
    set_param_("translation", vector_text(move.position));
    // The model starts turned a little about -y, then about -x, so that its
    // spine and front both show.
    std::string text;
    const grap::vector3 steps[2] = {{0.f, -1.f, 0.f}, {-1.f, 0.f, 0.f}};
    const float angles[2] = {0.22439948f, 0.19634955f};
    for (int i = 0; i < 2; ++i) {
        // commit ignores a rotator that isn't dragging, so the flag is raised by hand.
        rotation.dragging = true;
        // The second text already includes the first turn through orientation, so only the last
        // one is written.
        text = rotation.apply(angles[i], steps[i]);
        rotation.commit();
    }
    set_param_("rotation", text);
    set_ready(true);
    log_info_line("vqm::frame::view3d::view3d: exit", product_prefix);
}

view3d::~view3d() {
    scene_element = nullptr;
}

grap::scene* view3d::get_scene() const {
    return scene_element ? scene_element->tag.scene.get<grap::scene>() : nullptr;
}

void view3d::set_ready(bool ready) {
    if (scene_element)
        scene_element->tag.state = ready ? bat::node_state::ready : bat::node_state::preparing;
}

void view3d::set_param_(const std::string& key, const std::string& text) {
    if (text.empty())
        return;
    if (grap::scene* s = get_scene())
        s->params[key] = grap::scene::entry(text);
}

void view3d::begin_rotate(float width, float height) {
    rotation.width = width;
    rotation.height = height;
    rotation.last_axis = rotation.start;
    // arcball_rotation rejects angles within FLT_EPSILON of 0, so the first real step of a drag
    // can't be mistaken for a repeat of this 0.
    rotation.last_angle = 0.f;
    rotation.pending = grap::identity_matrix;
    rotation.dragging = false;
}

void view3d::rotate_to(point p) {
    set_param_("rotation", rotation.drag_to(p));
}

void view3d::end_rotate() {
    rotation.commit();
}

void view3d::begin_move(float width, float height) {
    move.width = width;
    move.height = height;
    move.result = move.position;
    move.dragging = false;
}

void view3d::move_to(point p) {
    set_param_("translation", move.drag_to(p));
}

void view3d::end_move() {
    move.commit();
}

void view3d::zoom(int steps) {
    // The check comes first because move.zoom changes the position even if there is no scene to
    // receive the text.
    if (get_scene())
        set_param_("translation", move.zoom(steps));
}

} // namespace vqm::frame
