/*
 * Reaches state that litehtml keeps in protected members, by way of the accessor structs in the
 * header. Where the member belongs to a derived class a dynamic_cast comes first, so an element of
 * another class yields null, or an empty string from text_source, instead of a wrong read.
 */
#include "platform/html/common/element_access.h"

#include <el_text.h>

#include <cctype>

namespace platform::html {

const litehtml::string_map* element_attributes(const litehtml::element& el) {
    auto* tag = dynamic_cast<const litehtml::html_tag*>(&el);
    return tag ? &tag_access::attrs(*tag) : nullptr;
}

litehtml::box* element_box(const litehtml::element& el) {
    return element_access::box(el);
}

int box_right_limit(const litehtml::box& b) {
    return box_access::right_limit(b);
}

// The pointer is the c_str() of a string inside the element, so it lasts only until that string
// changes or the element goes.
const char* text_draw_buffer(litehtml::element& el) {
    auto* t = dynamic_cast<litehtml::el_text*>(&el);
    return t ? text_access::buffer(*t) : nullptr;
}

const std::string& text_source(litehtml::element& el) {
    // Static because a reference to it is returned.
    static const std::string empty;
    auto* t = dynamic_cast<litehtml::el_text*>(&el);
    return t ? text_access::source(*t) : empty;
}

bool is_text_element(const litehtml::element& el) {
    return dynamic_cast<const litehtml::el_text*>(&el) != nullptr;
}

std::string lower_case(std::string s) {
    // Without the cast to unsigned char a byte above 0x7F could reach tolower as a negative value,
    // which is undefined.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string lower_case(const char* s) {
    return lower_case(std::string(s ? s : ""));
}

std::string upper_case(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace platform::html
