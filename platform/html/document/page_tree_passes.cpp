// The passes over a page's tree made once the engine has parsed it: inline
// styles read and written back, inline displays the engine does not know
// dropped, a table's footer rows put last, the size a fixed-layout page gives
// itself; and the engine's context for a master style sheet, which the
// documents loaded with the same sheet share.
#include "platform/html/document/page_tree_passes.h"

#include "platform/html/common/element_access.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace platform::html {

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

namespace {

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

} // namespace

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

} // namespace platform::html
