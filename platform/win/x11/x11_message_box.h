// Message boxes on the X desktop: zenity asks the user; without it the text
// goes to standard error and the box answers its negative button.
#pragma once

#include <string>

namespace platform::win::x11 {

int zenity_message_box(const std::string& text, const std::string& caption, unsigned flags);

} // namespace platform::win::x11
