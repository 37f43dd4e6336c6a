/*
 * Runs the book cover frame's life: it makes the view, fills its scene, fades it in, and turns
 * mouse events into zooming, turning and moving. create_view puts the front cover on and leaves
 * the view not ready; build_scene then writes the model, textures and parameters and marks it
 * ready. The first report that the scene box was drawn reaches on_scene_ready, which hides the
 * status and starts the fade. The view's scene doubles as the record of which covers are hidden
 * page boxes, so those boxes must be removed while the view still exists.
 */
#include "cover3d/frames/book_cover_frame.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "cover3d/cover_resources.h"
#include "cover3d/frames/view3d.h"
#include "data/broker/connection.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vqm::frame {

namespace {

const char* const view_name = "view3d";
// The textures remove_cover_boxes goes through; one missing here would keep its hidden page box in
// the layout when the view is replaced.
const char* const cover_textures[] = {"tex_face_cover", "tex_back_cover", "tex_binding_cover"};

// The fade-in: 90 steps of 5 ms.
constexpr int fade_step_ms = 5;
constexpr float fade_steps = 90.f;

void log_named_(const char* function, const std::string& name) {
    log_debug_line(std::string(function) + name, product_prefix);
}

} // namespace

bool get_resources(const std::string& style, const cover_resources& registry,
                   cover_resource_paths& out) {
    // The lookup order, and each key's slot in `out`.
    static const struct {
        const char* key;
        std::size_t slot;
    } keys[] = {{"obj", 0}, {"tex_front", 1}, {"tex_back", 3}, {"tex_side", 2}, {"tex_binding", 4}};
    // The fallback works key by key, so a style may bring its own model and share the default's
    // textures. On false, out may already hold the paths found earlier in the order.
    for (const auto& k : keys) {
        auto found = registry.resources.find("model/cover/" + style + "/" + k.key);
        if (found == registry.resources.end())
            found = registry.resources.find(std::string("model/cover/default/") + k.key);
        if (found == registry.resources.end()) {
            const std::string which =
                std::string(k.key) == "obj" ? "" : std::string(" (") + k.key + ")";
            log_error_line("get_resources undefined cover style" + which + ": " + style,
                           product_prefix);
            return false;
        }
        out[k.slot] = found->second.local_path.string();
    }
    return true;
}

// Counts below 100, zero and negative ones included, are taken as 100, which keeps the divisor at
// 0.00143 or more. For 100 pages 1 / 0.00143 is 699.3, leaving 100.7 and the text "100"; 300 pages
// give 800 - 1 / 0.00173 = 221.97, so "221"; 1100 pages give "458".
std::string page_num_text(std::int32_t page_count) {
    const double x = page_count >= 100 ? page_count : 100;
    const double value = 800.0 - 1.0 / ((x - 100.0) * 0.0000015 + 0.00143);
    return std::to_string(static_cast<std::int64_t>(std::trunc(value)));
}

book_cover::book_cover(close_callback close, bat::update_callback updater,
                       vqm::central* owner_central, const std::string& frame_name,
                       const std::string& definition_id, std::shared_ptr<doc::book> shown,
                       std::int32_t pages, std::int32_t option_flags,
                       jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                       std::function<void()> ready)
    : document(std::move(close), std::move(updater), owner_central, frame_name, definition_id,
               std::move(layout), std::move(owner_node)),
      controller(owner_central), book(std::move(shown)), page_count(pages), options(option_flags),
      cover_ready(std::move(ready)) {
    if (bat::data_manager* broker = controller->broker())
        connection = bat::data_manager::connection::create(broker, "book_cover");
    log_named_("vqm::frame::book_cover::book_cover", name);
    bat::bc::set_visible(true, element);
    show_status("status:loading_cover", book ? book->get_title() : std::string(), true);
    refresh(false);
    create_view();
}

book_cover::~book_cover() {
    log_named_("vqm::frame::book_cover::~book_cover", name);
    remove_cover_boxes();
    if (connection)
        std::exchange(connection, nullptr)->close();
    scene_box = nullptr;
    cover_ready = nullptr;
    book.reset();
}

