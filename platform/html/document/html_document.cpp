#include "platform/html/document/document_impl.h"

#include "platform/html/common/css_text.h"
#include "platform/html/common/page_warnings.h"
#include "platform/html/common/url_util.h"
#include "platform/html/common/work_times.h"
#include "platform/html/document/page_preparer.h"
#include "platform/html/forms/form_control.h"
#include "platform/html/layout/background_layers.h"
#include "platform/html/layout/book_styles.h"
#include "platform/html/layout/picture_fit.h"
#include "platform/html/layout/text_overflow.h"
#include "platform/html/source/alternate_sheets.h"
#include "platform/html/source/css_namespaces.h"
#include "platform/html/source/mathml_layout.h"
#include "platform/html/source/nesting_bound.h"
#include "platform/html/source/page_source.h"
#include "platform/html/source/style_bounds.h"
#include "platform/html/source/user_agent_css.h"
#include "platform/html/source/xhtml_prepass.h"
#include "platform/html/text/bidi_lines.h"
#include "platform/html/text/line_breaks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace platform::html {

// ---- access to engine internals -------------------------------------------

namespace {
struct tag_access : litehtml::html_tag {
    static const litehtml::string_map& attrs(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_attrs);
    }
    static litehtml::box::vector& boxes(litehtml::html_tag& t) { return t.*(&tag_access::m_boxes); }
    static litehtml::text_align align(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_text_align);
    }
    static litehtml::overflow& overflow(litehtml::html_tag& t) {
        return t.*(&tag_access::m_overflow);
    }
    static litehtml::style_display& display(litehtml::html_tag& t) {
        return t.*(&tag_access::m_display);
    }
};
struct box_access : litehtml::box {
    // the right edge the line may reach (its width() is only what it holds)
    static int right_limit(const litehtml::box& b) { return b.*(&box_access::m_box_right); }
};
} // namespace

