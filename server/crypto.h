// Digests the stand-in server needs to check what clients send.
#pragma once

#include <string>

namespace quarlo_server {

// MD5 of the bytes of `text` as 32 lower-case hexadecimal digits.
std::string md5_hex(const std::string& text);

// 20-byte HMAC-SHA1 of `text` keyed with the bytes of `key`.
std::string hmac_sha1(const std::string& key, const std::string& text);

// Standard Base64 with "=" padding, on one line.
std::string base64_encode(const std::string& bytes);

// True when the two texts are equal; the time taken does not depend on where
// they first differ.
bool equal_in_constant_time(const std::string& a, const std::string& b);

} // namespace quarlo_server
