/*
 * Measures ascent, descent and height of one fixed pango font in pixels and hands the same numbers
 * to each caller. The first call builds a temporary font map at 96 dpi and reads the metrics under
 * the font lock; later calls copy the stored result.
 */
#include "platform/gdi/system_font.h"

#include "platform/html/text/font_lock.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <mutex>

namespace platform::gdi {

namespace {

constexpr const char* system_font = "Sans 10";
constexpr double screen_dpi = 96.0;

bool measure_(text_metrics& out) {
    PangoFontMap* map = pango_cairo_font_map_new();
    if (!map)
        return false;
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), screen_dpi);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string(system_font);
    PangoFontMetrics* metrics = nullptr;
    {
        platform::html::font_lock fonts; // loads the font's face
        metrics = pango_context_get_metrics(context, desc, nullptr);
    }
    bool ok = metrics != nullptr;
    if (ok) {
        double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
        double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
        out.ascent = static_cast<int>(std::ceil(ascent));
        out.descent = static_cast<int>(std::ceil(descent));
        // Rounds the sum, not the parts, so height can be below ascent + descent: 10.3 and 2.4
        // give 13, while the parts give 11 and 3.
        out.height = static_cast<int>(std::ceil(ascent + descent));
        ok = out.height > 0;
        pango_font_metrics_unref(metrics);
    }
    pango_font_description_free(desc);
    g_object_unref(context);
    g_object_unref(map);
    return ok;
}

} // namespace

bool system_font_metrics_(text_metrics& out) {
    // The font does not change while the program runs: measure it once.
    static std::once_flag once;
    static text_metrics cached;
    static bool measured = false;
    // Concurrent first callers wait here. A failed measurement is kept too and not retried, and
    // out then stays untouched.
    std::call_once(once, [] { measured = measure_(cached); });
    if (measured)
        out = cached;
    return measured;
}

} // namespace platform::gdi
