#include "platform/html/source/xhtml_prepass.h"

#include "platform/html/common/markup_escape.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/source/css_namespaces.h"
#include "platform/html/source/namespace_scope.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace platform::html {
namespace {

bool is_void_element_(const char* name) {
    static const char* const names[] = {"area",  "base",     "br",    "col",    "command",
                                        "embed", "hr",       "img",   "input",  "keygen",
                                        "link",  "meta",     "param", "source", "track",
                                        "wbr",   "basefont", "frame", "isindex"};
    for (const char* n : names)
        if (strcasecmp(n, name) == 0)
            return true;
    return false;
}

// Elements whose content an HTML parser takes as raw text: escaping their
// text would change it.
bool is_raw_text_element_(const char* name) {
    static const char* const names[] = {"script", "style", "xmp", "iframe", "noembed", "noframes"};
    for (const char* n : names)
        if (strcasecmp(n, name) == 0)
            return true;
    return false;
}

// An <svg> element of the page being captured: its markup is cut out of the
// page and shown as a picture of it.
struct svg_capture_ {
    size_t from = 0;                                       // where its start tag begins in `out`
    size_t depth = 0;                                      // open elements when it began
    std::vector<std::pair<std::string, std::string>> keep; // attributes the picture keeps
    size_t declarations_at = 0;     // in `out`: where its start tag's attributes end
    std::set<std::string> declared; // by its start tag ("xmlns:p")
    std::set<std::string> used;     // the prefixes its elements and attributes are named with
};

struct writer_ {
    std::string out;
    bool open_start = false; // a start tag was written without its closing '>'
    std::vector<bool> raw;   // per open element: content is raw text
    // The namespaces the open elements declare (xmlns and xmlns:*).
    namespace_scope namespaces;
    bool capturing = false;
    svg_capture_ svg;
    // The style sheets an SVG document links before its root element
    // (<?xml-stylesheet?>), which its picture keeps.
    std::string linked_sheets;
    // The bytes of the namespace declarations given to the page's <svg>
    // elements so far, and how many they may be all together.
    std::size_t declarations_added = 0;
    std::size_t declarations_bound = 0;

