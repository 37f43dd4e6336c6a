#include "platform/html/pictures/svg_placed_glyphs.h"

#include "platform/html/common/markup_escape.h"

#include <expat.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::html {
namespace {

constexpr char separator_ = '\x1f';
const char* const svg_namespace_ = "http://www.w3.org/2000/svg";
const char* const xml_namespace_ = "http://www.w3.org/XML/1998/namespace";

// The position attributes a list may give, in the order a placed glyph's
// <tspan> carries them.
constexpr std::array<const char*, 4> position_names_ = {"x", "y", "dx", "dy"};

// A name as the reader gives it: "uri<sep>local<sep>prefix", "uri<sep>local"
// (no prefix) or "local" (no namespace).
struct name_ {
    std::string uri, local, prefix;

    std::string qualified() const { return prefix.empty() ? local : prefix + ':' + local; }
};

name_ split_name_(const char* s) {
    name_ n;
    const char* first = std::strchr(s, separator_);
    if (!first) {
        n.local = s;
        return n;
    }
    n.uri.assign(s, first);
    const char* second = std::strchr(first + 1, separator_);
    if (!second) {
        n.local = first + 1;
        return n;
    }
    n.local.assign(first + 1, second);
    n.prefix = second + 1;
    return n;
}

// One value of a list of coordinates or lengths: a number (a sign, digits
// with a decimal point, an exponent), with a unit or a percent sign after
// it.
bool is_length_(const std::string& token) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9')
            ++at;
        return at > from;
    };
    if (at < token.size() && (token[at] == '+' || token[at] == '-'))
        ++at;
    bool number = digits();
    if (at < token.size() && token[at] == '.') {
        ++at;
        number = digits() || number;
    }
    if (!number)
        return false;
    if (at + 1 < token.size() && (token[at] == 'e' || token[at] == 'E') &&
        token.compare(at, 2, "em") != 0 && token.compare(at, 2, "ex") != 0) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-'))
            ++at;
        if (!digits())
            return false;
    }
    static const char* const units[] = {"", "%", "px", "em", "ex", "in", "cm", "mm", "pt", "pc"};
    for (const char* unit : units)
        if (token.compare(at, std::string::npos, unit) == 0)
            return true;
    return false;
}

// The values of a list, split at blanks and commas; false when one of them
// is not a length.
bool split_list_(const char* value, std::vector<std::string>& values) {
    values.clear();
    std::string token;
    for (const char* c = value;; ++c) {
        const bool at_end = *c == '\0';
        if (at_end || *c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == ',') {
            if (!token.empty()) {
                if (!is_length_(token))
                    return false;
                values.push_back(std::move(token));
                token.clear();
            }
            if (at_end)
                return true;
            continue;
        }
        token += *c;
    }
}

// An element inside a <text>, the <text> itself first.
struct element_ {
    std::string name;   // as written, with its prefix
    std::string prefix; // its prefix, which names the SVG namespace where it is
    // Its attributes as written out again (its namespace declarations
    // first); a positioned element's positions and every xml:space are not
    // among them.
    std::vector<std::pair<std::string, std::string>> attributes;
    bool positioned = false; // <text>, <tspan>, <altGlyph>: it may place characters
    std::array<std::vector<std::string>, position_names_.size()> lists;
    // Its position attributes as written, for a text whose glyphs are not
    // given pieces of their own.
    std::vector<std::pair<std::string, std::string>> positions;
    std::size_t first = 0; // the index of its first character
};

// What a <text> holds, in order.
struct piece_ {
    enum kind_t { open, close, chars, as_written } kind = chars;
    std::size_t element = 0; // open, close: index into the text's elements
    std::string text;        // chars: as read, then with its white space handled
    std::size_t count = 0;   // chars: the characters of `text` as read
    bool preserve = false;   // chars: its element's xml:space is "preserve"
    std::size_t from = 0;    // as_written: the element's bytes in the source
    std::size_t to = 0;
};

