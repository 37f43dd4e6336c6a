// Digests and encodings used by the signed web-service calls and for ids.
#pragma once

#include <string>
#include <vector>

// MD5 of the bytes of `text` as 32 lower-case hexadecimal digits.
std::string md5_hex(const std::string& text);
// MD5 of a file's bytes, as md5_hex; empty when the file cannot be read.
std::string md5_of_file(const std::string& path);

// Standard Base64 ("=" padding). Output lines are broken after every 64
// characters, as OpenSSL's Base64 filter writes them, without a final line
// break; inputs of up to 48 bytes give one unbroken line.
std::string base64_encode(const std::vector<unsigned char>& bytes);

// The 20-byte HMAC-SHA1 of `data` keyed with the bytes of `key` (an empty key
// is allowed).
std::vector<unsigned char> hmac_sha1(const std::string& key, const std::string& data);
