#include "core/shell/font_height.h"

#include "core/log/log.h"
#include "platform/gdi/gdi.h"

namespace pui {

namespace {
const int fallback_font_height = 16;
}

int get_font_height() {
    // The system font is the one selected into the screen's device context.
    platform::gdi::hdc screen = platform::gdi::get_dc(0);
    platform::gdi::text_metrics metrics;
    int height = fallback_font_height;
    if (platform::gdi::get_text_metrics(screen, metrics)) {
        height = metrics.height;
    } else {
        log_line line("pui");
        line << "pui::get_font_height"
             << " code: " << platform::gdi::get_last_error();
        line.flush_error();
    }
    platform::gdi::release_dc(0, screen);
    return height;
}

} // namespace pui
