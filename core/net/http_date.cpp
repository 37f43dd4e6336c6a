/*
 * Converts between time_t and the GMT date text of HTTP, at a resolution of whole seconds.
 */
#include "core/net/http_date.h"

namespace tb {
namespace ft {

std::string http_date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

std::optional<std::time_t> parse_http_date(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end)
        return std::nullopt;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end)
        return std::nullopt;
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
    return timegm(&tm);
}

} // namespace ft
} // namespace tb
