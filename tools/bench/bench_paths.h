// Where the benchmarks find the source tree and the shared test books.
//
// Only tools/bench/bench_paths.cpp is compiled with these absolute paths, so
// every other benchmark source compiles to the same object in any clone, and
// a clone in another folder reuses the compiler cache of the first.
#pragma once

#include <string>

namespace bench_paths {

// The root of the source tree.
const std::string& source_dir();
// The shared test data (the test books are in its "epub" folder).
const std::string& testdata_dir();
// The shared test copy of Moby-Dick, the default book of the benchmarks.
std::string default_book();

} // namespace bench_paths
