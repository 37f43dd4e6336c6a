// Telling the user about a failure that ends the program.
#pragma once

#include <string>

// UI thread only. Shows the first fatal message of the process in a
// task-modal box without owner and, once it is closed, asks the message loop
// to end (exit code 0). Later calls do nothing: the program is already on
// its way out, and from now on no queued UI call runs.
void show_message(const std::string& caption, const std::string& text);

// Any thread: shows the message on the UI thread through the UI call queue
// and returns once the box is closed (at once when there is no tool window
// or another fatal message came first).
void show_fatal_error(const std::string& caption, const std::string& text);
