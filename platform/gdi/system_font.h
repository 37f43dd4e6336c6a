// The system font of device contexts, measured through pango (kept out of
// gdi.h so that its users need no pango headers).
#pragma once

#include "platform/gdi/gdi.h"

namespace platform::gdi {

// False when no font could be measured.
bool system_font_metrics_(text_metrics& out);

} // namespace platform::gdi
