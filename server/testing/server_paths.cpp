/*
 * Turns two path macros set at compile time into strings built on first call and kept until exit.
 */
#include "server/testing/server_paths.h"

namespace quarlo_server::testing {

const std::string& server_executable() {
    static const std::string path = QUARLO_SERVER_EXE;
    return path;
}

const std::string& server_tsan_suppressions() {
    static const std::string path = QUARLO_SERVER_TSAN_SUPPRESSIONS;
    return path;
}

} // namespace quarlo_server::testing
