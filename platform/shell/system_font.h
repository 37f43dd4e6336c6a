// The desktop's system font.
#pragma once

namespace platform::shell {

// Height in pixels (ascent plus descent, rounded) of the system font at
// 96 dots per inch; -1 when the font cannot be measured, with `error` set
// to a non-zero code.
int system_font_height(int& error);

} // namespace platform::shell
