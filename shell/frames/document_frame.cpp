#include "shell/frames/document_frame.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "shell/frames/box_corner.h"
#include "shell/frames/child_element.h"
#include "shell/frames/message_popup.h"
#include "windowing/uiproxy/uiproxy.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace vqm::frame {

namespace {

const char* const error_box = "text_error";
const char* const status_box = "text_status";

// The error line fades in 150 steps over five seconds, the first after 33 ms.
constexpr int fade_steps = 150;
constexpr int fade_ms = 5000;
constexpr int first_fade_step_ms = 33;

bool is_zero_(float v) {
    return std::fabs(v) <= FLT_EPSILON;
}

// The UI text of a key: the table's text with the argument, or the key. The
// argument is a file name, a title or a server's text, never markup nor
// markers: it goes in as text. The table's own text may hold markup and
// stays as it is.
std::string ui_text_(const std::string& key, const std::string& argument) {
    return string_table::lookup_or_key(key, marker_safe_text(argument, false));
}

std::string line_body_(const char* span_class, const std::string& key, const std::string& argument,
                       const std::string& look = std::string()) {
    return "<body class=\"default_body" + (look.empty() ? std::string() : " " + look) +
           "\"><div style=\"text-align:center; width:100%\"><span class=\"" + span_class + "\">" +
           ui_text_(key, argument) + "</span></div></body>";
}

jj::xml::layout_pointer alpha_of_(const jj::xml::layout_pointer& box) {
    return box ? box->find_child(bat::bc::bcf_name("alpha")) : nullptr;
}

} // namespace

document::document(close_callback close, bat::update_callback updater, main_window* controller,
                   const std::string& frame_name, const std::string& definition_id,
                   jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node)
    : active(std::move(close), definition_id, controller->central_queue(), std::move(updater),
             frame_name, std::move(layout), std::move(owner_node)),
      central(controller) {
    if (const auto box = bat::bc::find_box(element, "menu_button")) {
        menu_button = std::make_unique<bat::bc::button>(
            queue, on_update, [this] { on_menu(); }, false, box);
    } else {
        log_line line(product_prefix);
        line << "vqm::frame::document::document"
             << ": menu button not found, " << name;
        line.flush_info();
    }
}

document::~document() {
    menu_button.reset();
    status.reset();
}

void document::on_document_ready() {
    std::vector<std::shared_ptr<document>> documents;
    for (const auto& entry : children)
        if (const auto* held = std::get_if<base::child::document>(&entry.second.held);
            held && *held)
            documents.push_back(*held);
    for (const auto& child : documents)
        child->on_document_ready();
}

void document::on_menu() {}

std::string document::status_body(const std::string& key, const std::string& argument) {
    return line_body_("status", key, argument);
}

std::string document::error_body(const std::string& key, const std::string& argument,
                                 const std::string& look) {
    return line_body_("error", key, argument, look);
}

void document::show_error(const std::string& key, const std::string& argument) {
    show_text_box(error_box, key, argument, false,
                  [this](const std::string& k, const std::string& a) {
                      return error_body(k, a, error_look);
                  });
}

void document::show_error_fading(const std::string& key, const std::string& argument) {
    show_text_box(error_box, key, argument, true,
                  [this](const std::string& k, const std::string& a) {
                      return error_body(k, a, error_look);
                  });
}

void document::hide_error() {
    const auto box = bat::bc::find_box(element, error_box);
    if (!box)
        return;
    stop_fade_(error_box, box);
    bat::bc::set_visible(false, box);
    refresh(false);
}

void document::stop_fade_(const std::string& box_id, const jj::xml::layout_pointer& box) {
    // A fade left running would go on stepping the box's alpha and hide the
    // text shown now. Its steps are dropped, and the alpha it left is put
    // back to where every fade starts.
    const auto fade = fades_.find(box_id);
    if (fade == fades_.end())
        return;
    queue.cancel_delayed(fade->second);
    fades_.erase(fade);
    if (const auto alpha = alpha_of_(box))
        set_node_text(alpha, float_to_string(1.f));
}

void document::show_text_box(const std::string& box_id, const std::string& key,
                             const std::string& argument, bool fade, const body_builder& builder) {
    const auto box = bat::bc::find_box(element, box_id);
    const auto html = bat::bc::find_box(box, "html");
    if (!html)
        return;
    stop_fade_(box_id, box);
    box->tag.suppressed = false;
    bat::bc::set_visible(true, box);
    html->tag.html = builder(key, argument);
    html->tag.state = bat::node_state::ready;
    std::get<bat::node_state::extent_slot>(html->tag.callbacks) = bat::uiproxy::relay_extent_info(
        queue_reference(),
        [this, box_id](const pui::extent_info& e) { on_text_box_extent(box_id, e); });
    if (fade) {
        set_node_text(child_element(box, "alpha"), float_to_string(1.f));
        refresh(false);
        const tb::owner_token token = tb::owner_token::next();
        fades_[box_id] = token;
        queue.post_delayed(tb::aqueue::delayed_call{
            first_fade_step_ms,
            [this, box_id, token] { fade_text_box(box_id, fade_steps, fade_ms, token); }, token});
    }
    refresh(false);
}

