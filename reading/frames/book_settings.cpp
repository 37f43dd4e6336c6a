// The reading frame's jumps (a page of the chapter, a page of the book
// through the go-to-page dialog), its font and page settings changes, the
// reading anchor they rescale from, and the exclusion of the book behind
// its overlays.
#include "reading/frames/book_frame.h"

#include "core/log/log.h"
#include "documents/locator/locator.h"
#include "reading/menus/page_settings.h"
#include "reading/pages/book_gadget.h"
#include "shell/controller/central.h"
#include "shell/frames/dialog_frame.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace vqm::frame {

namespace {

constexpr const char* goto_page_dialog_name = "goto_page_dialog";
constexpr const char* page_settings_name = "page_settings";
// The overlays that stand in the book's place, in the order they are asked.
constexpr const char* overlays[] = {"community", "book_cover", "notes", "book_forum"};

// The decimal integer at the start of `text`, after leading blanks; 0 when
// there is none. Held to the range of an int: a longer number is out of
// every book's range anyway.
std::int32_t typed_number_(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const long long n = std::strtoll(text.c_str() + at, nullptr, 10);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(n);
}

} // namespace

void book::set_anchor() {
    if (position)
        anchor = std::make_unique<position_type>(*position);
}

book::position_type book::anchored_position() const {
    if (!anchor)
        return *position;
    position_type p = *anchor;
    p.style = position->style;
    p.zoom = position->zoom;
    return p;
}

void book::goto_chapter_page(const std::string& item_id, std::int32_t page) {
    if (!document || !document->locator || !position || item_id != position->item_id)
        return;
    const doc::locator& pages = *document->locator;
    if (page == 0)
        page = 1;
    position_type p = *position;
    if (!pages.set_chapter_page(p, page)) {
        const std::int32_t last = pages.get_chapter_page_count(p);
        if (last == -1 || !pages.set_chapter_page(p, last))
            return;
    }
    align_to_spread(p);
    if (p.item_id == position->item_id && p.page == position->page)
        return;
    *position = p;
    commit_position();
    set_anchor();
}

void book::on_font_scale(std::int32_t zoom) {
    log_info_line("vqm::frame::book::on_font_scale: " + std::to_string(zoom), product_prefix);
    if (!position)
        return;
    position_type p = anchored_position();
    p.zoom = zoom;
    goto_position(p);
}

void book::on_goto_page() {
    log_info_line("vqm::frame::book::on_goto_page", product_prefix);
    if (!document || !document->locator || !position)
        return;
    std::int32_t used_volume = 0;
    const std::int32_t count =
        document->locator->get_page_count(position->style, position->volume, &used_volume);
    if (count == -1 || used_volume != position->volume) {
        // No count, or one estimated from another volume: offer to count;
        // the dialog follows the count only when the reader agrees to it.
        goto_page_after_count = false;
        if (auto* spread = find_optional_child<book_gadget>("book_page"))
            spread->ask_count_pages([this](bool yes) { goto_page_after_count = yes; });
        return;
    }
    goto_page_after_count = false;
    dialog::fields values{{"page_min", "1"}, {"page_max", std::to_string(count)}};
    // The form is a live page, which gets a window of its own only outside
    // the book's drawn group: the dialog goes beside the book in its owner.
    children[goto_page_dialog_name] = std::make_shared<dialog>(
        on_update, queue, [this] { remove_child(goto_page_dialog_name); }, goto_page_dialog_name,
        goto_page_dialog_name, values,
        [this](const dialog::fields& answer) {
            on_goto_page_dialog(goto_page_dialog_name, answer);
        },
        model, owner ? owner : element);
    refresh(false);
}

void book::on_goto_page_dialog(const std::string& dialog_name,
                               const std::map<std::string, std::string>& fields) {
    log_info_line("vqm::frame::book::on_goto_page_dialog", product_prefix);
    if (fields.count("cancel") || !document || !document->locator || !position) {
        remove_child(dialog_name);
        return;
    }
    const std::int32_t count = document->locator->get_page_count(position->style, position->volume);
    const auto typed = fields.find("page");
    if (count == 0 || count == -1 || typed == fields.end()) {
        remove_child(dialog_name);
        return;
    }
    const std::int32_t n = typed_number_(typed->second);
    // An entry that is no page of the book leaves the dialog for the user
    // to correct.
    if (n < 1 || n > count)
        return;
    position_type p = *position;
    if (!document->locator->set_page_number(n, p)) {
        log_error_line("vqm::frame::book::on_goto_page_dialog", product_prefix);
        return;
    }
    // The page is reached: the dialog has done its work, whether the entry
    // came with the Go button or with Enter.
    remove_child(dialog_name);
    goto_position(p);
}

