// The UI thread: the thread that made the tool window, as the UI call
// target names it. Operations that only the UI thread may run check it in
// debug builds, so that a call from the wrong thread stops at once instead
// of racing with the UI thread.
#pragma once

// True on the UI thread, and on any thread while no UI thread is known
// (before the tool window exists, after its tear-down, in tests of single
// pieces).
bool on_ui_thread();

// Debug builds: stops the program, naming `operation` on stderr and in the
// log, when it runs on a thread other than the UI thread. Release builds:
// nothing.
#ifdef NDEBUG
inline void assert_ui_thread(const char*) {}
#else
void assert_ui_thread(const char* operation);
#endif
