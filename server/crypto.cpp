/*
 * Puts Base64 text on one line and compares texts without stopping at the first differing byte.
 */
#include "server/crypto.h"

#include "core/net/digest.h"

#include <algorithm>

namespace quarlo_server {

std::string base64_line(const std::string& bytes) {
    std::string out = base64_encode(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

bool equal_in_constant_time(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of every byte pair; one mismatch anywhere leaves it non-zero.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace quarlo_server
