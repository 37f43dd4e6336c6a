// Starting other programs: the default program for a URL or file, and the
// program associated with a file's type. Programs are always started from
// an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace platform::shell {

// Starts `argv` (argv[0] looked up on PATH) detached from this process and
// returns at once; true when the program was started. Headless: records the
// vector and starts nothing.
bool launch(const std::vector<std::string>& argv);

// Opens a URL or a file with the desktop's default program (xdg-open).
bool open_with_default_program(const std::string& target);

// The program associated with the type of the file at `path`: the first
// word of the Exec line of the desktop's default application for the file's
// MIME type; empty when there is none. Headless: the scripted association.
std::string find_executable(const std::string& path);

namespace headless_shell {

// Programs "started" on the headless desktop, oldest first.
std::vector<std::vector<std::string>> launches();
void clear_launches();

// The program find_executable reports on the headless desktop (empty: no
// association).
void set_association(const std::string& program);

} // namespace headless_shell

} // namespace platform::shell
