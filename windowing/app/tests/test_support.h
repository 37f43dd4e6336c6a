// Helpers shared by the program-entry tests.
#pragma once

#include "tests/fixtures/scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace app_test {

using test_fixtures::scoped_env;

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace app_test
