// Height of the system font, which the layout language uses to turn
// font-relative coordinates into pixels. UI thread only.
#pragma once

namespace pui {

// Pixels; 16 (the usual system font height) when the font cannot be
// measured, after an ERROR line with the error code.
int get_font_height();

} // namespace pui
