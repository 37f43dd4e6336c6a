// Where the tests find the stand-in server's executable and its
// ThreadSanitizer suppressions.
//
// Only server/testing/server_paths.cpp is compiled with these absolute
// paths, so the sources that start the server compile to the same objects in
// any clone, and a clone in another folder reuses the compiler cache of the
// first.
#pragma once

#include <string>

namespace quarlo_server::testing {

// The quarlo-server executable of this build tree.
const std::string& server_executable();
// The suppressions file a ThreadSanitizer build of the server runs with.
const std::string& server_tsan_suppressions();

} // namespace quarlo_server::testing