struct text_ {
    std::size_t from = 0, to = 0; // its bytes in the source
    std::vector<element_> elements;
    std::vector<piece_> pieces;
    bool lists = false;    // some list has more than one value
    bool long_run = false; // some run of characters is longer than max_svg_text_run
    // Its glyphs are not placed one by one: a text path, a reference, a list
    // that is no list.
    bool keep = false;
};

struct reader_ {
    XML_Parser parser = nullptr;
    const std::string* source = nullptr;
    std::vector<bool> preserve; // per open element of the document: xml:space="preserve"
    std::vector<std::pair<std::string, std::string>> declared; // for the next start tag
    std::vector<text_> rewritten; // the texts to write again, in document order
    text_ text;
    bool in_text = false;
    std::vector<std::size_t> open; // the open elements of `text`
    std::size_t written_depth = 0; // > 0 inside an element of `text` copied as written
    std::size_t written_from = 0;
    bool failed = false; // the source cannot be rewritten faithfully

    // Where the tag just read begins, checked to be a tag of the source (not
    // of an entity's text); npos when it is not.
    std::size_t tag_start_() const {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        if (at < 0 || static_cast<std::size_t>(at) >= source->size() || (*source)[at] != '<')
            return std::string::npos;
        return static_cast<std::size_t>(at);
    }
    // Where the element whose end was just read ends in the source, given
    // where its start tag began; npos when that is not in the source.
    std::size_t element_end_(std::size_t start) const {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const int count = XML_GetCurrentByteCount(parser);
        if (at < 0 || static_cast<std::size_t>(at) > source->size())
            return std::string::npos;
        // After an empty-element tag the reader stands past it; an end tag
        // is read as one of its own.
        const std::size_t end = static_cast<std::size_t>(at) + static_cast<std::size_t>(count);
        if (count > 0 && source->compare(static_cast<std::size_t>(at), 2, "</") != 0)
            return std::string::npos;
        if (end > source->size() || end <= start || (*source)[end - 1] != '>')
            return std::string::npos;
        return end;
    }

    void start_(const char* raw_name, const char** attributes) {
        const name_ name = split_name_(raw_name);
        bool preserve_here = preserve.empty() ? false : preserve.back();
        for (int i = 0; attributes[i]; i += 2) {
            const name_ a = split_name_(attributes[i]);
            if (a.uri == xml_namespace_ && a.local == "space")
                preserve_here = std::strcmp(attributes[i + 1], "preserve") == 0;
        }
        preserve.push_back(preserve_here);
        auto declarations = std::move(declared);
        declared.clear();
        if (failed)
            return;
        if (in_text && written_depth > 0) {
            ++written_depth;
            return;
        }
        // librsvg takes elements of no namespace for SVG's too.
        const bool svg = name.uri == svg_namespace_ || name.uri.empty();
        if (!in_text && !(svg && name.local == "text"))
            return;
        if (in_text) {
            if (svg && (name.local == "textPath" || name.local == "tref"))
                text.keep = true;
            if (!svg || !(name.local == "tspan" || name.local == "altGlyph" || name.local == "a")) {
                // Not text of the line (a title, a description, another
                // vocabulary): kept as it is written.
                written_from = tag_start_();
                if (written_from == std::string::npos)
                    failed = true;
                written_depth = 1;
                return;
            }
        } else {
            text = text_{};
            text.from = tag_start_();
            const std::string written = name.qualified();
            if (text.from == std::string::npos ||
                source->compare(text.from + 1, written.size(), written) != 0) {
                failed = true;
                return;
            }
            in_text = true;
            open.clear();
        }
        element_ e;
        e.name = name.qualified();
        e.prefix = name.prefix;
        e.positioned = name.local != "a";
        for (const auto& [prefix, uri] : declarations)
            e.attributes.emplace_back(prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri);
        for (int i = 0; attributes[i]; i += 2) {
            const name_ a = split_name_(attributes[i]);
            if (a.uri == xml_namespace_ && a.local == "space")
                continue;
            std::size_t list = position_names_.size();
            for (std::size_t k = 0; k < position_names_.size(); ++k)
                if (a.uri.empty() && a.local == position_names_[k])
                    list = k;
            if (e.positioned && list < position_names_.size()) {
                e.positions.emplace_back(a.qualified(), attributes[i + 1]);
                if (!split_list_(attributes[i + 1], e.lists[list]))
                    text.keep = true;
                if (e.lists[list].size() > 1)
                    text.lists = true;
                continue;
            }
            e.attributes.emplace_back(a.qualified(), attributes[i + 1]);
        }
        text.elements.push_back(std::move(e));
        piece_ p;
        p.kind = piece_::open;
        p.element = text.elements.size() - 1;
        text.pieces.push_back(std::move(p));
        open.push_back(text.elements.size() - 1);
    }

