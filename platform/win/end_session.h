// The message a signal that asks the program to end becomes
// (platform/shell/end_signals.h): posted to the thread that looks at its
// queue next, with no window, wparam 1 and the signal's number in lparam.
#pragma once

namespace platform::win {

constexpr unsigned wm_endsession = 0x0016;

} // namespace platform::win
