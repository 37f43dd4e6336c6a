#include "shell/frames/message_popup.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "shell/frames/box_corner.h"
#include "windowing/app/ui_call_queue.h"

#include <utility>

namespace vqm::frame {

namespace {

const char* const frame_name = "message";
const char* const definition_id = "message";

} // namespace

message::message(main_window* controller, tb::aqueue& parent, bat::update_callback updater,
                 jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                 const params& record)
    : popup(controller, parent, frame_name, definition_id, std::move(layout), std::move(owner_node),
            std::move(updater), nullptr, [this] { on_navigate("", {}); }) {
    init_(record);
    bat::bc::set_visible(false, element);
}

message::message(main_window* controller, tb::aqueue& parent, bat::update_callback updater,
                 jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                 const params& record, pui::world_point point)
    : popup(controller, parent, frame_name, definition_id, std::move(layout), std::move(owner_node),
            std::move(updater), nullptr, [this] { on_navigate("", {}); }) {
    init_(record);
    position = std::make_unique<pui::world_point>(point);
    show(owner->tag.id, point);
    bat::bc::set_visible(false, element);
}

void message::init_(const params& record) {
    on_result = record.on_result;
    text = record.text;
    markup = record.markup;
    flags = record.flags;
    waiting_for_size = true;
    log_line debug(product_prefix);
    debug << "vqm::frame::message::message";
    debug.flush_debug();
    build_body();
}

message::~message() {
    page.reset();
    position.reset();
    on_result = nullptr;
}

std::string message::kind_name(std::int32_t kind_flags) {
    if (!(kind_flags & 1))
        return "static";
    return (kind_flags & 2) ? "confirmation" : "message";
}

void message::build_body() {
    const std::string kind = kind_name(flags);
    const auto body = bat::bc::find_box(element, "body");
    const auto box = bat::bc::find_box(body, "message_box");
    if (!box)
        return;
    box->tag.selector = kind;
    const auto html_box = bat::bc::find_box(box, "html_" + kind);
    if (!html_box)
        return;
    auto next = std::make_unique<bat::bc::html>(
        queue, on_update,
        [this](const std::string& url, const std::map<std::string, std::string>& fields) {
            on_navigate(url, fields);
        },
        [this](const pui::extent_info& e) { on_extent(e); }, nullptr, nullptr, html_box);
    page = std::move(next);
    // The text is shown as text: a title or a server's reply in it must not
    // turn into markup, links or string-table markers of the box. Only a
    // creator that built the markup itself, putting in what it took from
    // elsewhere as text, has it shown as markup.
    page->set_html("", "", {{"msg", text}}, !markup);
}

void message::answer_(const std::string& command) {
    // The answer runs in a later turn of this queue; the creator normally
    // removes the box there, so a copy runs and nothing of the box is
    // touched after it.
    queue.post([this, command] {
        const result_callback answer = on_result;
        if (answer)
            answer(command);
    });
}

void message::on_navigate(const std::string& url, const std::map<std::string, std::string>&) {
    if (!on_result)
        return;
    const query_map query = parse_url_query(url);
    const auto act = query.find("act_");
    if (act != query.end()) {
        log_line line(product_prefix);
        line << "vqm::frame::message::on_navigate"
             << ": cmd=" << act->second;
        line.flush_info();
        answer_(act->second);
        return;
    }
    if (!url.empty())
        post_ui_call(false, [url] { open_url(url); });
    answer_("");
}

void message::on_extent(const pui::extent_info& extent) {
    if (!waiting_for_size)
        return;
    waiting_for_size = false;
    bat::bc::set_visible(true, element);
    const auto box = bat::bc::find_box(element, "extent");
    if (!box)
        return;
    const bc::root_layer_record root_layer =
        central ? central->root_layer() : bc::root_layer_record{};
    if (!root_layer.valid || !bat::bc::find_corner_coord("top-right", "y", box))
        return;
    set_box_corner(extent.content_height, "top-right", root_layer, box);
    if (position)
        show(owner->tag.id, *position);
    else
        refresh(false);
}

void message::show_text() {
    const auto body = bat::bc::find_box(element, "body");
    if (!body)
        return;
    // A fade running already goes first: its frame hides the body as it leaves.
    children.erase("body");
    auto fading = std::make_shared<active>(active_for_node, nullptr, queue, on_update, model, body);
    children["body"] = fading;
    fading->fade(
        36000, 90, 1.f,
        [this] {
            const result_callback answer = on_result;
            if (answer)
                answer("");
        },
        0.55f);
}

} // namespace vqm::frame
