// Which desktop the shell services talk to: the real X desktop or the
// in-memory one that tests drive. QUARLO_PLATFORM=x11|headless chooses; by
// default x11 when DISPLAY is set, else headless.
#pragma once

namespace platform::shell {

bool headless();

} // namespace platform::shell