namespace {

// Inline style text as an ordered list of (property, value).
std::vector<std::pair<std::string, std::string>> parse_inline_style_(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    while (i < text.size()) {
        // a ';' inside url(...) or quotes does not end a declaration
        size_t j = i;
        int paren = 0;
        char quote = 0;
        for (; j < text.size(); ++j) {
            char c = text[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                ++paren;
            } else if (c == ')') {
                --paren;
            } else if (c == ';' && paren <= 0) {
                break;
            }
        }
        std::string decl = text.substr(i, j - i);
        i = j + 1;
        auto colon = decl.find(':');
        if (colon == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        std::string name = lower_case(trim(decl.substr(0, colon)));
        if (!name.empty())
            out.emplace_back(name, trim(decl.substr(colon + 1)));
    }
    return out;
}

// Declarations back into inline style text; those of no value are left out.
std::string inline_style_text_(const std::vector<std::pair<std::string, std::string>>& decls) {
    std::string text;
    for (auto& [k, v] : decls) {
        if (v.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += k + ": " + v + ";";
    }
    return text;
}

// Restyles `top`'s subtree from the style sheets, then puts back the
// inline styles, so that a property taken out of an inline style falls
// back to what the sheets say.
void restyle_subtree_(const litehtml::element::ptr& top, const std::string& base_url) {
    top->refresh_styles();
    std::function<void(const litehtml::element::ptr&)> inline_styles =
        [&](const litehtml::element::ptr& el) {
            if (is_text_element(*el))
                return;
            if (const char* style = el->get_attr("style"))
                el->add_style(style, base_url);
            for (size_t i = 0; i < el->get_children_count(); ++i)
                inline_styles(el->get_child(static_cast<int>(i)));
        };
    inline_styles(top);
    top->parse_styles(true);
}

// Whether `value` is a display of CSS (with "!important" or not).
bool is_css_display_(std::string value) {
    value = lower_case(value);
    const auto important = value.find('!');
    if (important != std::string::npos)
        value.erase(important);
    // Every display keyword of CSS, each between spaces.
    static const std::string keywords =
        " none block inline inline-block inline-table list-item run-in table table-caption"
        " table-cell table-column table-column-group table-footer-group table-header-group"
        " table-row table-row-group flex inline-flex grid inline-grid contents flow flow-root"
        " ruby ruby-base ruby-text ruby-base-container ruby-text-container inherit initial unset"
        " revert ";
    std::istringstream words(value);
    std::string word;
    int count = 0;
    while (words >> word) {
        if (keywords.find(' ' + word + ' ') == std::string::npos)
            return false;
        ++count;
    }
    return count > 0;
}

// Drops each inline "display" whose value is no display of CSS (a page's
// "display:visible"), as browsers drop an invalid declaration: the engine
// would make the element inline, so that a paragraph ran on into the next.
// The elements are styled again only when one had such a value; a restyle
// leaves the engine's display as it was, so theirs is set from the sheets.
void drop_unknown_displays_(const litehtml::element::ptr& root, const std::string& base_url) {
    std::vector<litehtml::html_tag*> changed;
    std::function<void(const litehtml::element::ptr&)> visit =
        [&](const litehtml::element::ptr& el) {
            if (is_text_element(*el))
                return;
            auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
            if (const char* style = el->get_attr("style"); tag && style) {
                auto decls = parse_inline_style_(style);
                const auto before = decls.size();
                decls.erase(std::remove_if(decls.begin(), decls.end(),
                                           [](const auto& d) {
                                               return d.first == "display" &&
                                                      !is_css_display_(d.second);
                                           }),
                            decls.end());
                if (decls.size() != before) {
                    el->set_attr("style", inline_style_text_(decls).c_str());
                    changed.push_back(tag);
                }
            }
            for (size_t i = 0; i < el->get_children_count(); ++i)
                visit(el->get_child(static_cast<int>(i)));
        };
    visit(root);
    if (changed.empty())
        return;
    restyle_subtree_(root, base_url);
    for (auto* tag : changed)
        tag_access::display(*tag) = static_cast<litehtml::style_display>(
            litehtml::value_index(tag->get_style_property("display", false, "inline"),
                                  style_display_strings, litehtml::display_inline));
}

} // namespace

// ---- loading ----------------------------------------------------------------

namespace {

// The engine's context for a master style sheet (ours and the host's),
// parsed once and shared by every document that loads with the same sheet
// while one of them lives. A context is only read once it is made. The list
// is never destroyed: the workers that prepare pages ahead load documents
// until the process has ended them, after the statics made later than they
// were started are gone.
std::shared_ptr<litehtml::context> master_context_(const std::string& master) {
    static auto* lock = new std::mutex;
    static auto* made = new std::map<std::string, std::weak_ptr<litehtml::context>>;
    auto& contexts = *made;
    std::lock_guard<std::mutex> hold(*lock);
    std::shared_ptr<litehtml::context> context = contexts[master].lock();
    if (!context) {
        for (auto it = contexts.begin(); it != contexts.end();)
            it = it->second.expired() ? contexts.erase(it) : std::next(it);
        context = std::make_shared<litehtml::context>();
        context->load_master_stylesheet(master.c_str());
        contexts[master] = context;
    }
    return context;
}

} // namespace

namespace {

// A table's footer rows (<tfoot>, a row group here, see user_agent_css)
// come after its other rows wherever the page writes them: the table's
// grid is built again with the footers last.
void put_table_footers_last_(const litehtml::element::ptr& el) {
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag)
        return;
    const litehtml::style_display shown = el->get_display();
    if (shown == litehtml::display_table || shown == litehtml::display_inline_table) {
        litehtml::elements_vector& children = tag->children();
        const auto footer = [](const litehtml::element::ptr& child) {
            const char* name = child->get_tagName();
            return name && strcasecmp(name, "tfoot") == 0 &&
                   child->get_display() == litehtml::display_table_row_group;
        };
        const auto first_footer = std::find_if(children.begin(), children.end(), footer);
        if (first_footer != children.end() &&
            std::any_of(first_footer, children.end(), [&footer](const litehtml::element::ptr& c) {
                return !footer(c) && (c->get_display() == litehtml::display_table_row_group ||
                                      c->get_display() == litehtml::display_table_row);
            })) {
            std::stable_partition(
                children.begin(), children.end(),
                [&footer](const litehtml::element::ptr& child) { return !footer(child); });
            el->init();
        }
    }
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        put_table_footers_last_(el->get_child(static_cast<int>(i)));
}

// The size a fixed-layout page gives itself in its viewport meta
// ("width=1200, height=800"); 0 and 0 for a page without one, or whose
// viewport follows the device ("width=device-width").
void fixed_page_size_(const litehtml::element::ptr& root, int& width, int& height) {
    width = height = 0;
    for (const auto& meta : root->select_all("meta")) {
        const char* name = meta->get_attr("name");
        const char* content = meta->get_attr("content");
        if (!name || !content || lower_case(name) != "viewport")
            continue;
        int w = 0, h = 0;
        const std::string text = lower_case(content);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find_first_of(",;", at);
            if (end == std::string::npos)
                end = text.size();
            const std::string item = text.substr(at, end - at);
            at = end + 1;
            const std::size_t eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            key.erase(0, key.find_first_not_of(" \t\r\n"));
            key.erase(key.find_last_not_of(" \t\r\n") + 1);
            value.erase(0, value.find_first_not_of(" \t\r\n"));
            const int number =
                value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))
                    ? 0
                    : static_cast<int>(std::min(100000L, std::strtol(value.c_str(), nullptr, 10)));
            if (key == "width")
                w = number;
            else if (key == "height")
                h = number;
        }
        if (w > 0 && h > 0) {
            width = w;
            height = h;
            return;
        }
    }
}

} // namespace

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

// ---- layout -----------------------------------------------------------------

