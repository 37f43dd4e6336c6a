// Comparisons and encodings the stand-in server adds to the client's digest
// helpers (core/net/digest.h), which it uses for the signatures.
#pragma once

#include <string>

namespace quarlo_server {

// Base64 of `bytes` on one line, however long.
std::string base64_line(const std::string& bytes);

// True when the two texts are equal; the time taken does not depend on where
// they first differ.
bool equal_in_constant_time(const std::string& a, const std::string& b);

} // namespace quarlo_server
