#pragma once
// A page's source as the page engine gets it: the page's text passed through
// one list of rewrites (page_source_steps), in one order, each a function from
// text to text, all held to the bound on a page's size. Internal to
// platform/html.
#include "platform/html/source/css_namespaces.h"
#include "platform/html/source/style_bounds.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform::html {

// What the steps need of the page, and what they find in it for the code
// that lays it out.
struct page_source {
    // The page's address: its links resolve against it, and warnings name
    // the page by it.
    std::string base_url;
    // What the page's style sheets may still use of max_page_style_bytes.
    // The page's own <style> elements use it first; what they leave is for
    // the sheets it links and imports, which the engine asks for later.
    std::size_t style_budget = max_page_style_bytes;
    // Reads a style sheet the page links (url, bytes); false when it cannot
    // be had.
    std::function<bool(const std::string& url, std::string& bytes)> loader;
    // The most text a page may have, when it comes and after every step.
    std::size_t max_bytes = max_page_text_bytes;
    // The namespaces of the page's attributes, for its own style elements
    // and for the sheets it links and imports; found by the steps.
    page_namespaces namespaces;
};

// One rewrite of a page's text.
struct page_source_step {
    const char* name;
    // A text without which the page cannot need the step: a page that holds
    // none skips it, unread. Null for a step every page goes through.
    const char* needs_text;
    std::string (*rewrite)(std::string page, page_source& source);
};

// The steps, in the order they run.
const std::vector<page_source_step>& page_source_steps();

// The text the engine gets for the page `html`: `html` passed through
// page_source_steps. A page past `source.max_bytes`, when it comes or after
// any step, is not laid out: it is page_too_large_text instead, with a
// warning, and no later step runs.
std::string page_for_engine(const std::string& html, page_source& source);

// The ruby rules (user_agent_css.h) as the page's first style element.
void add_ruby_style(std::string& page);

} // namespace platform::html
