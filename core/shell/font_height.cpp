#include "core/shell/font_height.h"

#include "core/log/log.h"
#include "platform/shell/system_font.h"

namespace pui {

namespace {
const int fallback_font_height = 16;
}

int get_font_height() {
    int error = 0;
    const int height = platform::shell::system_font_height(error);
    if (height > 0)
        return height;
    log_line line("pui");
    line << "pui::get_font_height" << " code: " << error;
    line.flush_error();
    return fallback_font_height;
}

} // namespace pui
