#include "reading/menus/page_settings.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/text_markers.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "shell/controller/central.h"
#include "windowing/uiproxy/uiproxy.h"

#include <charconv>
#include <tuple>
#include <utility>

namespace vqm::frame {

namespace {

using style = doc::book::page_style;

const char* const definition_id = "popup_page_settings";

// The decimal integer that is the whole text; `fallback` for any other text.
std::int32_t whole_number_(const std::string& text, std::int32_t fallback) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && !text.empty() ? value : fallback;
}

const std::string* field_(const page_settings::fields& f, const char* name) {
    const auto it = f.find(name);
    return it == f.end() ? nullptr : &it->second;
}

} // namespace

page_settings::page_settings(bat::update_callback updater, const std::string& frame_name,
                             const params& p, jj::xml::layout_pointer layout,
                             jj::xml::layout_pointer anchor, close_callback close)
    : popup(p.controller, p.controller->central_queue(), frame_name, definition_id,
            std::move(layout), std::move(anchor), std::move(updater), close, close),
      settings(p) {
    const auto html = bat::bc::find_box(element, "html");
    if (!html)
        return;
    std::get<bat::node_state::navigate_slot>(html->tag.callbacks) = bat::uiproxy::relay_navigate(
        queue_reference(),
        [this](const std::string& url, const fields& f) { on_navigate(url, f); });
    const auto source = html->find_child(bat::bc::bcf_name("source"));
    if (!source)
        return;
    page_template = source->text();
    show_settings_();
}

void page_settings::show_settings_() {
    const auto html = bat::bc::find_box(element, "html");
    const auto source = html ? html->find_child(bat::bc::bcf_name("source")) : nullptr;
    if (!source)
        return;
    set_node_text(source, replace_markers(marker_map(settings), page_template, false, true));
    refresh(false);
}

page_settings::~page_settings() {
    if (const auto html = bat::bc::find_box(element, "html"))
        std::get<bat::node_state::navigate_slot>(html->tag.callbacks) = nullptr;
    settings = params{};
}

std::map<std::string, std::string> page_settings::marker_map(const params& p) {
    const auto checked = [](bool on) { return std::string(on ? "checked" : ""); };
    std::map<std::string, std::string> m;
    m["single_checked"] = checked(p.single_page);
    m["double_checked"] = checked(!p.single_page);
    m["book_checked"] = checked(p.style == style::book);
    m["album_checked"] = checked(p.style == style::album);
    m["magazine_checked"] = checked(p.style == style::magazine);
    // The page does not offer the book landscape style: no style is checked
    // for it.
    m["landscape_checked"] = checked(p.style == style::album_landscape);
    // The sizes the page may offer and the string table has no text for:
    // empty, so that only the current one reads "checked".
    for (std::int32_t size = min_size; size <= max_size; size += 10)
        m[std::to_string(size) + "checked"] = "";
    m[std::to_string(p.page_size) + "checked"] = "checked";
    return m;
}

void page_settings::on_navigate(const std::string& url, const fields& posted) {
    // A choice comes as a posted field (a form of a live page) or in the
    // query of the link followed (a page shown as a picture); a posted
    // field wins.
    fields f = posted;
    for (auto& [name, value] : parse_url_query(url))
        f.emplace(name, value);
    {
        log_line line(product_prefix);
        line << "vqm::frame::page_settings::on_navigate";
        line.flush_info();
    }
    const auto settings_before =
        std::make_tuple(settings.single_page, settings.style, settings.page_size);
    if (const std::string* layout = field_(f, "layout")) {
        bool single = settings.single_page;
        if (*layout == "single_page")
            single = true;
        else if (*layout == "double_page")
            single = false;
        if (single != settings.single_page) {
            settings.single_page = single;
            if (settings.on_layout)
                queue.post([call = settings.on_layout, single] { call(single); });
        }
    }
    if (const std::string* name = field_(f, "style")) {
        static const std::map<std::string, style> styles = {{"book", style::book},
                                                            {"magazine", style::magazine},
                                                            {"album", style::album},
                                                            {"landscape", style::album_landscape}};
        const auto it = styles.find(*name);
        if (it != styles.end() && it->second != settings.style) {
            settings.style = it->second;
            if (settings.on_style)
                queue.post([call = settings.on_style, s = it->second] { call(s); });
        }
    }
    if (const std::string* text = field_(f, "size"); text && settings.on_size) {
        const std::int32_t size = whole_number_(*text, 100);
        if (size < min_size || size > max_size) {
            // Stored as every book's default, a size out of this range would
            // leave the pages of every book unusable.
            log_line line(product_prefix);
            line << "vqm::frame::page_settings::on_navigate: size out of range: " << *text;
            line.flush_error();
        } else if (size != settings.page_size) {
            settings.page_size = size;
            queue.post([call = settings.on_size, size] { call(size); });
        }
    }
    // The choices are links, which keep no state of their own: the page is
    // filled again to mark what was chosen.
    if (settings_before !=
        std::make_tuple(settings.single_page, settings.style, settings.page_size))
        show_settings_();
    if (field_(f, "done") && on_close)
        queue.post([close = on_close] { close(); });
}

} // namespace vqm::frame
