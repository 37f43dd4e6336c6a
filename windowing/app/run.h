// The application shell's run function: builds the application controller,
// runs the message loop until the quit message, then takes the controller
// down. Returns the process exit code (0 normal, -1 after a standard
// exception, -2 after any other). Provided by the application shell.
#pragma once

int run();
