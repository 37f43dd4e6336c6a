#include "platform/html/svg_text_bound.h"

#include "platform/html/svg_picture.h"
#include "platform/html/svg_placed_glyphs.h"
#include "platform/html/svg_source.h"

// The system's expat is built with DTDs (as XML_SetParamEntityParsing
// needs), which its header declares the bounds on entities under.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>
#include <utility>

namespace platform::html {
namespace {

constexpr char separator_ = '\x1f';
const char* const svg_namespace_ = "http://www.w3.org/2000/svg";

// True for "uri<sep>text" of the SVG namespace or "text" of none (which
// librsvg takes for SVG's too).
bool is_text_element_(const char* name) {
    const char* sep = std::strchr(name, separator_);
    if (!sep)
        return std::strcmp(name, "text") == 0;
    const std::size_t uri = static_cast<std::size_t>(sep - name);
    return uri == std::strlen(svg_namespace_) && std::strncmp(name, svg_namespace_, uri) == 0 &&
           std::strcmp(sep + 1, "text") == 0;
}

svg_text_check check_(const std::string& svg, std::size_t depth);

// True for an attribute that names a picture (href, xlink:href).
bool is_href_(const char* name) {
    const char* sep = std::strrchr(name, separator_);
    return std::strcmp(sep ? sep + 1 : name, "href") == 0;
}

struct counter_ {
    XML_Parser parser = nullptr;
    std::size_t depth_of_picture = 0; // pictures this one is inside
    std::size_t depth = 0;            // open elements
    std::size_t in_text = 0;          // open elements inside the outermost <text>, itself counted
    std::size_t run = 0;              // characters since the last tag
    svg_text_check check;

    void refuse_(std::string why) {
        check.refused = true;
        check.why = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }

    // A picture an element names by a data: URL (librsvg draws an SVG one
    // as a picture of its own): its text counts with this picture's, and a
    // line of it, which is not cut into pieces, may not be long.
    void count_picture_(const char* url) {
        if (strncasecmp(url, "data:", 5) != 0)
            return;
        std::string bytes;
        if (!data_url_bytes(url, bytes) || !may_be_svg(bytes))
            return;
        if (depth_of_picture + 1 >= max_svg_pictures_nested) {
            refuse_("its pictures hold pictures deeper than " +
                    std::to_string(max_svg_pictures_nested));
            return;
        }
        if (!unpack_svg_document(bytes))
            return; // no SVG librsvg draws
        const svg_text_check inner = check_(bytes, depth_of_picture + 1);
        check.characters += inner.characters;
        if (inner.refused)
            refuse_("a picture it holds is refused: " + inner.why);
        else if (inner.longest_run > 2 * max_svg_text_run)
            refuse_("a picture it holds has a line too long to be cut");
        else if (check.characters > max_svg_text_characters)
            refuse_("its texts and those of its pictures hold more than " +
                    std::to_string(max_svg_text_characters) + " characters");
    }

    static void XMLCALL on_start_(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* c = static_cast<counter_*>(data);
        if (c->check.refused)
            return;
        if (++c->depth > max_svg_nesting)
            c->refuse_("its elements nest deeper than " + std::to_string(max_svg_nesting));
        for (const XML_Char** a = attributes; !c->check.refused && a[0]; a += 2)
            if (is_href_(a[0]))
                c->count_picture_(a[1]);
        if (c->in_text > 0 || is_text_element_(name))
            ++c->in_text;
        c->run = 0;
    }
    static void XMLCALL on_end_(void* data, const XML_Char*) {
        auto* c = static_cast<counter_*>(data);
        if (c->depth > 0)
            --c->depth;
        if (c->in_text > 0)
            --c->in_text;
        c->run = 0;
    }
    static void XMLCALL on_chars_(void* data, const XML_Char* s, int length) {
        auto* c = static_cast<counter_*>(data);
        if (c->in_text == 0 || c->check.refused)
            return;
        // Characters, not bytes: the bytes that begin one.
        for (int i = 0; i < length; ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
                ++c->check.characters;
                ++c->run;
            }
        c->check.longest_run = std::max(c->check.longest_run, c->run);
        if (c->check.characters > max_svg_text_characters)
            c->refuse_("its texts hold more than " + std::to_string(max_svg_text_characters) +
                       " characters");
    }
};

} // namespace

svg_text_check check_svg_text(const std::string& svg) {
    return check_(svg, 0);
}

namespace {

svg_text_check check_(const std::string& svg, std::size_t depth) {
    if (svg.size() > static_cast<std::size_t>(INT_MAX))
        return {true, 0, 0, "it is too large"};
    XML_Parser parser = XML_ParserCreateNS(nullptr, separator_);
    if (!parser)
        return {};
    counter_ c;
    c.parser = parser;
    c.depth_of_picture = depth;
    XML_SetUserData(parser, &c);
    XML_SetElementHandler(parser, counter_::on_start_, counter_::on_end_);
    XML_SetCharacterDataHandler(parser, counter_::on_chars_);
    // Never read external DTDs or parameter entities.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // Entities that amplify the document past the bound stop the reading:
    // expat checks how much once they have added this much.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, max_svg_entity_bytes);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, max_svg_entity_amplification);
    const XML_Status status = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), XML_TRUE);
    const XML_Error error = XML_GetErrorCode(parser);
    XML_ParserFree(parser);
    if (status == XML_STATUS_ERROR && error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) {
        c.check.refused = true;
        c.check.why = "its entities expand it past the bound";
    }
    return c.check;
}

} // namespace

} // namespace platform::html
