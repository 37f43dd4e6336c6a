// The UI thread's message loop as the program runs it: until the quit
// message, with a signal that asks the program to end
// (platform::win::wm_endsession) handed to `on_end_request`, which starts
// the program's own end; without one the loop ends as after a quit.
// `notus::impl::message_loop()` is this loop without a handler.
#pragma once

#include <functional>

namespace notus::impl {

void run_message_loop(const std::function<void()>& on_end_request);

} // namespace notus::impl
