#include "core/text/normal_form.h"

#include <glib.h>

#include <algorithm>

std::string to_nfc(const std::string& text) {
    // ASCII has one form only; most names never reach the tables.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || text.find('\0') != std::string::npos)
        return text;
    // GLib's tables follow the Unicode version GLib was built with; it
    // answers null for text that is not UTF-8.
    gchar* normal =
        g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC);
    if (!normal)
        return text;
    std::string out(normal);
    g_free(normal);
    return out;
}
