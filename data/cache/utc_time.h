// The times the download cache keeps: UTC with whole seconds, or unset.
#pragma once

#include <cstdint>
#include <string>

namespace bat {

struct utc_time {
    // The current UTC time; throws "could not convert calendar time to UTC
    // time" when the clock cannot be read as UTC.
    static utc_time now();
    // Reads "YYYY-MM-DD?HH:MM:SS" (any character between date and time, an
    // optional fraction dropped); unset for any other text.
    static utc_time from_text(const std::string& text);
    static utc_time from_seconds(std::int64_t seconds) { return utc_time{true, seconds}; }

    // ISO 8601 extended text ("2012-05-01T10:20:30"); "not-a-date-time" when unset.
    std::string text() const;

    // An unset time is earlier than nothing and later than nothing.
    bool earlier_than(const utc_time& other) const {
        return set && other.set && seconds < other.seconds;
    }

    bool set = false;
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00
};

} // namespace bat
