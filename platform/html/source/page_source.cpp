#include "platform/html/source/page_source.h"

#include "platform/html/common/css_text.h"
#include "platform/html/common/page_warnings.h"
#include "platform/html/source/alternate_sheets.h"
#include "platform/html/source/background_longhands.h"
#include "platform/html/source/mathml_layout.h"
#include "platform/html/source/nesting_bound.h"
#include "platform/html/source/style_imports.h"
#include "platform/html/source/user_agent_css.h"
#include "platform/html/source/xhtml_prepass.h"

#include <utility>

namespace platform::html {

namespace {

std::string nesting_bounded_(std::string page, page_source& source) {
    nesting_result bounded = bound_nesting(page);
    if (bounded.flattened > 0) {
        warn(source.base_url + ": " + std::to_string(bounded.flattened) +
             " elements nested past the bound of " + std::to_string(max_element_nesting) +
             " were flattened");
        page = std::move(bounded.page);
    }
    return page;
}

// Every style element, whatever the letter case of its tag, is bounded,
// has its namespaces applied and its background shorthands of several
// layers written as longhands.
std::string page_styles_(std::string page, page_source& source) {
    source.namespaces = namespaces_of_page(page);
    edit_page_styles(page, [&source](const std::string& css) {
        return with_background_longhands(
            with_css_namespaces(bounded_style_sheet(css, source.style_budget, source.base_url),
                                source.namespaces, source.base_url));
    });
    return page;
}

// A book written vertically is set horizontally by the alternate style
// sheet it offers.
std::string horizontal_sheets_(std::string page, page_source& source) {
    prefer_horizontal_sheets(page, source.base_url, source.loader);
    return page;
}

// The page the engine gets in place of one of `bytes` past the bound: the
// note alone, which has no namespaces and uses none of the style budget.
std::string too_large_(std::size_t bytes, std::size_t style_budget, page_source& source) {
    warn(source.base_url + ": a page of " + std::to_string(bytes) +
         " bytes is past the bound; not shown");
    source.namespaces = {};
    source.style_budget = style_budget;
    return page_too_large_text(bytes);
}

} // namespace

void add_ruby_style(std::string& page) {
    size_t at = page.find("<head");
    at = at == std::string::npos ? std::string::npos : page.find('>', at);
    page.insert(at == std::string::npos ? 0 : at + 1, ruby_css);
}

// The steps, and what each may assume of those before it:
// - the XHTML pre-pass reads the page's own text, within the bound. It
//   writes XHTML as the HTML that builds the same tree (end tags of
//   self-closing elements, CDATA as text, SVG as pictures, attributes in a
//   namespace doubled as names the sheets can match); any other page passes
//   as it came, so every later step reads HTML.
// - the MathML layout reads that HTML (an XHTML formula's self-closing
//   elements with their end tags, its CDATA as text), so the formula it
//   reads is the one the engine's parser will build.
// - the nesting bound reads the HTML the pre-pass wrote with the MathML
//   layout's elements in it, which nest a formula deeper: it counts them
//   too. After it no element nests past max_element_nesting, and no later
//   step adds an element but a style element at the head.
// - the style elements' step finds the page's namespaces in the attributes
//   the pre-pass wrote. The style elements it sees are the page's own (no
//   step before adds one): each is bounded against the style budget, then
//   has its @namespace rules applied and its background shorthands written
//   as longhands, in that order, so that the later two work on a bounded
//   sheet.
// - the alternate sheets' step reads the page's links with the rel and
//   href the book gave them (no step before changes either) and the linked
//   sheets through the loader; it changes no more than the words of a
//   link's rel.
// - the quoting of imports sees style elements already bounded, namespaced
//   and written as longhands; the sheets they import are read later by
//   the engine, with the same rewrites (page_container's import_css).
// - the ruby style comes last: its style element is ours, neither counted
//   against the page's style budget nor rewritten by the steps for the
//   book's sheets; at the head, before the page's own sheets, a book's
//   rules for its ruby still win.
// The cheap look for a step's text keeps a page that cannot need it from
// being read by it at all.
const std::vector<page_source_step>& page_source_steps() {
    static const std::vector<page_source_step> steps{
        {"XHTML pre-pass", nullptr,
         [](std::string page, page_source&) { return xhtml_prepass(page); }},
        {"MathML layout", nullptr,
         [](std::string page, page_source&) { return with_mathml_layout(page); }},
        {"nesting bound", nullptr, nesting_bounded_},
        {"style elements", nullptr, page_styles_},
        {"alternate sheets", "alternate", horizontal_sheets_},
        {"quoted imports", "@import",
         [](std::string page, page_source&) {
             quote_style_imports(page);
             return page;
         }},
        {"ruby style", "<rt",
         [](std::string page, page_source&) {
             add_ruby_style(page);
             return page;
         }},
    };
    return steps;
}

// The bound is the page's own, max_page_text_bytes (source.max_bytes), and
// not a multiple of the size it came with: no step grows a page past the
// bound the page itself was held to, so what the engine gets is never
// larger, whichever step grew it. A step that grows a page past it leaves
// the page shown as one that came too large.
std::string page_for_engine(const std::string& html, page_source& source) {
    const std::size_t style_budget = source.style_budget;
    if (html.size() > source.max_bytes)
        return too_large_(html.size(), style_budget, source);
    std::string page = html;
    for (const page_source_step& step : page_source_steps()) {
        if (step.needs_text && page.find(step.needs_text) == std::string::npos)
            continue;
        page = step.rewrite(std::move(page), source);
        if (page.size() > source.max_bytes)
            return too_large_(page.size(), style_budget, source);
    }
    return page;
}

} // namespace platform::html