    void close_start_() {
        if (open_start) {
            out += '>';
            open_start = false;
        }
    }
    void escape_(const char* s, int len, bool attribute) {
        append_markup_escaped(out, std::string_view(s, static_cast<std::size_t>(len)), attribute);
    }
};

bool is_svg_root_(const char* name) {
    const size_t n = strlen(name);
    return strcmp(name, "svg") == 0 || (n > 4 && strcmp(name + n - 4, ":svg") == 0);
}

// A width or height in pixels ("120", "120px"), which the picture keeps; a
// percentage or another unit leaves the picture its own size.
bool is_pixel_length_(const char* v) {
    char* end = nullptr;
    const double n = strtod(v, &end);
    return end != v && n > 0 && (*end == '\0' || strcmp(end, "px") == 0);
}

// The <svg> start tag, made a document of its own: the SVG namespace as its
// default when it is not prefixed. The namespaces declared around it that
// its markup uses are added where its attributes end once it has ended.
void write_svg_start_(writer_* w, const XML_Char* name, const XML_Char** atts) {
    for (int i = 0; atts[i]; i += 2)
        if (strncmp(atts[i], "xmlns", 5) == 0)
            w->svg.declared.insert(atts[i]);
    if (!strchr(name, ':') && w->svg.declared.count("xmlns") == 0)
        w->out += " xmlns=\"http://www.w3.org/2000/svg\"";
    w->svg.declarations_at = w->out.size();
}

// The prefix of an element's or attribute's name that a declaration around
// the <svg> element may bind (not xmlns, not xml).
void note_prefix_(writer_* w, std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view prefix = name.substr(0, colon);
    if (prefix != "xmlns" && prefix != "xml")
        w->svg.used.emplace(prefix);
}

// The declarations of the prefixes the captured <svg> element uses that
// the elements around it declare (it is ended: the scope is theirs), each
// as the attribute its start tag gets.
std::string used_declarations_(writer_* w) {
    std::string added;
    for (const std::string& prefix : w->svg.used) {
        const std::string name = "xmlns:" + prefix;
        if (w->svg.declared.count(name) != 0)
            continue;
        const std::string* uri = w->namespaces.find(name);
        if (!uri)
            continue;
        added += ' ';
        added += name;
        added += "=\"";
        append_markup_escaped(added, *uri, true);
        added += '"';
    }
    return added;
}

// The namespace a prefix stands for at the element being written (the XML
// namespace's prefix needs no declaration); null when none.
const std::string* namespace_of_(const writer_* w, std::string_view prefix) {
    static const std::string xml = "http://www.w3.org/XML/1998/namespace";
    if (prefix == "xml")
        return &xml;
    return w->namespaces.find("xmlns:" + std::string(prefix));
}

// For each attribute in a namespace (epub:type), the attributes that style
// sheets find it by (css_namespaces.h).
void write_namespaced_attributes_(writer_* w, const XML_Char** atts) {
    for (int i = 0; atts[i]; i += 2) {
        const std::string_view name(atts[i]);
        const std::size_t colon = name.find(':');
        if (colon == std::string_view::npos || name.compare(0, colon, "xmlns") == 0)
            continue;
        if (const std::string* uri = namespace_of_(w, name.substr(0, colon)); uri && !uri->empty())
            append_namespaced_attribute(w->out, *uri, name.substr(colon + 1), atts[i + 1]);
    }
}

void XMLCALL on_start_(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* w = static_cast<writer_*>(data);
    w->close_start_();
    const bool svg_root = !w->capturing && is_svg_root_(name);
    if (svg_root) {
        w->capturing = true;
        w->svg = svg_capture_{};
        w->svg.from = w->out.size();
        w->svg.depth = w->raw.size();
        for (int i = 0; atts[i]; i += 2) {
            const char* n = atts[i];
            if (strcmp(n, "id") == 0 || strcmp(n, "class") == 0 || strcmp(n, "style") == 0 ||
                strcmp(n, "tag_posxx") == 0 ||
                ((strcmp(n, "width") == 0 || strcmp(n, "height") == 0) &&
                 is_pixel_length_(atts[i + 1])))
                w->svg.keep.emplace_back(n, atts[i + 1]);
        }
    }
    if (w->capturing) {
        note_prefix_(w, name);
        for (int i = 0; atts[i]; i += 2)
            note_prefix_(w, atts[i]);
    }
    w->out += '<';
    w->out += name;
    std::vector<std::pair<std::string, std::string>> declared;
    for (int i = 0; atts[i]; i += 2) {
        w->out += ' ';
        w->out += atts[i];
        w->out += "=\"";
        w->escape_(atts[i + 1], static_cast<int>(strlen(atts[i + 1])), true);
        w->out += '"';
        if (strncmp(atts[i], "xmlns", 5) == 0)
            declared.emplace_back(atts[i], atts[i + 1]);
    }
    w->namespaces.open(std::move(declared));
    if (svg_root)
        write_svg_start_(w, name, atts);
    else if (!w->capturing)
        write_namespaced_attributes_(w, atts);
    w->open_start = true;
    w->raw.push_back(is_raw_text_element_(name));
}

// The captured <svg> element, ended: its markup goes, and a picture of it
// takes its place. The declarations it is given are bounded for the page
// all together (a page whose root declares thousands of prefixes may hold
// thousands of <svg> elements): past the bound a picture is left empty.
void end_svg_capture_(writer_* w) {
    w->capturing = false;
    std::string svg = w->out.substr(w->svg.from);
    w->out.erase(w->svg.from);
    const std::string added = used_declarations_(w);
    const bool drawn = w->declarations_added + added.size() <= w->declarations_bound;
    if (drawn) {
        w->declarations_added += added.size();
        svg.insert(w->svg.declarations_at - w->svg.from, added);
    }
    if (w->svg.depth == 0)
        svg = w->linked_sheets + svg;
    w->out += "<img";
    if (drawn) {
        w->out += " src=\"";
        w->out += data_url_of("image/svg+xml", svg);
        w->out += '"';
    }
    w->out += " alt=\"\"";
    for (const auto& [n, v] : w->svg.keep) {
        w->out += ' ';
        w->out += n;
        w->out += "=\"";
        w->escape_(v.data(), static_cast<int>(v.size()), true);
        w->out += '"';
    }
    w->out += "/>";
}

void XMLCALL on_end_(void* data, const XML_Char* name) {
    auto* w = static_cast<writer_*>(data);
    if (!w->raw.empty())
        w->raw.pop_back();
    w->namespaces.close();
    const bool svg_end = w->capturing && w->raw.size() == w->svg.depth;
    if (w->open_start && (is_void_element_(name) || w->capturing)) {
        w->out += "/>";
        w->open_start = false;
    } else {
        w->close_start_();
        w->out += "</";
        w->out += name;
        w->out += '>';
    }
    if (svg_end)
        end_svg_capture_(w);
}

void XMLCALL on_text_(void* data, const XML_Char* s, int len) {
    auto* w = static_cast<writer_*>(data);
    w->close_start_();
    if (!w->raw.empty() && w->raw.back())
        w->out.append(s, static_cast<size_t>(len));
    else
        w->escape_(s, len, false);
}

void XMLCALL on_skipped_entity_(void* data, const XML_Char* name, int is_parameter) {
    if (is_parameter)
        return;
    auto* w = static_cast<writer_*>(data);
    w->close_start_();
    w->out += '&';
    w->out += name;
    w->out += ';';
}

void XMLCALL on_comment_(void* data, const XML_Char* text) {
    auto* w = static_cast<writer_*>(data);
    w->close_start_();
    w->out += "<!--";
    w->out += text;
    w->out += "-->";
}

void XMLCALL on_processing_instruction_(void* data, const XML_Char* target, const XML_Char* text) {
    auto* w = static_cast<writer_*>(data);
    if (w->raw.empty() && strcmp(target, "xml-stylesheet") == 0) {
        w->linked_sheets += "<?xml-stylesheet ";
        w->linked_sheets += text;
        w->linked_sheets += "?>\n";
    }
}

void XMLCALL on_doctype_(void* data, const XML_Char* name, const XML_Char*, const XML_Char*, int) {
    auto* w = static_cast<writer_*>(data);
    w->out += "<!DOCTYPE ";
    w->out += name;
    w->out += '>';
}

} // namespace

std::string xhtml_prepass(const std::string& page) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return page;
    writer_ w;
    w.out.reserve(page.size() + page.size() / 8);
    w.declarations_bound = std::max<std::size_t>(page.size(), 64 * 1024);
    XML_SetUserData(parser, &w);
    XML_SetElementHandler(parser, on_start_, on_end_);
    XML_SetCharacterDataHandler(parser, on_text_);
    XML_SetSkippedEntityHandler(parser, on_skipped_entity_);
    XML_SetCommentHandler(parser, on_comment_);
    XML_SetProcessingInstructionHandler(parser, on_processing_instruction_);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype_);
    // Never read external DTDs or parameter entities; undeclared entities of an
    // external subset then reach the skipped-entity handler.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // Treat every page as having an (unread) external DTD, so that HTML
    // entities such as &nbsp; in pages with "<!DOCTYPE html>" or none at all
    // are kept for the HTML parser instead of failing the page.
    XML_UseForeignDTD(parser, XML_TRUE);
    bool ok =
        XML_Parse(parser, page.data(), static_cast<int>(page.size()), XML_TRUE) != XML_STATUS_ERROR;
    XML_ParserFree(parser);
    if (!ok)
        return page;
    return w.out;
}

} // namespace platform::html