int document_impl::shown_zoom() const {
    if (fixed_width > 0 && fixed_height > 0 && view_width > 0 && view_height > 0)
        return std::clamp(std::min(static_cast<int>(view_width * 100LL / fixed_width),
                                   static_cast<int>(view_height * 100LL / fixed_height)),
                          1, 1000);
    return zoom;
}

int document_impl::layout_css_width() const {
    const int shown = shown_zoom();
    return shown > 0 ? view_width * 100 / shown : view_width;
}
int document_impl::view_css_width() const {
    return layout_css_width();
}
int document_impl::view_css_height() const {
    const int shown = shown_zoom();
    return shown > 0 ? view_height * 100 / shown : view_height;
}

void document_impl::ensure_lines() {
    if (!doc)
        return;
    int width = layout_css_width();
    if (!layout_dirty && width == layout_width)
        return;
    const work_timer timed(work_kind::layout);
    container.viewport_width = width;
    container.viewport_height = view_css_height();
    pictures.restore();
    floats.restore();
    blocks.restore();
    if (container.has_pictures())
        pictures.resolve_percent_heights(doc->root(), view_css_height());
    const int room = std::max(1, width);
    // Words cut and lines wrapped to fit the page at another width are laid
    // out whole again, so that they fit this one as if never cut.
    if (fitted_width >= 0 && room != fitted_width && unfit_page(doc->root()))
        chains = find_word_chains(doc->root());
    // The engine places a block by the top margin that it collapsed with
    // its first child's when it last laid the block out (it collapses them
    // only once the child is laid out): a page's first layout is made twice,
    // so that nested blocks (a paragraph in a list item) stand where every
    // later layout puts them.
    if (layout_width < 0)
        doc->render(room);
    render_keeping_chains(*doc, room, chains);
    // A right float at the page's edge grows to hold its words before any
    // word is cut there.
    if (floats.fit(doc->root(), room))
        render_keeping_chains(*doc, room, chains);
    // Pictures too wide for the page's text area (or in a table too wide
    // for it) are made to fit before a word is cut for them: a picture in
    // such a table shrinks with its column, which narrows the table.
    for (int round = 0; round < fitting_layouts && container.has_pictures() &&
                        pictures.fit(doc->root(), room, view_css_height());
         ++round)
        render_keeping_chains(*doc, room, chains);
    // What was cut or wrapped is looked at again after the next layout: a
    // piece laid out beside a float can still pass the edge.
    for (int round = 0; round < fitting_layouts && fit_page(doc->root(), room); ++round) {
        // The words cut are new elements: the chains are found again.
        chains = find_word_chains(doc->root());
        render_keeping_chains(*doc, room, chains);
    }
    fitted_width = room;
    for (int round = 0; round < fitting_layouts && container.has_pictures() &&
                        pictures.fit(doc->root(), room, view_css_height());
         ++round)
        render_keeping_chains(*doc, room, chains);
    // Last, once the lines are as wide as they will be: a block whose height
    // the page fixes grows to hold what it holds, so that nothing after it
    // is drawn over its lines. A page of fixed layout keeps every box where
    // its design puts it: it is shown whole at its own size, with no room
    // below to grow into.
    for (int round = 0; fixed_width <= 0 && round < growing_layouts && blocks.fit(doc->root());
         ++round)
        render_keeping_chains(*doc, room, chains);
    // A page of one picture alone sits in the middle of the page.
    if (container.has_pictures())
        if (const int down = picture_page_offset(doc->root(), view_css_height()))
            doc->root()->get_position().y += down;
    // A page to be shown has its pictures decoded at the sizes now laid out.
    if (container.decode_ahead && container.has_pictures())
        container.decode_pictures_ahead(doc->root(), shown_zoom() / 100.0);
    justified = false;
    layout_width = width;
    layout_dirty = false;
    text_model_dirty = true;
    painted_dirty = true;
}

void document_impl::ensure_layout() {
    ensure_lines();
    if (!doc || justified)
        return;
    const work_timer timed(work_kind::layout);
    justify_();
    if (bidi)
        order_lines(doc->root(), container.rtl_words);
    mark_ellipses(doc->root(), container);
    justified = true;
    text_model_dirty = true;
}

void document_impl::apply_styles_(bool loaded) {
    if (!doc)
        return;
    // Directions first: a right-to-left block's alignment is set before its
    // lines are laid out.
    bidi = container.wants_directions && (prepare_directions(doc->root()) || page_has_rtl);
    if (bidi && loaded)
        split_level_runs(doc->root());
    apply_font_variants(doc->root(), container, container.book_styles);
    make_inline_pictures_atomic(doc->root());
    // Last: an element whose style was read again above has the engine's
    // one picture again.
    container.background_layers.apply(doc->root());
}

void document_impl::ensure_text_model() {
    ensure_layout();
    if (!text_model_dirty)
        return;
    build_text_model_();
    text_model_dirty = false;
}

