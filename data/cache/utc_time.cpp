/*
 * Converts between the system clock, date text and the whole seconds a utc_time holds. Both now()
 * and from_text() end in from_seconds(), which marks the value as set, while a special parse
 * result gives an unset time.
 */
#include "data/cache/utc_time.h"

#include "core/text/time_text.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <ctime>
#include <stdexcept>

namespace bat {

utc_time utc_time::now() {
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    if (t == static_cast<std::time_t>(-1) || !::gmtime_r(&t, &parts))
        throw std::runtime_error("could not convert calendar time to UTC time");
    return from_seconds(static_cast<std::int64_t>(t));
}

utc_time utc_time::from_text(const std::string& text) {
    // Whatever separates date and time is skipped.
    std::string normal = text;
    // Index 10 is the place right after "YYYY-MM-DD", so "2012-05-01T10:20:30" becomes "2012-05-01
    // 10:20:30". Shorter text has no such place and stays as it is.
    if (normal.size() > 10)
        normal[10] = ' ';
    const boost::posix_time::ptime t = parse_time(normal);
    if (t.is_special())
        return {};
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return from_seconds((t - epoch).total_seconds());
}

std::string utc_time::text() const {
    if (!set)
        return "not-a-date-time";
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!::gmtime_r(&t, &parts))
        return "not-a-date-time";
    char out[32];
    // The usual result has 19 characters and fits well; strftime returns 0 when it does not, which
    // would give an empty text.
    const std::size_t n = std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &parts);
    return std::string(out, n);
}

} // namespace bat
