#pragma once
// The default style sheet of every hosted page.
namespace platform::html {

// CSS 2.1 defaults for HTML elements, plus the look of links, form controls
// and hidden elements.
extern const char* const user_agent_css;
// Ruby annotations, which the page engine cannot set above their base, in
// brackets after it (rp elements, the page's own brackets, left out).
extern const char* const ruby_css;

} // namespace platform::html