void document_impl::clamp_scroll() {
    ensure_lines();
    int max_x = doc ? std::max(0, doc->width() - view_css_width()) : 0;
    int max_y = doc ? std::max(0, doc->height() - view_css_height()) : 0;
    scroll_x = std::clamp(scroll_x, 0, max_x);
    scroll_y = std::clamp(scroll_y, 0, max_y);
}

void document_impl::invalidate() {
    if (owner && owner->on_invalidate)
        owner->on_invalidate();
}

// Spreads the free space of every full line of a justified block over its
// blanks. The engine leaves such lines ragged; this runs after each layout.
void document_impl::justify_() {
    std::function<void(const litehtml::element::ptr&)> walk =
        [&](const litehtml::element::ptr& el) {
            auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
            if (!tag)
                return;
            auto& boxes = tag_access::boxes(*tag);
            if (tag_access::align(*tag) == litehtml::text_align_justify && !boxes.empty()) {
                size_t last_line = boxes.size();
                for (size_t i = boxes.size(); i-- > 0;)
                    if (boxes[i]->get_type() == litehtml::box_line) {
                        last_line = i;
                        break;
                    }
                for (size_t i = 0; i < boxes.size(); ++i) {
                    auto& box = boxes[i];
                    if (box->get_type() != litehtml::box_line || i == last_line)
                        continue;
                    litehtml::elements_vector items;
                    box->get_elements(items);
                    // a line ended by a forced break keeps its alignment
                    bool forced = false;
                    for (auto& it : items)
                        if (it->is_break() && !it->is_white_space())
                            forced = true;
                    if (i + 1 < boxes.size() && boxes[i + 1]->get_type() == litehtml::box_block) {
                        litehtml::elements_vector next;
                        boxes[i + 1]->get_elements(next);
                        for (auto& n : next)
                            if (n->is_break() && !n->is_white_space())
                                forced = true;
                    }
                    if (forced)
                        continue;
                    // drop trailing blanks, then count the blanks between words
                    size_t end = items.size();
                    while (end > 0 && (items[end - 1]->is_white_space() || items[end - 1]->skip()))
                        --end;
                    if (end == 0)
                        continue;
                    int right = items[end - 1]->get_position().right() +
                                items[end - 1]->content_margins_right();
                    int gaps = 0;
                    for (size_t k = 0; k < end; ++k)
                        if (items[k]->is_white_space() && !items[k]->skip())
                            ++gaps;
                    int extra = box_access::right_limit(*box) - right;
                    if (gaps == 0 || extra <= 0)
                        continue;
                    int seen = 0, shift = 0;
                    for (size_t k = 0; k < end; ++k) {
                        auto& pos = items[k]->get_position();
                        pos.x += shift;
                        if (items[k]->is_white_space() && !items[k]->skip()) {
                            int add = extra * (seen + 1) / gaps - extra * seen / gaps;
                            ++seen;
                            pos.width += add;
                            shift += add;
                        }
                    }
                }
            }
            for (size_t i = 0; i < el->get_children_count(); ++i)
                walk(el->get_child(static_cast<int>(i)));
        };
    if (doc)
        walk(doc->root());
}

void document_impl::build_text_model_() {
    runs.clear();
    tokens.clear();
    run_token.clear();
    blank_dropped_ = false;
    hidden_units_ = 0;
    blank_counts_ = false;
    runs.reserve(page_bytes / 6 + 16);
    run_token.reserve(page_bytes / 6 + 16);
    tokens.reserve(page_bytes / 4 + 32);
    if (doc)
        add_to_model_(doc->root(), doc->root().get(), 0, 0);
}

// Adds an element and what it holds to the text model; (x, y) is the
// document position of the parent's content box, to which the engine's
// positions are relative.
namespace {
litehtml::position unite_(const litehtml::position& a, const litehtml::position& b) {
    if (a.width < 0)
        return b;
    if (b.width < 0)
        return a;
    int l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
    int r = std::max(a.right(), b.right()), btm = std::max(a.bottom(), b.bottom());
    return litehtml::position(l, t, r - l, btm - t);
}
} // namespace

// The characters a note counts for a text element, as the page counts
// them: every UTF-16 unit of a word (a character beyond the basic plane is
// two); a blank that is shown one; a blank the layout dropped one where it
// parts two words (a line wraps there), none where it follows another blank
// or begins a block.
int document_impl::text_units_(litehtml::element& text_el, bool shown) {
    if (text_el.is_white_space()) {
        const bool counts = shown || blank_counts_;
        blank_counts_ = false;
        return counts ? 1 : 0;
    }
    if (!shown)
        return 0; // a word the layout left out (replaced by its pieces)
    const int units = utf16_units(text_source(text_el));
    if (units > 0)
        blank_counts_ = true;
    return units;
}

