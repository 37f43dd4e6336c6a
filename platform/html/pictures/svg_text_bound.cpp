#include "platform/html/pictures/svg_text_bound.h"

#include "platform/html/pictures/svg_bytes.h"
#include "platform/html/pictures/svg_placed_glyphs.h"

// The system's expat is built with DTDs (as XML_SetParamEntityParsing
// needs), which its header declares the bounds on entities under.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::html {
namespace {

constexpr char separator_ = '\x1f';
const char* const svg_namespace_ = "http://www.w3.org/2000/svg";

// True for "uri<sep>local" of the SVG namespace or "local" of none.
bool is_svg_element_(const char* name, const char* local) {
    const char* sep = std::strchr(name, separator_);
    if (!sep)
        return std::strcmp(name, local) == 0;
    const std::size_t uri = static_cast<std::size_t>(sep - name);
    return uri == std::strlen(svg_namespace_) && std::strncmp(name, svg_namespace_, uri) == 0 &&
           std::strcmp(sep + 1, local) == 0;
}

svg_text_check check_(const std::string& svg, std::size_t depth, std::size_t budget);

// True for an attribute that names a picture (href, xlink:href).
bool is_href_(const char* name) {
    const char* sep = std::strrchr(name, separator_);
    return std::strcmp(sep ? sep + 1 : name, "href") == 0;
}

constexpr std::uint64_t saturated_ = std::uint64_t{1} << 62;

std::uint64_t add_(std::uint64_t a, std::uint64_t b) {
    return std::min(a + b, saturated_); // each below 2^62: no wrap
}

// What <use> elements refer to, the elements numbered in document order:
// an element and its descendants are the numbers [start, end) of its
// range. Each <use> draws its element's range again, the copies drawn by
// the <use> elements inside that range included. Each element weighs its
// start tag's bytes (its path data, say) and svg_element_weight more; an
// element an entity wrote weighs the latter.
struct copies_ {
    struct range_ {
        std::size_t start = 0, end = 0;                 // elements
        std::uint64_t start_weight = 0, end_weight = 0; // the weight of the elements before
    };
    std::vector<range_> ranges;                            // of the elements with an id
    std::unordered_map<std::string, std::size_t> by_id;    // the first element of each id
    std::vector<std::size_t> open;                         // per open element: its range, or npos
    std::vector<std::pair<std::size_t, std::string>> uses; // element, the id it refers to
    // The weight that the pictures held by an element draw, in their order.
    std::vector<std::pair<std::size_t, std::uint64_t>> held;

