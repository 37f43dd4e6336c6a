#include "core/shell/clipboard.h"

#include "core/shell/bstr.h"
#include "platform/win/window_api.h"

void set_clipboard_text(const std::string& text) {
    // The clipboard takes UTF-16 text that ends at its first zero character.
    bstr wide = utf8_to_bstr(text);
    const size_t end = wide.find(u'\0');
    if (end != bstr::npos)
        wide.resize(end);
    platform::win::set_clipboard_text(bstr_to_utf8(wide));
}
