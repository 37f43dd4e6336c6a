#pragma once
// The default style sheet of every hosted page.
namespace platform::html {

// CSS 2.1 defaults for HTML elements, plus the look of links, form controls
// and hidden elements.
extern const char* const user_agent_css;

} // namespace platform::html