view3d* book_cover::view() const {
    return find_optional_child<view3d>(view_name);
}

void book_cover::create_view() {
    // Must come before the old view is removed, since remove_cover_box reads the box ids from its
    // scene. On the first call there is no view yet, so no box is taken out.
    remove_cover_boxes();
    remove_child(view_name);
    auto made = std::make_shared<view3d>(queue, on_update, view_name, model, element);
    children[view_name] = made;
    // Turned on by build_scene once the scene is written; an early return there leaves the view
    // not ready.
    made->set_ready(false);
    if (!element->find_child(bat::bc::bcf_name("content")))
        return;
    if (const auto scene = bat::bc::find_box(element, "scene")) {
        std::get<bat::node_state::rendered_slot>(scene->tag.callbacks) = bat::uiproxy::relay_string(
            queue_reference(), [this](const std::string& text) { on_scene_ready(text); });
        const auto alpha = scene->find_child(bat::bc::bcf_name("alpha"));
        // The definition's alpha becomes the fade's goal and the box starts at 0. scene_box is set
        // just for a fade, so fade_in_step takes a null one as nothing to do.
        if ((options & option_fade_in) && alpha) {
            target_alpha = string_to_float(alpha->text());
            current_alpha = 0.f;
            scene_box = scene;
            set_node_text(alpha, float_to_string(0.f));
        }
    }
    textures_applied = true;
    apply_cover("tex_face_cover", book ? book->find_front_cover_item() : nullptr);
}

void book_cover::build_scene() {
    view3d* v = view();
    if (!v)
        return;
    const auto* registry = dynamic_cast<const cover_resources*>(controller->resources.get());
    cover_resource_paths paths;
    if (!registry) {
        log_error_line("vqm::frame::book_cover::build_scene: no cover resources", product_prefix);
        return;
    }
    if (!get_resources(doc::book::get_default_edition_name(), *registry, paths))
        return;
    grap::scene* s = v->get_scene();
    if (!s)
        return;
    s->name = "book_cover";
    s->objects["model"] = grap::scene::entry("obj", paths[0]);
    // In the order of paths from slot 1 on: for i = 1, tex_side takes paths[2]. Slot 0 is the
    // model.
    const char* const bases[] = {"tex_front", "tex_side", "tex_back", "tex_binding"};
    for (std::size_t i = 0; i < 4; ++i)
        s->textures[bases[i]] = grap::scene::texture_source{paths[i + 1], nullptr, 0, 0};
    s->params["page_num"] = grap::scene::entry(page_num_text(page_count));
    apply_cover("tex_back_cover", book ? book->find_back_cover_item() : nullptr);
    apply_cover("tex_binding_cover", nullptr);
    s->params["background"] = grap::scene::entry("100 100 100 0.0");
    v->set_ready(true);
    if (const auto content = bat::bc::find_box(element, "content"))
        std::get<bat::node_state::mouse_slot>(content->tag.callbacks) =
            bat::uiproxy::relay_mouse_event(queue_reference(),
                                            [this](const pui::mouse_event& e) { on_mouse(e); });
    refresh(false);
}

// Acts on the first report and ignores later ones through scene_ready. cover_ready is posted
// rather than called, so it runs from the queue and not inside this handler. The fade step is
// scheduled without asking for option_fade_in, as fade_in_step checks it itself.
void book_cover::on_scene_ready(const std::string&) {
    if (scene_ready)
        return;
    if (cover_ready)
        queue.post(cover_ready);
    scene_ready = true;
    hide_status_();
    if (menu_button)
        menu_button->set_visible(true);
    queue.post_delayed(
        tb::aqueue::delayed_call{fade_step_ms, [this] { fade_in_step(); }, delayed.add()});
}

void book_cover::hide_status_() {
    status_enabled = false;
    if (status) {
        status->set_visible(false);
        status.reset();
    }
    refresh(false);
}

