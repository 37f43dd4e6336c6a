// The signals that ask the program to end: SIGTERM (what a desktop's log-out
// or shutdown sends), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// closed). The handler does no work: it marks the request and writes one
// byte to a pipe whose read end the window system's wait watches, so that
// the UI thread wakes and runs the program's own ordered end, as the close
// button does. A second signal that comes before the program has taken the
// first (its UI thread is stuck) ends the process at once, with the signal's
// default action.
#pragma once

namespace platform::shell {

// Installs the handlers (once; later calls do nothing). Call it before
// threads start, so that every thread's mask leaves the signals deliverable.
void catch_end_signals();
// Puts the default actions back and forgets a pending request.
void release_end_signals();
// The read end of the pipe the handler writes to, for a wait to watch; -1
// before catch_end_signals.
int end_signal_fd();
// The signal that asked for the end since the last call, 0 when none; empties
// the pipe. After it, a further signal asks again.
int take_end_signal();

} // namespace platform::shell
