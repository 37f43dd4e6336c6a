#pragma once
// A style sheet's @import rules in the one form the page engine (litehtml
// 0.6) follows, `@import url("sheet.css")`: it skips an import whose sheet
// is named by a bare string. Internal to platform/html.
#include <string>

namespace platform::html {

// Rewrites every `@import "sheet.css"` of a style sheet as
// `@import url("sheet.css")`, the only form the engine follows.
void quote_imports_as_urls(std::string& css);

// The style elements' @import rules in the form the engine follows.
void quote_style_imports(std::string& page);

} // namespace platform::html
