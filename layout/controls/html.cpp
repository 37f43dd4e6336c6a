/*
 * Gives one layout element its page by writing into that element's node state, and binds the box's
 * events to this control's queue. The constructor fills the callback slots with relays; extent and
 * loaded events pass through handlers here, the other relays call the owner's callbacks directly.
 * A page given as text and one given as a record replace each other: setting either clears the
 * other. Both setters mark the state ready and finish in set_visible, which asks for the update.
 */
#include "layout/controls/html.h"

#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "windowing/uiproxy/uiproxy.h"

#include <atomic>

namespace bat::bc {

namespace {

using slot = node_state::slot;

} // namespace

html::html(tb::aqueue& owner, update_callback updater, pui::navigate_callback navigate,
           pui::extent_callback extent, pui::pagination_callback pagination,
           pui::error_text_callback error, jj::xml::layout_pointer element)
    : control(owner, std::move(updater), std::move(element)), on_navigate(std::move(navigate)),
      on_extent_report(std::move(extent)), on_pagination(std::move(pagination)),
      on_error(std::move(error)) {
    // Without an element the callbacks are still kept in the members, but nothing is bound and
    // has_source stays false.
    if (!node)
        return;
    // Copied before any filling, because set_html overwrites the source text with the filled page.
    if (auto source = node->find_child(bcf_name("source"))) {
        source_template = source->text();
        has_source = true;
    }
    const auto self = queue->get_reference();
    static std::atomic<std::uint64_t> listeners{0};
    // The counter is shared by all html controls and atomic, so controls made on different threads
    // still get different numbers; the first one gets 1.
    node->tag.listener = ++listeners;
    auto& slots = node->tag.callbacks;
    // An empty navigate slot lets the box open followed links itself.
    std::get<slot::navigate_slot>(slots) =
        on_navigate ? uiproxy::relay_navigate(self, on_navigate) : nullptr;
    // Relayed even when the owner gave no extent callback, since on_extent also keeps last_extent
    // and lowers clear_selection.
    std::get<slot::extent_slot>(slots) =
        uiproxy::relay_extent_info(self, [this](const pui::extent_info& e) { on_extent(e); });
    std::get<slot::pagination_slot>(slots) =
        on_pagination ? uiproxy::relay_pagination_count(self, on_pagination) : nullptr;
    std::get<slot::error_text_slot>(slots) =
        on_error ? uiproxy::relay_string(self, on_error) : nullptr;
    std::get<slot::loaded_slot>(slots) = uiproxy::relay_call(self, [this] { loaded(); });
}

html::~html() {
    bc::set_visible(false, node);
    if (node) {
        // Puts the unfilled template back, so that a later control on the same element copies the
        // template and not a filled page. Without has_source, a source found only now would be
        // overwritten with an empty text.
        if (auto source = node->find_child(bcf_name("source")); source && has_source)
            vqm::frame::set_node_text(source, source_template);
        // The loaded slot keeps its relay: bound to this control's queue,
        // which dies with the control, it drops what comes later.
        vqm::frame::clear_node_callbacks(node->tag);
    }
    source_template.clear();
    on_navigate = nullptr;
    on_extent_report = nullptr;
    on_pagination = nullptr;
    on_error = nullptr;
}

void html::set_html(const std::string& text, const std::string& style, const parameters& params,
                    bool escape) {
    if (!node)
        return;
    node_state& state = node->tag;
    // Escaped values are the page's text: markup and markers of the string
    // table's pass in them show as written.
    const auto fill = [&params, escape](const std::string& page) {
        return escape ? replace_markers_as_text(params, page)
                      : ::replace_markers(params, page, false, false);
    };
    if (!text.empty()) {
        state.style = style;
        state.content.reset();
        // Parameters go in before the string table. The second pass drops keys it does not know,
        // so run first it would remove the parameter markers before they were filled.
        const std::string filled = params.empty() ? text : fill(text);
        state.html = vqm::string_table::replace_markers(filled);
        // The page request and the cut belonged to the earlier page.
        state.pagination.reset();
        state.page_cut.reset();
        state.state = node_state::ready;
    } else if (auto source = node->find_child(bcf_name("source"))) {
        // Always from the first template: earlier parameters are gone.
        if (!params.empty())
            vqm::frame::set_node_text(source, fill(source_template));
        state.style = style;
        state.state = node_state::ready;
    }
    // Also reached with neither a text nor a source: the element is then shown with the state it
    // had.
    set_visible(true);
}

void html::set_content(const std::string& style, const pui::web_box::content& content,
                       const std::optional<pui::pagination_info::pagination>& position) {
    if (!node)
        return;
    node_state& state = node->tag;
    state.style = style;
    state.html.reset();
    state.content.set(content);
    set_position(position);
    // A cut kept from the earlier page would be applied to the new one. Both helpers only write
    // the state; the update comes from set_visible below.
    set_scroll(std::nullopt);
    state.state = node_state::ready;
    set_visible(true);
}

void html::set_position(const std::optional<pui::pagination_info::pagination>& position) {
    if (!node)
        return;
    if (position)
        node->tag.pagination.set(*position);
    else
        node->tag.pagination.reset();
}

void html::set_scroll(const std::optional<pui::page_cut_info::page_cut>& cut) {
    if (!node)
        return;
    if (cut)
        node->tag.page_cut.set(*cut);
    else
        node->tag.page_cut.reset();
}

void html::set_on_selection(pui::selection_callback callback) {
    if (!node)
        return;
    std::get<slot::selection_slot>(node->tag.callbacks) =
        callback ? uiproxy::relay_selection(queue->get_reference(), std::move(callback)) : nullptr;
}

void html::set_on_pagination(pui::pagination_callback callback) {
    // Stored before the element check, so the member is current even when there is no box to bind
    // it to.
    on_pagination = std::move(callback);
    if (!node)
        return;
    std::get<slot::pagination_slot>(node->tag.callbacks) =
        on_pagination ? uiproxy::relay_pagination_count(queue->get_reference(), on_pagination)
                      : nullptr;
}

void html::on_extent(const pui::extent_info& extent) {
    if (node)
        node->tag.clear_selection = false;
    // Set before the callback runs, so an owner that reads last_extent from inside it finds the
    // new extent.
    last_extent = extent;
    if (on_extent_report)
        on_extent_report(extent);
}

void html::loaded() {
    if (node)
        node->tag.clear_selection = false;
    update();
}

} // namespace bat::bc
