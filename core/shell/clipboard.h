// Putting text on the clipboard. UI thread only.
#pragma once

#include <string>

// Offers `text` (UTF-8, cut at its first zero character) on the clipboard; a
// clipboard that cannot be taken is left unchanged. Throws std::bad_alloc
// when the copy cannot be allocated.
void set_clipboard_text(const std::string& text);
