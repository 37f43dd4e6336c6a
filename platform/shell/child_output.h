// Running a helper program and collecting what it writes.
#pragma once

#include <string>
#include <vector>

namespace platform::shell {

// Runs argv (the program looked up in PATH) and returns all it wrote to its
// standard output; empty when it cannot start or does not exit with 0. With
// `discard_errors` its standard error goes to /dev/null.
std::string read_child_output(const std::vector<std::string>& argv, bool discard_errors);

} // namespace platform::shell