litehtml::position document_impl::add_to_model_(const std::shared_ptr<litehtml::element>& el,
                                                litehtml::element* block, int x, int y) {
    const litehtml::position none(0, 0, -1, -1);
    const litehtml::position& pos = el->get_position();
    if (is_text_element(*el)) {
        const int units = text_units_(*el, !el->skip());
        if (el->skip()) {
            blank_dropped_ = blank_dropped_ || el->is_white_space();
            hidden_units_ += units;
            return none;
        }
        text_run run;
        run.el = el;
        run.dropped_blank_before = blank_dropped_;
        blank_dropped_ = false;
        run.units = units;
        run.space = el->is_white_space();
        if (run.space) {
            auto ws = el->get_white_space();
            if (ws != litehtml::white_space_pre && ws != litehtml::white_space_pre_wrap)
                run.text = " ";
        }
        if (run.text.empty())
            run.text = text_source(*el);
        run.key = text_draw_buffer(*el);
        run.block = block;
        run.chars =
            static_cast<int>(g_utf8_strlen(run.text.data(), static_cast<gssize>(run.text.size())));
        run.box = litehtml::position(x + pos.x, y + pos.y, pos.width, pos.height);
        run_token.push_back(static_cast<int>(tokens.size()));
        tokens.push_back({markup_token::text, el, static_cast<int>(runs.size()), run.box,
                          std::exchange(hidden_units_, 0)});
        litehtml::position box = run.box;
        runs.push_back(std::move(run));
        return box;
    }
    if (el->get_display() == litehtml::display_none)
        return none;
    if (!el->get_tagName() || !*el->get_tagName())
        return none; // comments and the like
    bool is_inline = is_inline_display_(el->get_display());
    int cx = x + pos.x, cy = y + pos.y;
    size_t start = tokens.size();
    litehtml::position border(cx - el->padding_left() - el->border_left(),
                              cy - el->padding_top() - el->border_top(),
                              pos.width + el->padding_left() + el->padding_right() +
                                  el->border_left() + el->border_right(),
                              pos.height + el->padding_top() + el->padding_bottom() +
                                  el->border_top() + el->border_bottom());
    tokens.push_back({markup_token::start, el, -1,
                      is_inline ? litehtml::position(cx, cy, 0, 0) : border,
                      std::exchange(hidden_units_, 0)});
    // A blank dropped at the start or the end of a block parts no words.
    if (!is_inline)
        blank_counts_ = false;
    litehtml::element* inner = is_inline ? block : el.get();
    litehtml::position covered = none;
    if (!control_of(el))
        for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
            covered =
                unite_(covered, add_to_model_(el->get_child(static_cast<int>(i)), inner, cx, cy));
    tokens.push_back({markup_token::end, el, -1, {}, std::exchange(hidden_units_, 0)});
    if (!is_inline)
        blank_counts_ = false;
    // an inline element covers the runs it holds
    if (is_inline && covered.width >= 0)
        tokens[start].box = covered;
    return covered;
}

// ---- geometry ---------------------------------------------------------------

std::shared_ptr<litehtml::element>
document_impl::containing_block(const std::shared_ptr<litehtml::element>& el) const {
    auto p = el->parent();
    while (p && is_inline_display_(p->get_display()))
        p = p->parent();
    return p;
}

litehtml::position document_impl::border_box(const std::shared_ptr<litehtml::element>& el) const {
    if (!el)
        return {};
    if (!is_text_element(*el) && is_inline_display_(el->get_display())) {
        litehtml::position::vector boxes;
        el->get_inline_boxes(boxes);
        auto block = containing_block(el);
        litehtml::position origin = block ? block->get_placement() : litehtml::position();
        if (boxes.empty()) {
            // an empty inline element (such as <a id="x"></a>) sits where the
            // following content starts
            litehtml::position p = el->get_placement();
            return litehtml::position(p.x, p.y, 0, 0);
        }
        int l = boxes[0].left(), t = boxes[0].top(), r = boxes[0].right(), b = boxes[0].bottom();
        for (auto& bx : boxes) {
            l = std::min(l, bx.left());
            t = std::min(t, bx.top());
            r = std::max(r, bx.right());
            b = std::max(b, bx.bottom());
        }
        return litehtml::position(origin.x + l, origin.y + t, r - l, b - t);
    }
    litehtml::position p = el->get_placement();
    if (is_text_element(*el))
        return p;
    return litehtml::position(
        p.x - el->padding_left() - el->border_left(), p.y - el->padding_top() - el->border_top(),
        p.width + el->padding_left() + el->padding_right() + el->border_left() + el->border_right(),
        p.height + el->padding_top() + el->padding_bottom() + el->border_top() +
            el->border_bottom());
}

litehtml::position document_impl::run_box(int run) const {
    return runs[static_cast<size_t>(run)].box;
}

