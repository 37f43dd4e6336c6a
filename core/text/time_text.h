// The two time texts: one shown to the user, one read back from files.
#pragma once

#include <string>

namespace boost {
namespace posix_time {
class ptime;
}
} // namespace boost

// "2012-May-01 10:20:30", with ".250000" appended only when the fraction of a
// second is not zero. Special values print as Boost writes them
// ("not-a-date-time").
std::string format_time(const boost::posix_time::ptime& time);

// Reads "YYYY-MM-DD HH:MM:SS[.ffffff]" or the same with "T" between date and
// time (the form the item-tree files write). Gives not-a-date-time for a text
// that does not match.
boost::posix_time::ptime parse_time(const std::string& text);

// The local time of the UTC time `utc`. Times before 1970, which the C
// library's conversion cannot take, and special values are given back as
// they are, in UTC.
boost::posix_time::ptime to_local_time(const boost::posix_time::ptime& utc);