    // The weight drawn by the whole document of `elements` elements weighing
    // `weight`: each <use> draws its element's range again, the <use>
    // elements in it too. Counted until it passes `limit` (then limit + 1):
    // each copy weighs at least svg_element_weight, so the work is bounded
    // by the limit, however the copies multiply. A <use> of an element that
    // a <use> is drawing already (a circular reference, on which librsvg
    // spends a minute for a hundred of them) sets `circular` and ends the
    // count.
    std::uint64_t drawn(std::size_t elements, std::uint64_t weight, std::uint64_t limit,
                        bool& circular) const {
        circular = false;
        const std::size_t whole = ranges.size();
        std::vector<range_> all = ranges;
        all.push_back({0, elements, 0, weight});
        std::vector<std::size_t> target(uses.size(), SIZE_MAX);
        for (std::size_t i = 0; i < uses.size(); ++i)
            if (const auto it = by_id.find(uses[i].second); it != by_id.end())
                target[i] = it->second;
        std::vector<std::uint64_t> held_before(held.size() + 1, 0);
        for (std::size_t i = 0; i < held.size(); ++i)
            held_before[i + 1] = add_(held_before[i], held[i].second);
        const auto first_use = [&](std::size_t element) {
            return static_cast<std::size_t>(
                std::lower_bound(uses.begin(), uses.end(), element,
                                 [](const auto& u, std::size_t e) { return u.first < e; }) -
                uses.begin());
        };
        const auto first_held = [&](std::size_t element) {
            return static_cast<std::size_t>(
                std::lower_bound(held.begin(), held.end(), element,
                                 [](const auto& h, std::size_t e) { return h.first < e; }) -
                held.begin());
        };
        std::vector<bool> drawing(all.size(), false); // by a <use> now
        struct frame_ {
            std::size_t range, next, last;
        };
        std::vector<frame_> stack;
        std::uint64_t total = 0;
        const auto draw = [&](std::size_t r) {
            const range_& g = all[r];
            total = add_(total,
                         add_(g.end_weight - g.start_weight,
                              held_before[first_held(g.end)] - held_before[first_held(g.start)]));
            drawing[r] = r != whole;
            stack.push_back({r, first_use(g.start), first_use(g.end)});
        };
        draw(whole);
        while (!stack.empty() && total <= limit) {
            frame_& f = stack.back();
            if (f.next == f.last) {
                drawing[f.range] = false;
                stack.pop_back();
                continue;
            }
            const std::size_t t = target[f.next++];
            if (t != SIZE_MAX && drawing[t]) {
                circular = true;
                break;
            }
            if (t != SIZE_MAX)
                draw(t);
        }
        return std::min(total, limit + 1);
    }
};

struct counter_ {
    XML_Parser parser = nullptr;
    std::size_t depth_of_picture = 0; // pictures this one is inside
    std::size_t depth = 0;            // open elements
    std::size_t in_text = 0;          // open elements inside the outermost <text>, itself counted
    std::size_t run = 0;              // characters since the last tag
    std::size_t budget = 0;           // bytes the pictures it holds may unpack to
    std::size_t elements = 0;         // elements begun
    std::uint64_t weight = 0;         // of the elements begun
    copies_ copies;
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
        // The pictures held, each read whole by librsvg, unpack to no more
        // bytes all together than one picture may hold.
        if (bytes.size() > budget - check.held_bytes) {
            refuse_("the pictures it holds hold more than " + std::to_string(max_svg_bytes) +
                    " bytes");
            return;
        }
        check.held_bytes += bytes.size();
        const svg_text_check inner = check_(bytes, depth_of_picture + 1, budget - check.held_bytes);
        check.characters += inner.characters;
        check.held_bytes += inner.held_bytes;
        check.written += inner.written;
        copies.held.emplace_back(elements - 1, inner.drawn);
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
        const std::size_t element = c->elements++;
        const std::uint64_t weight_before = c->weight;
        c->weight = add_(c->weight,
                         svg_element_weight + static_cast<std::uint64_t>(
                                                  std::max(0, XML_GetCurrentByteCount(c->parser))));
        const bool use = is_svg_element_(name, "use");
        std::size_t range = SIZE_MAX;
        for (const XML_Char** a = attributes; !c->check.refused && a[0]; a += 2) {
            if (is_href_(a[0])) {
                if (use && a[1][0] == '#')
                    c->copies.uses.emplace_back(element, a[1] + 1);
                c->count_picture_(a[1]);
            } else if (std::strcmp(a[0], "id") == 0 &&
                       c->copies.by_id.emplace(a[1], c->copies.ranges.size()).second) {
                range = c->copies.ranges.size();
                c->copies.ranges.push_back({element, element, weight_before, weight_before});
            }
        }
        c->copies.open.push_back(range);
        if (c->in_text > 0 || is_svg_element_(name, "text"))
            ++c->in_text;
        c->run = 0;
    }
    static void XMLCALL on_end_(void* data, const XML_Char*) {
        auto* c = static_cast<counter_*>(data);
        if (c->depth > 0)
            --c->depth;
        if (!c->copies.open.empty()) {
            if (c->copies.open.back() != SIZE_MAX) {
                auto& range = c->copies.ranges[c->copies.open.back()];
                range.end = c->elements;
                range.end_weight = c->weight;
            }
            c->copies.open.pop_back();
        }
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
    return check_(svg, 0, max_svg_bytes);
}

namespace {

svg_text_check check_(const std::string& svg, std::size_t depth, std::size_t budget) {
    if (svg.size() > static_cast<std::size_t>(INT_MAX))
        return {true, 0, 0, "it is too large"};
    if (!xml_is_utf8(svg))
        return {true, 0, 0, "it is not written in UTF-8"};
    XML_Parser parser = XML_ParserCreateNS(nullptr, separator_);
    if (!parser)
        return {};
    counter_ c;
    c.parser = parser;
    c.depth_of_picture = depth;
    c.budget = budget;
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
    if (!c.check.refused) {
        c.check.written += static_cast<std::size_t>(c.weight);
        // The pictures it holds are drawn with their own copies; those of
        // the <use> elements that draw them again are copies too.
        bool circular = false;
        c.check.drawn = static_cast<std::size_t>(
            c.copies.drawn(c.elements, c.weight, c.check.written + max_svg_use_copies, circular));
        if (circular) {
            c.check.refused = true;
            c.check.why = "a <use> refers to an element it is drawing";
        } else if (c.check.copies() > max_svg_use_copies) {
            c.check.refused = true;
            c.check.why = "its <use> elements draw copies of more than " +
                          std::to_string(max_svg_use_copies) + " bytes";
        }
    }
    return c.check;
}

} // namespace

} // namespace platform::html
