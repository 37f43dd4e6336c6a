/*
 * Turns document pieces into XML on a stream. Text and attribute values first lose the forbidden
 * characters and are then escaped, raw text is only filtered, and names go out as given. The
 * writer keeps nothing but the stream, so matching start and end tags is up to the caller; each
 * call returns the writer for chaining.
 */
#include "core/xml/writer.h"

#include "platform/html/common/markup_escape.h"

namespace jj::xml {

void escape_text(const std::string& text, std::string& out) {
    platform::html::append_markup_escaped(out, text, false);
}

void escape_attribute(const std::string& text, std::string& out) {
    out.reserve(out.size() + text.size());
    for (char ch : text) {
        if (ch == '"')
            out += "&quot;";
        else
            out += ch;
    }
}

void drop_forbidden_chars(const std::string& text, std::string& out) {
    out.reserve(out.size() + text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, bytes from 0x80 up stay clear of the control range; as a signed
        // char, 0xC3 would be negative and get dropped.
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            continue;
        if (b == 0xEF && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
            const auto c = static_cast<unsigned char>(text[i + 2]);
            if (c == 0xBE || c == 0xBF) { // U+FFFE, U+FFFF
                i += 2;
                continue;
            }
        }
        // ED 9F BF (U+D7FF) is still an ordinary character, so the second byte decides. For ED A0
        // 80 the index moves to the 80 and the loop goes on after it.
        if (b == 0xED && i + 2 < n && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
            i += 2; // an encoded surrogate (U+D800..U+DFFF)
            continue;
        }
        out += static_cast<char>(b);
    }
}

namespace {

// Lets most text skip the filtering pass. Any EF or ED byte fails the test, even in a permitted
// character; that costs only the slower pass, which keeps such a character.
bool clean(const std::string& text) {
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0xEF || b == 0xED)
            return false;
    }
    return true;
}

// `text` as it may stand in a document.
std::string allowed(const std::string& text) {
    if (clean(text))
        return text;
    std::string out;
    drop_forbidden_chars(text, out);
    return out;
}

} // namespace

writer& writer::write_declaration(const event::xml_decl& decl) {
    out_ << "<?xml version=\"" << decl.version << "\" encoding=\"UTF-8\"?>";
    return *this;
}

writer& writer::start_tag(const event::start_element& element) {
    out_ << '<' << element.name;
    for (const auto& a : element.attributes) {
        std::string value;
        // The flag true turns the double quote into a reference as well, so a value cannot end its
        // own double-quoted attribute.
        platform::html::append_markup_escaped(value, allowed(a.value), true);
        out_ << ' ' << a.name << '=' << a.quote << value << a.quote;
    }
    out_ << '>';
    return *this;
}

writer& writer::end_tag(const std::string& name) {
    out_ << "</" << name << '>';
    return *this;
}

writer& writer::write_text(const std::string& text) {
    std::string escaped;
    escape_text(allowed(text), escaped);
    out_ << escaped;
    return *this;
}

writer& writer::write_raw(const std::string& text) {
    out_ << allowed(text);
    return *this;
}

} // namespace jj::xml
