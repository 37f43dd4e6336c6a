#include "tools/bench/bench_paths.h"

namespace bench_paths {

const std::string& source_dir() {
    static const std::string path = QUARLO_SOURCE_DIR;
    return path;
}

const std::string& testdata_dir() {
    static const std::string path = QUARLO_TESTDATA_DIR;
    return path;
}

} // namespace bench_paths