    void end_() {
        preserve.pop_back();
        if (failed || !in_text)
            return;
        if (written_depth > 0) {
            if (--written_depth > 0)
                return;
            piece_ p;
            p.kind = piece_::as_written;
            p.from = written_from;
            p.to = element_end_(written_from);
            if (p.to == std::string::npos)
                failed = true;
            text.pieces.push_back(std::move(p));
            return;
        }
        piece_ p;
        p.kind = piece_::close;
        p.element = open.back();
        text.pieces.push_back(std::move(p));
        open.pop_back();
        if (!open.empty())
            return;
        in_text = false;
        text.to = element_end_(text.from);
        if (text.to == std::string::npos)
            failed = true;
        else if ((text.lists && !text.keep) || text.long_run)
            rewritten.push_back(std::move(text));
    }

    void chars_(const char* s, int length) {
        if (failed || !in_text || written_depth > 0)
            return;
        if (text.pieces.empty() || text.pieces.back().kind != piece_::chars) {
            piece_ p;
            p.kind = piece_::chars;
            p.preserve = preserve.back();
            text.pieces.push_back(std::move(p));
        }
        piece_& p = text.pieces.back();
        p.text.append(s, static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                ++p.count;
        if (p.count > max_svg_text_run)
            text.long_run = true;
    }

    static void XMLCALL on_start_(void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<reader_*>(data)->start_(name, attributes);
    }
    static void XMLCALL on_end_(void* data, const XML_Char*) {
        static_cast<reader_*>(data)->end_();
    }
    static void XMLCALL on_chars_(void* data, const XML_Char* s, int length) {
        static_cast<reader_*>(data)->chars_(s, length);
    }
    static void XMLCALL on_namespace_(void* data, const XML_Char* prefix, const XML_Char* uri) {
        static_cast<reader_*>(data)->declared.emplace_back(prefix ? prefix : "", uri ? uri : "");
    }
    static void XMLCALL on_skipped_entity_(void* data, const XML_Char*, int) {
        // Text that cannot be written again as it was read.
        auto* r = static_cast<reader_*>(data);
        if (r->in_text)
            r->failed = true;
    }
};

// The character data of a text with its white space handled as xml:space
// says, over the whole text: by default line ends go, tabs become blanks,
// blanks at its start and end go and a run of blanks becomes one; where
// white space is preserved, line ends and tabs become blanks and every
// blank stays.
void handle_white_space_(text_& text) {
    bool after_blank = true; // nothing kept yet counts as a blank before
    for (piece_& p : text.pieces) {
        if (p.kind != piece_::chars)
            continue;
        std::string kept;
        kept.reserve(p.text.size());
        for (char c : p.text) {
            if (c == '\n' || c == '\r') {
                if (!p.preserve)
                    continue;
                c = ' ';
            }
            if (c == '\t')
                c = ' ';
            if (c == ' ' && after_blank && !p.preserve)
                continue;
            kept += c;
            after_blank = c == ' ';
        }
        p.text = std::move(kept);
    }
    for (auto p = text.pieces.rbegin(); p != text.pieces.rend(); ++p) {
        if (p->kind != piece_::chars)
            continue;
        if (p->preserve)
            break;
        while (!p->text.empty() && p->text.back() == ' ')
            p->text.pop_back();
        if (!p->text.empty())
            break;
    }
}

// A character that is drawn with the one before it (a combining mark, a
// variation selector, the parts of a joined sequence).
bool joins_previous_(gunichar c, gunichar previous) {
    return g_unichar_ismark(c) || c == 0x200D || previous == 0x200D;
}

// A start tag of the text written again; `placed` when its glyphs are given
// pieces of their own, which carry its positions instead of it.
void append_start_tag_(std::string& out, const element_& e, bool root, bool placed) {
    out += '<';
    out += e.name;
    const auto append = [&out](const std::string& name, const std::string& value) {
        out += ' ';
        out += name;
        out += "=\"";
        append_markup_escaped(out, value, true);
        out += '"';
    };
    for (const auto& [name, value] : e.attributes)
        append(name, value);
    if (!placed)
        for (const auto& [name, value] : e.positions)
            append(name, value);
    // The white space is handled already.
    if (root)
        out += " xml:space=\"preserve\"";
    out += '>';
}

// The positions of the character at `index` inside the `open` elements,
// each from the innermost element whose list reaches it; none when no list
// does.
std::array<const std::string*, position_names_.size()>
positions_of_(const text_& text, const std::vector<std::size_t>& open, std::size_t index) {
    std::array<const std::string*, position_names_.size()> values{};
    for (std::size_t k = 0; k < position_names_.size(); ++k)
        for (auto e = open.rbegin(); e != open.rend(); ++e) {
            const element_& el = text.elements[*e];
            const std::size_t at = index - el.first;
            if (el.positioned && at < el.lists[k].size()) {
                values[k] = &el.lists[k][at];
                break;
            }
        }
    return values;
}

// Character data of the text inside the `open` elements, its first
// character the `index`-th of the text: when `placed`, each placed character
// begins a <tspan> with its positions, which also holds the characters that
// follow it unplaced, so that they go on from it as the text sets them (with
// its letter spacing and kerning between them). A run of characters longer
// than max_svg_text_run goes on in a <tspan> of no position of its own, cut
// after a blank (or, in a run of no blank, at twice that length).
void append_chars_(std::string& out, const text_& text, const std::vector<std::size_t>& open,
                   const std::string& chars, std::size_t& index, bool placed, std::size_t& pieces) {
    const std::string& prefix = text.elements[open.back()].prefix;
    const std::string tspan = prefix.empty() ? "tspan" : prefix + ":tspan";
    bool in_piece = false;
    std::size_t run = 0; // characters since the last piece began
    bool after_blank = false;
    const char* c = chars.c_str();
    const char* const end = c + chars.size();
    while (c < end) {
        // One character and those drawn with it, which take their values of
        // the lists along.
        const char* cluster_end = g_utf8_next_char(c);
        gunichar previous = g_utf8_get_char(c);
        std::size_t joined = 0;
        while (cluster_end < end) {
            const gunichar next = g_utf8_get_char(cluster_end);
            if (!joins_previous_(next, previous))
                break;
            previous = next;
            cluster_end = g_utf8_next_char(cluster_end);
            ++joined;
        }
        std::array<const std::string*, position_names_.size()> values{};
        if (placed)
            values = positions_of_(text, open, index);
        if (run >= max_svg_text_run && (after_blank || run >= 2 * max_svg_text_run) &&
            std::none_of(values.begin(), values.end(), [](const std::string* v) { return v; })) {
            if (in_piece)
                out += "</" + tspan + ">";
            out += '<';
            out += tspan;
            out += '>';
            in_piece = true;
            run = 0;
        }
        if (std::any_of(values.begin(), values.end(), [](const std::string* v) { return v; })) {
            if (in_piece)
                out += "</" + tspan + ">";
            out += '<';
            out += tspan;
            for (std::size_t k = 0; k < position_names_.size(); ++k)
                if (values[k]) {
                    out += ' ';
                    out += position_names_[k];
                    out += "=\"";
                    append_markup_escaped(out, *values[k], true);
                    out += '"';
                }
            out += '>';
            in_piece = true;
            run = 0;
            ++pieces;
        }
        append_markup_escaped(out, std::string_view(c, static_cast<std::size_t>(cluster_end - c)),
                              false);
        index += 1 + joined;
        run += 1 + joined;
        after_blank = *c == ' ';
        c = cluster_end;
    }
    if (in_piece)
        out += "</" + tspan + ">";
}

// The text written again, each placed character beginning a <tspan> that
// carries its positions when `placed` (else its elements keep their lists),
// its long runs of characters cut.
std::string rewritten_(text_& text, const std::string& source, bool placed, std::size_t& pieces) {
    std::string out;
    out.reserve((text.to - text.from) * 2);
    std::vector<std::size_t> open;
    std::size_t index = 0; // of the next character in the text
    for (const piece_& p : text.pieces) {
        switch (p.kind) {
        case piece_::open:
            append_start_tag_(out, text.elements[p.element], open.empty(), placed);
            text.elements[p.element].first = index;
            open.push_back(p.element);
            break;
        case piece_::close:
            out += "</";
            out += text.elements[p.element].name;
            out += '>';
            open.pop_back();
            break;
        case piece_::as_written:
            out.append(source, p.from, p.to - p.from);
            break;
        case piece_::chars:
            append_chars_(out, text, open, p.text, index, placed, pieces);
            break;
        }
    }
    return out;
}

} // namespace

