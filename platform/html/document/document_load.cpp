// Loading a page into a document: its source made ready for the engine,
// parsed, and passed over once parsed (page_tree_passes.h); navigating to a
// URL and to an anchor of the page.
#include "platform/html/common/work_times.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/document/page_tree_passes.h"
#include "platform/html/forms/form_control.h"
#include "platform/html/layout/page_image.h"
#include "platform/html/source/page_source.h"
#include "platform/html/source/style_bounds.h"
#include "platform/html/source/user_agent_css.h"
#include "platform/html/text/bidi_lines.h"
#include "platform/html/text/line_breaks.h"

#include <string>
#include <utility>

namespace platform::html {

void document_impl::load_html(const std::string& html, const std::string& base_url) {
    const work_timer timed(work_kind::load);
    state = ready_state::loading;
    ++generation;
    has_selection = false;
    selecting = false;
    focus.reset();
    pressed.reset();
    controls.clear();
    runs.clear();
    tokens.clear();
    run_token.clear();
    text_model_dirty = true;
    scroll_x = scroll_y = 0;
    fixed_width = fixed_height = 0;
    chains.clear();
    doc.reset();

    container.reset_page();
    container.base_url = base_url;
    container.style_budget = max_page_style_bytes;
    fetches.clear();
    page_fetch_spent_ = {};
    container.begin_page(base_url);
    std::weak_ptr<document_impl> weak = weak_from_this();
    container.loader = [weak](const std::string& url, std::string& bytes) {
        auto self = weak.lock();
        return self && self->fetch(url, bytes, nullptr, nullptr, false);
    };
    container.element_factory =
        [weak](const char* tag, const litehtml::string_map& attrs,
               const std::shared_ptr<litehtml::document>& d) -> std::shared_ptr<litehtml::element> {
        auto self = weak.lock();
        if (!self)
            return nullptr;
        if (auto control = self->make_control(tag, attrs, d))
            return control;
        if (auto image = make_page_image(tag, attrs, d, &self->container))
            return image;
        return self->container.wants_directions ? make_bidi_element(tag, attrs, d) : nullptr;
    };
    container.control_size = [weak](const std::string& url, litehtml::size& sz) {
        auto self = weak.lock();
        if (!self)
            return false;
        for (auto& c : self->controls)
            if (c->source_url() == url) {
                sz = c->intrinsic_size();
                return true;
            }
        return false;
    };
    container.viewport_width = layout_css_width();
    container.viewport_height = view_css_height();

    std::string master = user_agent_css;
    master += "\n";
    master += host_css;
    context = master_context_(master);

    // A page past the bound is not laid out: it says so instead. The page's
    // text goes to the engine through the steps of page_source.h.
    page_source source;
    source.base_url = base_url;
    source.style_budget = container.style_budget;
    source.loader = container.loader;
    const std::string page = page_for_engine(html, source);
    container.namespaces = std::move(source.namespaces);
    container.style_budget = source.style_budget;
    page_bytes = page.size();
    container.register_font_faces(page, base_url);
    container.book_styles = {};
    container.book_styles.add(page);
    page_has_rtl = has_rtl_text(page);
    container.wants_directions = page_has_rtl || mentions_rtl(page);
    doc = litehtml::document::createFromUTF8(page.c_str(), &container, context.get());
    if (page.find("display") != std::string::npos)
        drop_unknown_displays_(doc->root(), container.base_url);
    for (auto& c : controls)
        c->collect_children();
    // The first control marked `autofocus` has the focus from the start, its
    // caret after its text, as a browser gives it: a form opened for typing
    // takes the keys at once.
    for (auto& c : controls)
        if (c->get_attr("autofocus") && c->kind != form_control::hidden && !c->disabled()) {
            focus = c;
            c->focused = true;
            c->caret = c->value.size();
            break;
        }
    split_at_line_breaks(doc->root());
    if (page.find("<tfoot") != std::string::npos)
        put_table_footers_last_(doc->root());
    if (fixed_layout_pages)
        fixed_page_size_(doc->root(), fixed_width, fixed_height);
    apply_styles_(true);
    chains = find_word_chains(doc->root());
    container.end_page();
    // The root's overflow belongs to the viewport: it hides the scroll bars
    // (hosts hide them so), it must not cut the document down to the
    // viewport's width, which the engine would do, so that scrolling still
    // reaches and shows what lies beyond.
    if (auto* root = dynamic_cast<litehtml::html_tag*>(doc->root().get()))
        tag_access::overflow(*root) = litehtml::overflow_visible;
    layout_dirty = true;
    layout_width = -1;
    fitted_width = -1;
    state = ready_state::complete;
    invalidate();
    if (owner && owner->on_document_complete)
        owner->on_document_complete();
}

bool document_impl::navigate(const std::string& url, const std::string* post, bool from_page) {
    if (owner) {
        // A page of the network loads off the UI thread; anything else
        // shown now replaces a page still loading.
        if (owner->load_elsewhere_(url, nullptr, post, from_page))
            return true;
        owner->cancel_network_load_();
    }
    if (url == "about:blank") {
        location = url;
        load_html("", url);
        return true;
    }
    std::string bytes;
    int status = 0;
    std::string target = url;
    auto hash = target.find('#');
    if (hash != std::string::npos)
        target.erase(hash);
    if (!fetch(target, bytes, &status, post, !from_page)) {
        if (owner && owner->on_navigate_error)
            owner->on_navigate_error(status ? status : navigate_error_not_found);
        return false;
    }
    location = url;
    load_html(bytes, target);
    if (hash != std::string::npos)
        scroll_to_anchor_(url.substr(hash + 1));
    return true;
}

void document_impl::scroll_to_anchor_(const std::string& id) {
    auto anchor = doc ? doc->root()->select_one("[id=\"" + id + "\"]") : nullptr;
    if (anchor) {
        ensure_layout();
        scroll_y = border_box(anchor).y;
        clamp_scroll();
    }
}

} // namespace platform::html
