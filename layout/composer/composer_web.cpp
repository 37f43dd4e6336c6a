// The web box creator: the page content of a "web" box from its `source`,
// its "source" dependency or the page a frame put into its node state, with
// bare HTML fragments wrapped into a whole XHTML page.
#include "layout/composer/composer.h"

#include "core/log/log.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"

#include <map>
#include <string>

namespace bat::bc {

namespace {

constexpr int url_content = 0;
constexpr int html_content = 1;

// A page whose first characters hold a document type declaration is shown
// as it is; anything else is a fragment.
constexpr std::size_t doctype_window = 200;

const char* const page_head =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
    "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"
    "<html><head>"
    "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=9\" />"
    "<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; charset=UTF-8\"/>"
    "<style>";

bool is_whole_page_(const std::string& html) {
    return html.substr(0, doctype_window).find("<!DOCT") != std::string::npos;
}

// The `path` of the element's first `dep` named `name`; null when none.
jj::xml::layout_pointer dep_path_(const jj::xml::layout_pointer& node, const std::string& name) {
    return find_element(node->find_child(bcf_name("dep")), bcf_name("path"), "name", name);
}

// What a link followed in a page without a navigate handler may open: web
// and mail addresses only. Local files are refused, because book pages live
// in the program's data folder, where a page could otherwise have any file
// it names opened.
void open_followed_link_(const std::string& url, const std::map<std::string, std::string>&) {
    if (is_web_or_mail_url(url)) {
        open_url(url);
        return;
    }
    log_error_line("bat::bc::composer::create_web_box: link not opened, " + url, "bat");
}

} // namespace

bool composer::create_web_box() {
    node_state& state = node->tag;
    const bool active = get_child_bool(bcf_name("active_mode"), node, false);
    std::string page_base =
        base_folder.empty() ? std::string() : file_url_from_path(base_folder) + "/";

    if (auto source = node->find_child(bcf_name("source"))) {
        if (const auto* base = get_attribute(source, "base"))
            page_base = base->value;
        if (get_attribute_bool(source, "url", false)) {
            if (!state.content) {
                pui::web_box::content named;
                named.kind = url_content;
                named.source = source->text();
                state.content.set(named);
            }
        } else {
            // Unknown keys keep their markers: they may name dependencies.
            const auto strings = vqm::string_table::snapshot();
            std::string html = replace_markers(*strings, source->text(), false, true);
            if (!state.html || *state.html != html)
                state.html = std::move(html);
        }
        state.state = node_state::ready;
    } else if (auto file = dep_path_(node, "source")) {
        pui::web_box::content named;
        named.kind = url_content;
        named.source = file_url_from_path(file->tag.path);
        state.content.set(named);
        state.state = node_state::ready;
    }
    if (state.state != node_state::ready)
        return false;

    pui::box_attributes attributes(pui::corner{}, pui::corner{}, 1.f);
    if (!read_box_attributes(attributes, true))
        return false;

    std::string background;
    auto picture = dep_path_(node, "background");
    if (picture && !picture->tag.path.empty())
        background =
            " body {background-image:url('" + file_url_from_path(picture->tag.path) + "');}";

    if (state.html)
        state.html = resolve_dependencies(*state.html, node);

    pui::web_box::content page;
    if (const auto* given = state.content.get<pui::web_box::content>()) {
        page = *given;
        page.style += state.style + background;
    } else if (!state.html) {
        return false;
    } else if (is_whole_page_(*state.html)) {
        page.kind = html_content;
        page.source = *state.html;
    } else {
        page.kind = html_content;
        page.source =
            page_head + state.style + background + "</style></head>" + *state.html + "</html>";
    }

    auto box = pui::make_box<pui::web_box>(attributes, page, active);
    if (const auto* request = state.pagination.get<pui::pagination_info::pagination>())
        box->pagination = std::make_shared<pui::pagination_info::pagination>(*request);
    if (const auto* cut = state.page_cut.get<pui::page_cut_info::page_cut>())
        box->page_cut = std::make_shared<pui::page_cut_info::page_cut>(*cut);
    box->mouse_mode = state.mouse_mode;
    color_key key = read_color_key(node);
    box->key_color = std::move(key.color);
    box->key_alpha = key.alpha;
    if (get_child_text(bcf_name("mouse"), node, "") == "disable")
        box->mouse_mode = 4;
    if (box->page.kind == html_content && box->page.base.empty())
        box->page.base = page_base;
    box->zoom = state.zoom;
    box->selection_flag = state.clear_selection;
    box->listener = state.listener;
    auto& navigate = std::get<node_state::navigate_slot>(box->attributes.callbacks);
    if (!std::get<node_state::navigate_slot>(state.callbacks))
        navigate = open_followed_link_;
    created_box = box;
    return true;
}

} // namespace bat::bc