void document::fade_text_box(const std::string& box_id, int steps, int duration_ms,
                             tb::owner_token token) {
    // Only the box's current fade steps it; an earlier one is over.
    const auto current = fades_.find(box_id);
    if (current == fades_.end() || current->second != token)
        return;
    const auto box = bat::bc::find_box(element, box_id);
    if (!box || !bat::bc::is_visible(box))
        return;
    const auto alpha = alpha_of_(box);
    if (!alpha)
        return;
    const float value = string_to_float(alpha->text()) - 1.f / static_cast<float>(steps);
    if (value <= 0) {
        box->tag.suppressed = true;
        bat::bc::set_visible(false, box);
        refresh(false);
        return;
    }
    set_node_text(alpha, float_to_string(value));
    refresh(false);
    queue.post_delayed(tb::aqueue::delayed_call{duration_ms / steps,
                                                [this, box_id, steps, duration_ms, token] {
                                                    fade_text_box(box_id, steps, duration_ms,
                                                                  token);
                                                },
                                                token});
}

void document::on_text_box_extent(const std::string& box_id, const pui::extent_info& extent) {
    if (const auto box = bat::bc::find_box(element, box_id))
        fit_text_box(box, extent.content_height);
}

void document::fit_text_box(const jj::xml::layout_pointer& box, int height) {
    const auto y = bat::bc::find_corner_coord("top-right", "y", box);
    if (!y)
        return;
    const int wanted = height + 10;
    if (std::atoi(y->text().c_str()) == wanted)
        return;
    set_coord_text(y, std::to_string(wanted));
    refresh(false);
}

void document::show_status(const std::string& key, const std::string& argument, bool progress) {
    const auto box = bat::bc::find_box(element, status_box);
    if (!box)
        return;
    status_enabled = true;
    if (!status)
        status = std::make_unique<bat::bc::status>(queue, on_update, progress, box);
    if (!status->page)
        return;
    status->show_progress = progress;
    status->progress();
    status->page->set_html(status_body(key, argument), "", {}, true);
    status->set_visible(true);
}

void document::show_file_status(const std::string& key, const std::string& path) {
    if (!status_enabled)
        return;
    status.reset();
    show_status(key, std::filesystem::path(path).filename().string(), true);
}

void document::message_box(const std::string& text, std::int32_t flags, bool fade_out,
                           pui::world_point position, std::function<void(bool)> result) {
    remove_child(message_box_name);
    message::params record;
    record.on_result = [this, result = std::move(result)](const std::string& command) {
        on_message_result(message_box_name, result, command);
    };
    record.text = text;
    record.flags = flags;
    const auto root = central->root_node();
    std::shared_ptr<message> box;
    if (is_zero_(position.x + 1.f))
        box = std::make_shared<message>(central, queue, on_update, model,
                                        message_owner ? message_owner : root, record);
    else
        box = std::make_shared<message>(central, queue, on_update, model, root, record,
                                        central->map_from_relative(position));
    children[message_box_name] = box;
    if (fade_out)
        box->show_text();
    on_update(bat::update_info{root});
}

void document::message_box_simple(const std::string& text, pui::world_point position) {
    message_box(text, message::message_kind, true, position, nullptr);
}

void document::on_message_result(const std::string& child_name,
                                 const std::function<void(bool)>& result,
                                 const std::string& command) {
    const base* child = find_child(child_name);
    if (!child)
        return;
    const auto* box = dynamic_cast<const message*>(child);
    if (!box || !(box->flags & message::keep_open_flag)) {
        remove_child(child_name);
        on_update(bat::update_info{central->root_node()});
    }
    if (result)
        queue.post([result, ok = command == "ok"] { result(ok); });
}

pui::world_point document::relative_position(const bat::node_state& element_state,
                                             pui::world_point point) {
    const auto root = central->root_node();
    const pui::world_point mapped =
        central->map_to_window(element_state.id, root ? root->tag.id : std::string(), point);
    const pui::world_params client = central->get_client_params();
    if (!is_zero_(client.width) && !is_zero_(client.height))
        return {mapped.x / client.width, mapped.y / client.height};
    return point;
}

} // namespace vqm::frame
