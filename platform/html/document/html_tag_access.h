#pragma once
// Reading and setting what the engine keeps in protected members of an HTML
// element and that the document's passes need (its line boxes, alignment,
// overflow and display). Included only by the sources of the document room.
#include <litehtml.h>

namespace platform::html {

struct tag_access : litehtml::html_tag {
    static const litehtml::string_map& attrs(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_attrs);
    }
    static litehtml::box::vector& boxes(litehtml::html_tag& t) { return t.*(&tag_access::m_boxes); }
    static litehtml::text_align align(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_text_align);
    }
    static litehtml::overflow& overflow(litehtml::html_tag& t) {
        return t.*(&tag_access::m_overflow);
    }
    static litehtml::style_display& display(litehtml::html_tag& t) {
        return t.*(&tag_access::m_display);
    }
};

} // namespace platform::html
