#include "platform/shell/backend.h"

#include <cstdlib>
#include <cstring>

namespace platform::shell {

bool headless() {
    const char* chosen = std::getenv("QUARLO_PLATFORM");
    if (chosen && std::strcmp(chosen, "headless") == 0)
        return true;
    if (chosen && std::strcmp(chosen, "x11") == 0)
        return false;
    const char* display = std::getenv("DISPLAY");
    return !display || !*display;
}

} // namespace platform::shell
