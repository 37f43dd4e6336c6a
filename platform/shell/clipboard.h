// Text on the desktop's clipboard.
#pragma once

#include <string>

namespace platform::shell {

// Offers `text` (UTF-8) as the clipboard's content; false when the clipboard
// could not be taken (it is then left unchanged). x11: this process becomes
// the owner of the CLIPBOARD selection and serves it as UTF8_STRING from a
// thread of its own until another program takes the selection. Headless:
// kept in memory.
bool set_clipboard_text(const std::string& text);

// The text this process offers, or the headless clipboard's text; empty
// when the clipboard has been taken by another program.
std::string clipboard_text();

} // namespace platform::shell
