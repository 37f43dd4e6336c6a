#include "platform/shell/backend.h"

#include "platform/win/backend.h"

namespace platform::shell {

// The same choice the window system makes, read afresh each time so that
// tests can switch desktops.
bool headless() {
    return platform::win::default_backend_kind() == platform::win::backend_kind::headless;
}

} // namespace platform::shell
