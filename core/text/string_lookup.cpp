// The interface's lookups in the string table, with Boost.Format kept out of
// the header.
#include "core/text/string_table.h"

#include "core/log/log.h"

#include <boost/format.hpp>

#include <sstream>
#include <vector>

namespace vqm {

namespace {

// `text` formatted with `args` in order; throws boost::io::format_error when
// the placeholders do not fit the arguments.
std::string format_(const std::string& text, const std::vector<std::string>& args) {
    boost::format f(text);
    for (const auto& a : args)
        f % a;
    std::ostringstream out;
    out << f;
    return out.str();
}

void log_misfit_(const std::string& id, const char* which, const std::exception& e) {
    log_line line(product_prefix);
    line << "vqm::string_table::lookup_format"
         << ": " << which << " text of " << id << " does not fit its arguments, " << e.what();
    line.flush_error();
}

// The table's text for `id` formatted, or `fallback` formatted when the id
// is absent or its table text does not fit the arguments. A translated text
// comes from outside the program, so a bad one must not end the program;
// a fallback that does not fit either is returned as it stands.
std::string format_entry_(const std::string& id, const std::string& fallback,
                          const std::vector<std::string>& args) {
    if (const auto text = string_table::find(id)) {
        try {
            return format_(*text, args);
        } catch (const boost::io::format_error& e) {
            log_misfit_(id, "the table's", e);
        }
    }
    try {
        return format_(fallback, args);
    } catch (const boost::io::format_error& e) {
        log_misfit_(id, "the default", e);
        return fallback;
    }
}

} // namespace

std::string string_table::lookup(const std::string& id, const std::string& default_text) {
    const auto text = find(id);
    return text ? *text : default_text;
}

std::string string_table::lookup_format(const std::string& id, const std::string& default_text,
                                        const std::string& arg) {
    return format_entry_(id, default_text, {arg});
}

std::string string_table::lookup_format2(const std::string& id, const std::string& default_text,
                                         const std::string& arg1, const std::string& arg2) {
    return format_entry_(id, default_text, {arg1, arg2});
}

std::string string_table::lookup_or_key(const std::string& id, const std::string& arg) {
    const auto text = find(id);
    if (!text)
        return id;
    if (arg.empty())
        return *text;
    return format_entry_(id, id, {arg});
}

} // namespace vqm