std::shared_ptr<litehtml::element> document_impl::hit_test(int doc_x, int doc_y) {
    if (!doc)
        return nullptr;
    ensure_text_model();
    auto inside = [&](const litehtml::position& p) {
        return doc_x >= p.left() && doc_x < p.right() && doc_y >= p.top() && doc_y < p.bottom();
    };
    // Text runs first: they are the most precise boxes.
    for (const auto& r : runs)
        if (inside(r.box)) {
            auto parent = r.el->parent();
            return parent ? parent : r.el;
        }
    // Otherwise the last element in document order (the deepest) whose box
    // holds the point.
    std::shared_ptr<litehtml::element> best;
    for (const auto& t : tokens)
        if (t.kind == markup_token::start && inside(t.box))
            best = t.el;
    return best ? best : doc->root();
}

element document_impl::wrap(const std::shared_ptr<litehtml::element>& el) {
    element e;
    if (el) {
        e.doc_ = shared_from_this();
        e.el_ = el;
    }
    return e;
}

std::string document_impl::href_of(const std::shared_ptr<litehtml::element>& el) const {
    const char* h = el ? el->get_attr("href") : nullptr;
    return h ? h : "";
}

std::shared_ptr<litehtml::element>
document_impl::link_at(const std::shared_ptr<litehtml::element>& start) const {
    for (auto el = start; el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && (strcasecmp(tag, "a") == 0 || strcasecmp(tag, "area") == 0) &&
            el->get_attr("href"))
            return el;
    }
    return nullptr;
}

// ---- document -------------------------------------------------------------------

document::document() : impl_(std::make_shared<document_impl>(this)) {}

document::~document() {
    cancel_network_load_();
    impl_->chains.clear();
    impl_->doc.reset();
    impl_->controls.clear();
    impl_->owner = nullptr;
}

void document::set_host_css(const std::string& css) {
    impl_->host_css = css;
}
void document::set_credentials(const http_credentials& c) {
    impl_->credentials = c;
}
void document::set_decode_pictures_ahead(bool on) {
    impl_->container.decode_ahead = on;
}
void document::set_fixed_layout(bool on) {
    impl_->fixed_layout_pages = on;
}

void document::load_html(const std::string& html, const std::string& base_url) {
    // A page of the network loads what it names off the UI thread.
    if (load_elsewhere_(base_url, &html, nullptr, false))
        return;
    cancel_network_load_();
    if (has_prepared_pages()) {
        const document_impl& d = *impl_;
        page_inputs inputs{html, base_url, d.host_css, d.view_width, d.view_height, d.zoom};
        inputs.fixed_layout = d.fixed_layout_pages;
        if (auto ready = take_prepared_page(inputs)) {
            adopt_(std::move(ready));
            return;
        }
    }
    impl_->location = base_url.empty() ? "about:blank" : base_url;
    impl_->load_html(html, base_url);
}

void document::adopt_(std::shared_ptr<document_impl> ready) {
    std::shared_ptr<document_impl> old = impl_;
    ready->owner = this;
    ready->credentials = old->credentials;
    ready->focused = old->focused;
    ready->generation = old->generation + 1;
    ready->container.bind();
    ready->container.decode_ahead = old->container.decode_ahead;
    ready->fixed_layout_pages = old->fixed_layout_pages;
    // Laid out on the worker: its pictures are decoded at their drawn sizes
    // now (else after its layout here).
    if (ready->doc && !ready->layout_dirty)
        ready->container.decode_pictures_ahead(ready->doc->root(), ready->shown_zoom() / 100.0);
    impl_ = std::move(ready);
    // The page shown so far goes as a reload would take it: its ranges are
    // void and its events reach nobody. When nothing else holds it, it is
    // freed on a worker (a large page takes a while to free).
    old->controls.clear();
    old->owner = nullptr;
    ++old->generation;
    if (old.use_count() == 1) {
        old->container.unbind();
        if (!free_elsewhere(old))
            old->container.bind();
    }
    if (old) {
        old->chains.clear();
        old->doc.reset();
    }
    impl_->invalidate();
    if (on_document_complete)
        on_document_complete();
}

bool document::navigate(const std::string& url) {
    return impl_->navigate(url, nullptr);
}
ready_state document::state() const {
    return impl_->state;
}
std::string document::location() const {
    return impl_->location;
}
const std::vector<fetch_record>& document::fetch_log() const {
    return impl_->fetches;
}
std::string document::base_url() const {
    return impl_->container.base_url;
}

void document::set_viewport(int width, int height) {
    impl_->view_width = std::max(0, width);
    impl_->view_height = std::max(0, height);
    impl_->clamp_scroll();
}

int document::viewport_width() const {
    return impl_->view_width;
}
int document::viewport_height() const {
    return impl_->view_height;
}

void document::set_zoom(int percent) {
    impl_->zoom = std::clamp(percent, 10, 1000);
    impl_->clamp_scroll();
}

int document::zoom() const {
    return impl_->shown_zoom();
}

void document::scroll_to(int x, int y) {
    impl_->scroll_x = x;
    impl_->scroll_y = y;
    impl_->clamp_scroll();
}

