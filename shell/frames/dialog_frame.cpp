#include "shell/frames/dialog_frame.h"

#include "core/log/log.h"
#include "core/text/text_markers.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "windowing/uiproxy/uiproxy.h"

#include <utility>

namespace vqm::frame {

namespace {

void log_info_(const char* function, const std::string& name) {
    log_line line(product_prefix);
    line << function << ": " << name;
    line.flush_info();
}

} // namespace

dialog::dialog(bat::update_callback updater, tb::aqueue& parent, close_callback close,
               const std::string& frame_name, const std::string& definition_id,
               const fields& values, result_callback result, jj::xml::layout_pointer layout,
               jj::xml::layout_pointer owner_node)
    : active(std::move(close), definition_id, parent, std::move(updater), frame_name,
             std::move(layout), std::move(owner_node)),
      on_result(std::move(result)) {
    log_info_("vqm::frame::dialog::dialog", name);
    const auto html = bat::bc::find_box(element, "html");
    const auto source = html ? html->find_child(bat::bc::bcf_name("source")) : nullptr;
    if (!source)
        return;
    // The values are users' and books' words: they go in as text.
    set_node_text(source, replace_markers_as_text(values, source->text()));
    std::get<bat::node_state::navigate_slot>(html->tag.callbacks) = bat::uiproxy::relay_navigate(
        queue_reference(),
        [this](const std::string& url, const fields& posted) { on_navigate(url, posted); });
    refresh(false);
}

dialog::~dialog() {
    log_info_("vqm::frame::dialog::~dialog", name);
    on_result = nullptr;
}

void dialog::on_navigate(const std::string&, const fields& posted) {
    // The creator normally removes the dialog in its result callback: a
    // copy runs, and nothing of the dialog is touched after it.
    queue.post([this, copy = posted] {
        const result_callback result = on_result;
        if (result)
            result(copy);
    });
}

} // namespace vqm::frame
