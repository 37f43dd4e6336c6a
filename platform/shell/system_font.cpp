/*
 * Measures the system font through Pango: a font map makes a context, the context and a
 * description load a font, and the font's metrics give the height.
 */
#include "platform/shell/system_font.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>

namespace platform::shell {

namespace {
// The system font: 10 points at 96 dpi, the size dialogs and menus use.
const char* const system_font_name = "Sans 10";
const double screen_dpi = 96.0;
} // namespace

int system_font_height(int& error) {
    error = 0;
    // Setting this variable, to whatever value, forces a failure with code 1.
    if (std::getenv("QUARLO_FONT_FAULT")) {
        error = 1;
        return -1;
    }
    // The thread's shared font map: fonts stay loaded between calls.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (!map) {
        error = 2;
        return -1;
    }
    PangoContext* context = pango_font_map_create_context(map);
    // The resolution turns points into pixels: 10 points at 96 dpi are 10 * 96 / 72, about 13.3
    // pixels.
    pango_cairo_context_set_resolution(context, screen_dpi);
    PangoFontDescription* description = pango_font_description_from_string(system_font_name);
    PangoFont* font = pango_font_map_load_font(map, context, description);
    int height = -1;
    if (font) {
        PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
        const int units = pango_font_metrics_get_ascent(metrics) +
                          pango_font_metrics_get_descent(metrics);
        height = static_cast<int>(std::lround(static_cast<double>(units) / PANGO_SCALE));
        pango_font_metrics_unref(metrics);
        g_object_unref(font);
    }
    // Also catches a font that did not load, since height is then still -1.
    if (height <= 0) {
        error = 3;
        height = -1;
    }
    pango_font_description_free(description);
    g_object_unref(context);
    return height;
}

} // namespace platform::shell
