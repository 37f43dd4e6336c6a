#include "core/text/time_text.h"

#include "core/log/caught.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>

std::string format_time(const boost::posix_time::ptime& time) {
    std::ostringstream out;
    // The facet's default format "%Y-%b-%d %H:%M:%S%F %z" drops the zone and
    // its blank for a plain ptime, and the fraction when it is zero.
    out.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet()));
    out << time;
    return out.str();
}

boost::posix_time::ptime parse_time(const std::string& text) {
    boost::posix_time::ptime result(boost::posix_time::not_a_date_time);
    std::string normal = text;
    // The files write ISO 8601 with "T" between date and time; the format
    // below names a blank there.
    if (normal.size() > 10 && normal[10] == 'T')
        normal[10] = ' ';
    try {
        auto* facet = new boost::posix_time::time_input_facet();
        facet->set_iso_extended_format();
        std::istringstream in(normal);
        in.imbue(std::locale(std::locale::classic(), facet));
        in >> result;
        if (in.fail())
            return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    } catch (const std::exception&) {
        // Discarded: a text that cannot be read is not a date, as promised.
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    }
    return result;
}

boost::posix_time::ptime to_local_time(const boost::posix_time::ptime& utc) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    if (utc.is_special() || utc < epoch)
        return utc;
    try {
        return boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(utc);
    } catch (const std::exception& e) {
        log_caught("to_local_time: " + boost::posix_time::to_simple_string(utc), e);
        return utc;
    }
}
