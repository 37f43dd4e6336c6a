/*
 * Shows one bookmark as a small html page and lets the reader rename or remove it. page_params
 * turns the item and the measured box into page parameters, render hands them to the html control,
 * and links pressed in that page come back through on_navigate. The edit link opens the dialog as
 * a child; its result reaches on_edit_done, which writes the label to the item and the document
 * and renders again. For the remove link the entry only calls the callback in its record, whose
 * owner changes the document.
 */
#include "reading/bookmarks/bookmark.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"
#include "windowing/boxes/box_tree.h"

#include <utility>

namespace vqm::frame {

bookmark_editor::bookmark_editor(const fields& values, bat::update_callback updater,
                                 tb::aqueue& parent, jj::xml::layout_pointer layout,
                                 jj::xml::layout_pointer dialog_parent, result_callback result)
    : dialog(std::move(updater), parent, nullptr, bookmark::editor_name, definition_id, values,
             std::move(result), std::move(layout), std::move(dialog_parent)) {}

bookmark_editor::~bookmark_editor() = default;

bookmark::bookmark(vqm::central* ctl, bat::update_callback updater, const std::string& frame_name,
                   const init& r, jj::xml::layout_pointer layout,
                   jj::xml::layout_pointer parent_box)
    : active(nullptr, definition_id, ctl->central_queue(), std::move(updater), frame_name,
             std::move(layout), std::move(parent_box)),
      controller(ctl), record(r) {
    log_info_line("vqm::frame::bookmark::bookmark", product_prefix);
    // Comes last because render reads the controller and the record set just above.
    render();
}

bookmark::~bookmark() {
    log_info_line("vqm::frame::bookmark::~bookmark", product_prefix);
    // The control's callback captures this entry, so the control goes before the base class and
    // its members are torn down.
    html.reset();
}

// The editor is drawn in dialog_parent rather than in the entry's own box, so that area needs an
// update of its own, sent after the child is gone. With no editor open nothing is sent, which lets
// on_navigate call this without checking first.
void bookmark::remove_child(const std::string& child_name) {
    if (child_name != editor_name) {
        active::remove_child(child_name);
        return;
    }
    if (!find_child(child_name))
        return;
    active::remove_child(child_name);
    if (on_update)
        on_update(bat::update_info{record.dialog_parent});
}

std::map<std::string, std::string> bookmark::page_params() const {
    std::map<std::string, std::string> params;
    // A value the item lacks is left out of the parameters altogether, not passed as an empty
    // text.
    if (record.item)
        for (const char* key : {"label", "image", "bkg_color", "txt_color"}) {
            const auto it = record.item->values.find(key);
            if (it != record.item->values.end())
                params[key] = hicl::item::value::text(it->second);
        }
    params["extra"] = record.extra;
    params["align_delete"] = record.right_controls ? "right" : "left";
    params["align_extra"] = record.right_controls ? "left" : "right";
    params["align_label"] = record.right_controls ? "right" : "left";

    int width = default_width, height = default_height;
    const auto layer = controller->root_layer();
    // If any step of the measurement fails, for instance because the owner's element has no id
    // yet, the default size of 100 by 28 stands. The casts drop the fraction: a scaled width of
    // 99.8 is passed as 99.
    if (layer.valid && owner && !owner->tag.id.empty()) {
        if (const pui::element* e =
                pui::find_element(pui::element_of(layer.root_box), owner->tag.id)) {
            const pui::world_params p = pui::get_world_params(layer.root_box, e);
            width = static_cast<int>(layer.scale ? layer.scale(p.width) : p.width);
            height = static_cast<int>(layer.scale ? layer.scale(p.height) : p.height);
        }
    }
    params["width"] = std::to_string(width);
    params["height"] = std::to_string(height);
    return params;
}

void bookmark::render() {
    // The control is made once and kept, so later calls only replace its page. When the box is
    // missing nothing is stored, and the next call looks for it again.
    if (!html) {
        const auto box = bat::bc::find_box(element, "html");
        if (!box) {
            log_line line(product_prefix);
            line << "vqm::frame::bookmark::render: no html box";
            line.flush_error();
            return;
        }
        html = std::make_unique<bat::bc::html>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>& fields) {
                on_navigate(url, fields);
            },
            nullptr, nullptr, nullptr, box);
    }
    // The label and colours are the reader's (or synced) text: escaped.
    html->set_html("", "", page_params(), true);
}

void bookmark::on_navigate(const std::string& url, const std::map<std::string, std::string>&) {
    log_info_line("vqm::frame::bookmark::on_navigate: url=" + url, product_prefix);
    const auto query = parse_url_query(url);
    const auto act = query.find("act_");
    if (act == query.end())
        return;
    if (act->second == "edit") {
        on_edit();
    } else if (act->second == "remove") {
        remove_child(editor_name);
        // The callback can end with the gadget deleting this entry, so it is posted rather than
        // called from inside the entry's own link handler.
        if (record.remove)
            queue.post(record.remove);
    }
}

void bookmark::on_edit() {
    log_info_line("vqm::frame::bookmark::on_edit", product_prefix);
    // A second press while the dialog is open changes nothing, so text already typed is kept.
    if (find_child(editor_name))
        return;
    dialog::fields values;
    if (record.item) {
        const auto it = record.item->values.find("label");
        values["label"] =
            it != record.item->values.end() ? hicl::item::value::text(it->second) : std::string();
    } else {
        values["label"] = "";
    }
    try {
        // The right side is evaluated before the map is touched, so a constructor that throws
        // leaves no empty child that would block the next edit.
        children[editor_name] =
            std::make_shared<bookmark_editor>(values, on_update, queue, model, record.dialog_parent,
                                              [this](const dialog::fields& f) { on_edit_done(f); });
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "vqm::frame::bookmark::on_edit: " << e.what();
        line.flush_error();
    }
}

void bookmark::on_edit_done(const dialog::fields& fields) {
    log_info_line("vqm::frame::bookmark::on_edit_done", product_prefix);
    // Cancel and confirm both close the dialog, so this comes before the outcome is looked at.
    remove_child(editor_name);
    if (fields.count("cancel"))
        return;
    const auto label = fields.find("label");
    if (label == fields.end() || !record.item)
        return;
    // page_params reads the label from the item, so the item must change before render runs.
    record.item->values["label"] = hicl::item::value(label->second);
    if (record.document)
        record.document->set_bookmark_label(record.item->id, label->second);
    render();
    refresh(false);
}

} // namespace vqm::frame