std::string svg_with_placed_glyphs(const std::string& svg) {
    if (svg.find("text") == std::string::npos || svg.size() > static_cast<std::size_t>(INT_MAX))
        return svg;
    XML_Parser parser = XML_ParserCreateNS(nullptr, separator_);
    if (!parser)
        return svg;
    reader_ r;
    r.parser = parser;
    r.source = &svg;
    XML_SetUserData(parser, &r);
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    XML_SetElementHandler(parser, reader_::on_start_, reader_::on_end_);
    XML_SetCharacterDataHandler(parser, reader_::on_chars_);
    XML_SetStartNamespaceDeclHandler(parser, reader_::on_namespace_);
    XML_SetSkippedEntityHandler(parser, reader_::on_skipped_entity_);
    // Never read external DTDs or parameter entities.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool ok =
        XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), XML_TRUE) != XML_STATUS_ERROR;
    XML_ParserFree(parser);
    if (!ok || r.failed || r.rewritten.empty())
        return svg;
    std::string out;
    out.reserve(svg.size() + svg.size() / 2);
    std::size_t copied = 0;
    std::size_t pieces = 0; // placed glyphs given pieces of their own
    for (text_& text : r.rewritten) {
        out.append(svg, copied, text.from - copied);
        handle_white_space_(text);
        // A text kept as written (along a path, or with a list that is no
        // list) is written again only for its long runs, its lists as they
        // are.
        std::size_t placed = 0;
        std::string written = rewritten_(text, svg, !text.keep, placed);
        if (pieces + placed > max_svg_placed_glyphs) {
            // Past the bound, a text keeps its lists unsplit: librsvg sets it
            // from its first position on.
            std::size_t none = 0;
            written = rewritten_(text, svg, false, none);
        } else {
            pieces += placed;
        }
        out += written;
        copied = text.to;
    }
    out.append(svg, copied, std::string::npos);
    return out;
}

} // namespace platform::html