void document::scroll_by(int dx, int dy) {
    scroll_to(impl_->scroll_x + dx, impl_->scroll_y + dy);
}
int document::scroll_left() const {
    return impl_->scroll_x;
}
int document::scroll_top() const {
    return impl_->scroll_y;
}

int document::missing_glyphs() const {
    return impl_->container.missing_glyphs;
}

void document::draw(const bitmap_view& target, int content_rows) {
    if (!target.pixels || target.width <= 0 || target.height <= 0)
        return;
    const work_timer timed(work_kind::draw);
    auto& d = *impl_;
    d.ensure_layout();
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, target.width);
    bool direct = target.stride == stride;
    cairo_surface_t* surface =
        direct ? cairo_image_surface_create_for_data(target.pixels, CAIRO_FORMAT_ARGB32,
                                                     target.width, target.height, target.stride)
               : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.width, target.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Rectangles on whole pixels keep colours exact; no antialiasing of fills.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (d.doc) {
        d.container.highlights.clear();
        if (d.has_selection)
            d.ensure_text_model();
        if (d.has_selection && !(d.sel_start == d.sel_end)) {
            for (int r = d.sel_start.run; r <= d.sel_end.run && r < static_cast<int>(d.runs.size());
                 ++r) {
                const text_run& run = d.runs[static_cast<size_t>(r)];
                if (!run.key)
                    continue;
                int a = r == d.sel_start.run ? d.sel_start.offset : 0;
                int b = r == d.sel_end.run ? d.sel_end.offset : run.chars;
                if (a >= b)
                    continue;
                // offsets are characters; the highlight works on bytes of the drawn text
                const char* base = run.key;
                size_t from = static_cast<size_t>(g_utf8_offset_to_pointer(base, a) - base);
                size_t to = static_cast<size_t>(g_utf8_offset_to_pointer(base, b) - base);
                if (run.space)
                    from = 0, to = strlen(base);
                d.container.highlights[base] = {from, to};
            }
        }
        double scale = d.shown_zoom() / 100.0;
        cairo_scale(cr, scale, scale);
        int w = static_cast<int>(target.width / scale) + 1,
            h = static_cast<int>(target.height / scale) + 1;
        litehtml::position clip(0, 0, w, h);
        d.container.viewport_width = d.layout_css_width();
        d.container.viewport_height = d.view_css_height();
        // The engine visits every element of the page on each draw; blocks far
        // outside the viewport are hidden from it for the time of the draw.
        std::vector<litehtml::element::ptr> hidden;
        int top = d.scroll_y - h, bottom = d.scroll_y + 2 * h;
        std::function<void(const litehtml::element::ptr&, int)> prune =
            [&](const litehtml::element::ptr& el, int depth) {
                size_t count = el->get_children_count();
                for (size_t i = 0; i < count; ++i) {
                    auto c = el->get_child(static_cast<int>(i));
                    if (c->skip() || is_text_element(*c) || is_inline_display_(c->get_display()) ||
                        c->is_positioned() || c->get_float() != litehtml::float_none)
                        continue;
                    litehtml::position p = c->get_placement();
                    int ctop = p.y - c->content_margins_top(),
                        cbottom = p.bottom() + c->content_margins_bottom();
                    if (cbottom < top || ctop > bottom) {
                        c->skip(true);
                        hidden.push_back(c);
                    } else if (depth < 8 && c->get_children_count() > 4) {
                        prune(c, depth + 1);
                    }
                }
            };
        prune(d.doc->root(), 0);
        const bool canvas_below = content_rows >= 0 && content_rows < target.height;
        // A page's picture shows the words of its own lines alone: the
        // lines of the pages before and after it may reach into its rows.
        d.container.own_rows = {};
        d.container.words_past_foot.clear();
        if (content_rows >= 0) {
            d.container.own_rows.set = true;
            d.container.own_rows.bottom = content_rows / scale;
        }
        if (canvas_below) {
            // The root alone first: its background is the canvas under every
            // row; then the content, clipped to the rows above.
            std::vector<litehtml::element::ptr> shown;
            const auto& root = d.doc->root();
            for (size_t i = 0; i < root->get_children_count(); ++i) {
                auto c = root->get_child(static_cast<int>(i));
                if (!c->skip()) {
                    c->skip(true);
                    shown.push_back(c);
                }
            }
            d.doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), -d.scroll_x, -d.scroll_y, &clip);
            for (auto& el : shown)
                el->skip(false);
            // The clip is set in pixels of the target, unscaled.
            cairo_matrix_t scaled;
            cairo_get_matrix(cr, &scaled);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, 0, 0, target.width, content_rows);
            cairo_clip(cr);
            cairo_set_matrix(cr, &scaled);
        }
        d.doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), -d.scroll_x, -d.scroll_y, &clip);
        if (canvas_below && !d.container.words_past_foot.empty()) {
            // The ink of the page's last lines that reaches below its last
            // row goes with them, over the canvas below the page's content.
            cairo_save(cr);
            cairo_reset_clip(cr);
            cairo_matrix_t scaled;
            cairo_get_matrix(cr, &scaled);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, 0, content_rows, target.width, target.height - content_rows);
            cairo_clip(cr);
            cairo_set_matrix(cr, &scaled);
            d.container.draw_words_past_foot(cr);
            cairo_restore(cr);
        }
        d.container.own_rows = {};
        d.container.words_past_foot.clear();
        for (auto& el : hidden)
            el->skip(false);
        // Blanks draw no text, so their part of the highlight is painted here.
        if (d.has_selection && !(d.sel_start == d.sel_end)) {
            cairo_set_source_rgb(cr, 51 / 255.0, 153 / 255.0, 1.0);
            for (int r = d.sel_start.run; r <= d.sel_end.run && r < static_cast<int>(d.runs.size());
                 ++r) {
                const text_run& run = d.runs[static_cast<size_t>(r)];
                if (!run.space || (r == d.sel_end.run && d.sel_end.offset == 0) ||
                    (r == d.sel_start.run && d.sel_start.offset >= run.chars))
                    continue;
                const litehtml::position& p = run.box;
                cairo_rectangle(cr, p.x - d.scroll_x, p.y - d.scroll_y, p.width, p.height);
            }
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (!direct) {
        const unsigned char* src = cairo_image_surface_get_data(surface);
        for (int y = 0; y < target.height; ++y)
            memcpy(target.pixels + static_cast<size_t>(y) * target.stride,
                   src + static_cast<size_t>(y) * stride, static_cast<size_t>(target.width) * 4);
    }
    cairo_surface_destroy(surface);
}