void book::on_book_search() {
    log_info_line("vqm::frame::book::on_book_search", product_prefix);
    message_box_simple("not implemented, work in progress...", pui::world_point{-1.f, -1.f});
}

void book::on_goto_chapter() {
    log_info_line("vqm::frame::book::on_goto_chapter", product_prefix);
    message_box_simple("not implemented, work in progress...", pui::world_point{-1.f, -1.f});
}

void book::on_pick_size_style() {
    log_info_line("vqm::frame::book::on_pick_size_style", product_prefix);
    remove_child(page_settings_name);
    if (!document)
        return;
    page_settings::params p;
    p.controller = controller;
    p.single_page = single_page;
    p.style = position ? static_cast<doc::book::page_style>(position->style)
                       : doc::book::page_style::book;
    p.page_size = page_size;
    p.on_layout = [this](bool single) { on_change_page_layout(single); };
    p.on_style = [this](doc::book::page_style style) { on_change_page_style(style); };
    p.on_size = [this](std::int32_t size) { on_change_size(size); };
    children[page_settings_name] =
        std::make_shared<page_settings>(on_update, page_settings_name, p, model, element,
                                        [this] { close_overlay(page_settings_name); });
}

void book::write_setting(const std::string& key, const std::string& value) {
    user_store* data = controller->store();
    if (!data)
        return;
    try {
        for (const std::string& id : {document->docid, std::string(defaults_id)})
            if (!data->write_book_history(id, {{key, value}}))
                log_error_line("vqm::frame::book::write_setting: " + key + " not written for " + id,
                               product_prefix);
    } catch (const std::exception& e) {
        log_error_line("vqm::frame::book::write_setting: " + std::string(e.what()), product_prefix);
    }
}

void book::on_change_page_style(doc::book::page_style style) {
    log_info_line("vqm::frame::book::on_change_page_style: style=" +
                      std::to_string(static_cast<int>(style)),
                  product_prefix);
    if (!document)
        return;
    write_setting("page_style", doc::book::page_style_to_string(style));
    process_package();
}

void book::on_change_size(std::int32_t size) {
    log_info_line("vqm::frame::book::on_change_size: size=" + std::to_string(size), product_prefix);
    if (!document)
        return;
    write_setting("page_size", std::to_string(size));
    process_package();
}

void book::on_change_page_layout(bool single) {
    log_info_line(std::string("vqm::frame::book::on_change_page_layout: layout=") +
                      (single ? "1" : "0"),
                  product_prefix);
    if (!document)
        return;
    write_setting("single_page", single ? "1" : "0");
    process_package();
}

void book::close_overlay(const std::string& child_name) {
    remove_child(child_name);
    if (element)
        element->tag.suppressed = false;
    refresh(false);
}

void book::exclude(bool excluded) {
    bool overlay_open = false;
    for (const char* overlay : overlays)
        if (children.count(overlay)) {
            overlay_open = true;
            exclude_frame(children, overlay, excluded);
            break;
        }
    // While an overlay stands in the book's place, the book stays out.
    if (excluded || !overlay_open)
        active::exclude(excluded);
}

bool book::exclude_frame(const std::map<std::string, child>& frames, const std::string& child_name,
                         bool excluded) {
    try {
        const auto it = frames.find(child_name);
        if (it == frames.end())
            return false;
        if (const auto* held = it->second.as_active(); held && *held) {
            (*held)->exclude(excluded);
            return true;
        }
        if (const auto* held = std::get_if<child::document>(&it->second.held); held && *held) {
            (*held)->exclude(excluded);
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        log_error_line(std::string("exclude_frame: ") + e.what(), product_prefix);
        return false;
    }
}

} // namespace vqm::frame