void book_cover::fade_in_step() {
    if (!(options & option_fade_in) || !(current_alpha < target_alpha) || !scene_box)
        return;
    // With a target of 0.9 a step adds 0.01, so the fade takes about 90 steps or 450 ms. The min
    // keeps rounding from passing the target, and reaching it exactly ends the chain at the test
    // above.
    current_alpha = std::min(current_alpha + target_alpha / fade_steps, target_alpha);
    const auto alpha = scene_box->find_child(bat::bc::bcf_name("alpha"));
    if (!alpha)
        return;
    set_node_text(alpha, float_to_string(current_alpha));
    refresh(false);
    queue.post_delayed(
        tb::aqueue::delayed_call{fade_step_ms, [this] { fade_in_step(); }, delayed.add()});
}

void book_cover::on_mouse(const pui::mouse_event& event) {
    view3d* v = view();
    if (!v)
        return;
    using act = pui::mouse_event::action_code;
    // The wheel is handled apart from dragging: it returns here and leaves a drag in progress as
    // it was.
    if (event.action == act::act_wheel) {
        if (options & option_wheel_zoom) {
            hide_popup();
            v->zoom(event.wheel);
            refresh(false);
        }
        return;
    }
    // A right release goes on to the drag code below, where a release of any button ends a running
    // drag.
    if (event.action == act::act_up && event.button == 2) {
        if (options & option_move_rotate_menu) {
            if (popup_shown)
                hide_popup();
            else
                show_popup(event);
        }
    } else if (event.action == act::act_unsent_double_click ||
               event.action == act::act_double_click) {
        dragging = false;
        hide_popup();
    } else if (event.action == act::act_down && event.button == 0) {
        hide_popup();
        // The area the pointer moves in is the box's own, in the event's
        // units; a box of no size starts no drag.
        const float width = event.world.width;
        const float height = event.world.height;
        if (std::fabs(width) <= FLT_EPSILON || std::fabs(height) <= FLT_EPSILON) {
            dragging = false;
            return;
        }
        dragging = true;
        // The press is where the drag starts: the first move after it
        // already turns or moves the book.
        const view3d::point p{event.local_x, event.local_y};
        // drag_mode is looked at again on moves and on release, so it must keep its value through
        // a drag for begin and end to match.
        if (drag_mode == drag_move) {
            v->begin_move(width, height);
            v->move_to(p);
        } else {
            v->begin_rotate(width, height);
            v->rotate_to(p);
        }
        return;
    }
    if (!dragging)
        return;
    if (event.action == act::act_up) {
        dragging = false;
        if (drag_mode == drag_move)
            v->end_move();
        else
            v->end_rotate();
    } else if (event.action == act::act_move) {
        // The event's y grows upwards, as the view's trackball and pan take
        // it: the book turns and moves the way the pointer goes.
        const view3d::point p{event.local_x, event.local_y};
        if (drag_mode == drag_move)
            v->move_to(p);
        else
            v->rotate_to(p);
        refresh(false);
    }
}

// Does nothing until textures_applied has been cleared; then both covers are looked up in the book
// afresh, so changed items take effect.
void book_cover::on_document_ready() {
    if (textures_applied)
        return;
    textures_applied = true;
    apply_cover("tex_face_cover", book ? book->find_front_cover_item() : nullptr);
    apply_cover("tex_back_cover", book ? book->find_back_cover_item() : nullptr);
}

void book_cover::remove_cover_box(const std::string& texture) {
    // The page boxes live in the `content` element of the frame's own box,
    // where apply_cover put them.
    const auto content = element->find_child(bat::bc::bcf_name("content"));
    view3d* v = view();
    if (!content || !v)
        return;
    const grap::scene* s = v->get_scene();
    if (!s)
        return;
    // A source beginning with "#" is the id of a page box; a picture's path names a file and has
    // no box to remove. The texture entry itself stays in the scene.
    const auto found = s->textures.find(texture);
    if (found == s->textures.end() || found->second.source.empty() ||
        found->second.source[0] != '#')
        return;
    if (const auto page_box = bat::bc::find_box(content, found->second.source))
        remove_child_node(page_box, content);
}

void book_cover::remove_cover_boxes() {
    for (const char* texture : cover_textures)
        remove_cover_box(texture);
}

} // namespace vqm::frame