element document::get_element_by_id(const std::string& id) const {
    auto& d = *impl_;
    if (!d.doc || id.empty())
        return {};
    std::shared_ptr<litehtml::element> found;
    std::function<bool(const litehtml::element::ptr&)> walk =
        [&](const litehtml::element::ptr& el) {
            const char* v = el->get_attr("id");
            if (v && id == v) {
                found = el;
                return true;
            }
            for (size_t i = 0; i < el->get_children_count(); ++i)
                if (walk(el->get_child(static_cast<int>(i))))
                    return true;
            return false;
        };
    walk(d.doc->root());
    return d.wrap(found);
}

element document::body() const {
    auto& d = *impl_;
    if (!d.doc)
        return {};
    return d.wrap(d.doc->root()->select_one("body"));
}

element document::document_element() const {
    return impl_->doc ? impl_->wrap(impl_->doc->root()) : element();
}

element document::element_from_point(int x, int y) const {
    auto& d = *impl_;
    d.ensure_layout();
    if (!d.doc || x < 0 || y < 0 || x >= d.view_css_width() || y >= d.view_css_height())
        return {};
    return d.wrap(d.hit_test(x + d.scroll_x, y + d.scroll_y));
}

int document::body_scroll_width() const {
    auto& d = *impl_;
    d.ensure_lines();
    auto b = body();
    if (!b)
        return 0;
    litehtml::position box = d.border_box(b.el_);
    int inner = box.width - b.el_->border_left() - b.el_->border_right();
    return std::max(inner, d.doc->width() - box.x);
}

int document::body_scroll_height() const {
    auto& d = *impl_;
    d.ensure_lines();
    auto b = body();
    if (!b)
        return 0;
    litehtml::position box = d.border_box(b.el_);
    int inner = box.height - b.el_->border_top() - b.el_->border_bottom();
    return std::max(inner, d.doc->height() - box.y);
}

int document::scroll_height() const {
    auto& d = *impl_;
    d.ensure_lines();
    return d.doc ? d.doc->height() : 0;
}

std::string document::body_margin(const std::string& side) const {
    auto& d = *impl_;
    d.ensure_lines();
    auto b = body();
    if (!b)
        return {};
    auto m = b.el_->get_margins();
    std::string s = lower_case(side);
    int v = s == "left" ? m.left : s == "top" ? m.top : s == "right" ? m.right : m.bottom;
    return std::to_string(v) + "px";
}

std::string document::body_style(const std::string& property) const {
    auto b = body();
    if (!b)
        return {};
    std::string name = lower_case(property);
    for (auto& [k, v] : parse_inline_style_(b.attribute("style").value_or("")))
        if (k == name)
            return v;
    return {};
}

void document::set_body_style(const std::string& property, const std::string& value) {
    auto b = body();
    if (!b)
        return;
    auto decls = parse_inline_style_(b.attribute("style").value_or(""));
    std::string name = lower_case(property);
    bool replaced = false;
    for (auto& kv : decls)
        if (kv.first == name) {
            kv.second = value;
            replaced = true;
        }
    if (!replaced)
        decls.emplace_back(name, value);
    b.el_->set_attr("style", inline_style_text_(decls).c_str());
    restyle_subtree_(b.el_, impl_->container.base_url);
    impl_->apply_styles_();
    impl_->layout_dirty = true;
    impl_->invalidate();
}

} // namespace platform::html
