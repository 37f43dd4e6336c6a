// Helpers shared by the program-entry tests.
#pragma once

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace app_test {

using test_fixtures::scoped_env;

using test_fixtures::read_file;

} // namespace app_test
