// The chapters of a test book for the page benchmarks: a book unpacked into
// a scratch folder, its spine documents in reading order, and the largest
// of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Unpacks every entry of a book whose name stays inside `dir`; false (with a
// message on stderr) when the book cannot be read.
bool unpack(const std::string& archive, const std::filesystem::path& dir);

// The spine documents of an unpacked book, in reading order.
std::vector<std::filesystem::path> spine(const std::filesystem::path& root);

// The largest file of the list; the list must not be empty.
std::filesystem::path largest(const std::vector<std::filesystem::path>& files);

} // namespace bench
