#include "platform/html/xhtml_prepass.h"

#include "platform/html/markup_escape.h"

#include <expat.h>

#include <cstring>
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

struct writer_ {
    std::string out;
    bool open_start = false; // a start tag was written without its closing '>'
    std::vector<bool> raw;   // per open element: content is raw text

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

void XMLCALL on_start_(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* w = static_cast<writer_*>(data);
    w->close_start_();
    w->out += '<';
    w->out += name;
    for (int i = 0; atts[i]; i += 2) {
        w->out += ' ';
        w->out += atts[i];
        w->out += "=\"";
        w->escape_(atts[i + 1], static_cast<int>(strlen(atts[i + 1])), true);
        w->out += '"';
    }
    w->open_start = true;
    w->raw.push_back(is_raw_text_element_(name));
}

void XMLCALL on_end_(void* data, const XML_Char* name) {
    auto* w = static_cast<writer_*>(data);
    if (!w->raw.empty())
        w->raw.pop_back();
    if (w->open_start && is_void_element_(name)) {
        w->out += "/>";
        w->open_start = false;
        return;
    }
    w->close_start_();
    w->out += "</";
    w->out += name;
    w->out += '>';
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
    XML_SetUserData(parser, &w);
    XML_SetElementHandler(parser, on_start_, on_end_);
    XML_SetCharacterDataHandler(parser, on_text_);
    XML_SetSkippedEntityHandler(parser, on_skipped_entity_);
    XML_SetCommentHandler(parser, on_comment_);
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
