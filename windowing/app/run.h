// The application shell's run function: builds the application controller,
// runs the message loop until the quit message, then takes the controller
// down. Returns the process exit code: 0 after a normal end; -1 after a
// fatal error was shown or any exception ended the start or the loop (the
// controller is taken down all the same); -2 when the final clean-up
// throws. Provided by the application shell.
#pragma once

int run();
