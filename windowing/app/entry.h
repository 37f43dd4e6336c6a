// The process: the single-instance start, the application main and the
// ordered shutdown. Main thread only; it becomes the UI thread.
#pragma once

#include "platform/win/win_types.h"

// Admits one running instance and runs the program; the exit code: that of
// application_main, or -1 when another instance runs. The command line is
// not interpreted.
int WinMain(platform::win::hinstance instance, platform::win::hinstance previous,
            const char* command_line, int show);

// Opens the log, builds the tool window and its OpenGL surface, hands over
// to run and takes everything down in order. The exit code of run, or -1
// when OpenGL could not be started (the user has seen why).
int application_main();
