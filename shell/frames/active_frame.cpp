/*
 * Binds a frame to one element of the layout and undoes the binding when the frame dies. The
 * element is either a copy of a definition placed under an owner node, or one already in the
 * layout; `owns_copy` tells the destructor whether to unlink it or only hide it. The close button,
 * title and fader work on that element, so they are made after it is set and let go before it is
 * released. `refresh` and `remove_child` send redraw requests through `on_update`.
 */
#include "shell/frames/active_frame.h"

#include "core/log/log.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "shell/frames/child_element.h"
#include "shell/frames/fader.h"

#include <stdexcept>
#include <utility>

namespace vqm::frame {

namespace {

const char* const constructor_name = "vqm::frame::active::active";

void log_(bool error, const std::string& text) {
    log_line line(product_prefix);
    line << constructor_name << text;
    if (error)
        line.flush_error();
    else
        line.flush_info();
}

// Never returning is what lets callers use the pointer they have just tested without another
// check.
[[noreturn]] void id_not_found_(const std::string& detail) {
    log_(true, detail);
    throw std::runtime_error("frame id not found");
}

// The name of a frame bound to `node`: its "id".
std::string bound_name_(const jj::xml::layout_pointer& node) {
    // Logged before the lookup, so a failed binding leaves this plain entry followed by an error
    // entry.
    log_(false, "");
    const auto* id = bat::bc::get_attribute(node, "id");
    if (!id)
        id_not_found_(node ? ": the frame node has no id" : ": no frame node");
    return id->value;
}

// Overwrites the first "id" in place, so its position and quote character stay; without one, a
// double-quoted attribute is appended. A node that is not a start element is left as it is.
void set_id_(jj::xml::layout_node& element, const std::string& id) {
    auto* start = std::get_if<jj::xml::event::start_element>(&element.node);
    if (!start)
        return;
    for (auto& a : start->attributes)
        if (a.name == "id") {
            a.value = id;
            return;
        }
    start->attributes.push_back(jj::xml::attribute{"id", id, "\""});
}

// Only looks: a missing `content` gives null and is not created here.
jj::xml::layout_pointer content_of_(const jj::xml::layout_pointer& node) {
    return node ? node->find_child(bat::bc::bcf_name("content")) : nullptr;
}

} // namespace

active::active(close_callback close, const std::string& definition_id, tb::aqueue& parent,
               bat::update_callback updater, const std::string& frame_name,
               jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node)
    : base(frame_name, parent), model(std::move(layout)), on_update(std::move(updater)),
      on_close(std::move(close)), definition(definition_id), owner(std::move(owner_node)),
      owns_copy(true) {
    log_(false, ": " + definition + ", " + name);
    if (!owner)
        id_not_found_(": no owner for the frame definition: " + definition + ", " + name);
    // Definitions carry a leading underscore in the layout: for the definition "menu" the box
    // searched is "_menu".
    const auto source = bat::bc::find_box(model, "_" + definition);
    if (!source) {
        log_(true, ": the frame definition not found: " + definition + ", " + name);
        throw std::runtime_error("frame defintion not found");
    }
    // The copy keeps the definition untouched for further frames. It is renamed before it is
    // linked in, so the layout never holds a second box with the definition's id.
    element = std::make_shared<jj::xml::layout_node>(*source);
    set_id_(*element, name);
    append_child_node(element, child_element(owner, "content"));
    bind_close_button();
}

active::active(active_for_box_t, close_callback close, tb::aqueue& parent,
               bat::update_callback updater, const std::string& frame_name,
               jj::xml::layout_pointer layout)
    : base(frame_name, parent), model(std::move(layout)), on_update(std::move(updater)),
      on_close(std::move(close)) {
    log_(false, ": " + name);
    element = bat::bc::find_box(model, name);
    if (!element)
        id_not_found_(": the frame id: " + name + ", " + name);
    bind_element_();
}

// The base is initialised before the members, so `bound_name_` reads the node while it is still
// intact; the move into `element` comes later. A null node or one without an id throws there,
// before anything in the layout has changed.
active::active(active_for_node_t, close_callback close, tb::aqueue& parent,
               bat::update_callback updater, jj::xml::layout_pointer layout,
               jj::xml::layout_pointer node)
    : base(bound_name_(node), parent), model(std::move(layout)), on_update(std::move(updater)),
      on_close(std::move(close)), element(std::move(node)) {
    bind_element_();
}

// Showing alone is not enough: `suppressed` also has to be cleared, because the destructor of an
// earlier frame on the same element sets both.
void active::bind_element_() {
    bind_close_button();
    bat::bc::set_visible(true, element);
    element->tag.suppressed = false;
}

active::~active() {
    log_line line(product_prefix);
    line << "vqm::frame::active::~active"
         << ": " << name;
    line.flush_info();
    // These controls are bound to the element, so they go before its callbacks are cleared and it
    // leaves the layout. Left to the member destructors, they would outlive the unlinking below.
    fader.reset();
    close_button.reset();
    title.reset();
    if (!element)
        return;
    clear_node_callbacks(element->tag);
    if (owns_copy && owner) {
        remove_child_node(element, content_of_(owner));
    } else {
        // The reverse of `bind_element_`: the element stays in the layout, where a later frame can
        // find it by id and show it again.
        element->tag.suppressed = true;
        bat::bc::set_visible(false, element);
    }
}

// The child's owner node is fetched before the base removes the child, as it cannot be asked
// afterwards; the shared pointer keeps the node alive for the redraw. A bound child has no owner,
// so this frame's own element is redrawn.
void active::remove_child(const std::string& child_name) {
    jj::xml::layout_pointer where;
    auto it = children.find(child_name);
    if (it != children.end())
        if (const auto* child_frame = it->second.as_active(); child_frame && *child_frame)
            where = (*child_frame)->owner;
    base::remove_child(child_name);
    if (where)
        on_update(bat::update_info{where});
    else
        refresh(false);
}

void active::exclude(bool value) {
    if (!element)
        return;
    element->tag.suppressed = value;
    if (close_button)
        close_button->reset();
}

void active::refresh(bool whole) {
    if (!on_update)
        return;
    // A null node in the request stands for the whole layout.
    on_update(bat::update_info{whole ? nullptr : element});
}

void active::set_title(const std::string& text, pui::navigate_callback navigate, bool markup) {
    // The old title goes first, even when the boxes for a new one turn out to be missing.
    title.reset();
    const auto frame_title = bat::bc::find_box(element, "frame_title");
    const auto page = bat::bc::find_box(frame_title, "html");
    if (!page)
        return;
    bat::bc::set_visible(true, frame_title);
    title = std::make_unique<bat::bc::html>(queue, on_update, std::move(navigate), nullptr, nullptr,
                                            nullptr, page);
    title->set_on_selection(
        [this, page](const pui::selection& selection) { on_selection(page, selection); });
    // The flag asks for escaping, hence the negation: with `markup` false, a text such as "a < b"
    // is inserted as plain text.
    title->set_html("", "", {{"title", text}}, !markup);
    refresh(false);
}

void active::bind_close_button() {
    const auto box = bat::bc::find_box(element, "close_button");
    if (!box)
        return;
    auto button = std::make_unique<bat::bc::button>(queue, on_update, on_close, false, box);
    close_button = std::move(button);
}

void active::fade(int duration_ms, int step_ms, float from, std::function<void()> done,
                  float default_end) {
    // The new fader is complete before the assignment destroys the running one.
    auto next = std::make_unique<frame::fader>(*this, std::move(done), duration_ms, step_ms, from,
                                               default_end);
    fader = std::move(next);
}

} // namespace vqm::frame
