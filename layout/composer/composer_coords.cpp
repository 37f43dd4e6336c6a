// Coordinate definitions of the element being composed: `coord` elements
// and `x`/`y` elements, their references, units and value texts.
#include "layout/composer/composer.h"

#include "core/log/log.h"
#include "core/shell/font_height.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/number_text.h"
#include "layout/calc/evaluate.h"
#include "layout/composer/box_lookup.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace bat::bc {

namespace {

// Turns the coordinate elements of a corner into coord_def records: axis, frame, origin,
// referenced box, units and value text. read_point calls read_coord_def and keeps the record in
// the node; resolve_ later makes a number of it. The `coord` form spells its parts out in
// children, the `x`/`y` form uses attributes with defaults, and both share map_coord_ref and
// parse_units. Bracketed references inside expressions are worked out here at once through
// ref_value, so the parent's rectangle must already be known. Malformed definitions throw with the
// element's id, but parse_coord_value logs its failures and falls back to the written text.
std::vector<std::string> split_(const std::string& text, char mark) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(mark, from);
        // The last piece is added even when empty, so there is at least one: "" gives one empty
        // piece, and ":logo:top" gives "", "logo" and "top".
        pieces.push_back(text.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos)
            return pieces;
        from = at + 1;
    }
}

// A double as a stream writes it by default (six significant digits).
std::string number_text_(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A truncated pixel count as a decimal integer.
std::string pixel_text_(float value) {
    // Converting a float outside the range of int is undefined, hence the test first. NaN fails
    // both comparisons and takes the stream path too.
    if (value > -2147483649.0f && value < 2147483648.0f)
        return std::to_string(static_cast<int>(value));
    std::ostringstream out; // no 32-bit integer part: written as a whole number all the same
    out << std::fixed << std::setprecision(0) << std::trunc(value);
    return out.str();
}

bool names_expression_(const std::string& text) {
    // A minus sign anywhere counts, so "-10" is evaluated as an expression.
    return text.find_first_of("[+-/*(") != std::string::npos;
}

} // namespace

coord_def composer::read_coord_def(const jj::xml::layout_pointer& n) {
    if (!n || !n->is_element())
        throw std::runtime_error(id + ": bad element type");
    if (n->name() == bcf_name("coord"))
        return parse_coord_element(n);
    // Any other name goes this way; parse_xy_element rejects what is neither `x` nor `y`.
    return parse_xy_element(n);
}

// The strict form: `axis`, `ref` and `value` must all be present. The value text is kept as
// written, without the expression and font-size handling that `x` and `y` get.
coord_def composer::parse_coord_element(const jj::xml::layout_pointer& n) {
    coord_def d;
    const auto* axis = get_attribute(n, "axis");
    if (!axis)
        throw std::runtime_error(id + ": axis attribute is missing");
    if (axis->value == "x")
        d.axis = 0;
    else if (axis->value == "y")
        d.axis = 1;
    else
        throw std::runtime_error(id + ": bad axis attribute: " + axis->value);

    auto ref = n->find_child(bcf_name("ref"));
    if (!ref)
        throw std::runtime_error(id + ": <ref> is missing from the coord definition");
    coord_ref r = map_coord_ref(ref->text());
    d.frame = r.frame;
    d.origin = r.origin;
    d.ref_id = std::move(r.ref_id);

    auto value = n->find_child(bcf_name("value"));
    if (!value)
        throw std::runtime_error(id + ": <value> is missing from the coord definition");
    if (!value->is_element())
        throw std::runtime_error(id + ": bad value element type");
    d.value = value->text();
    if (const auto* units = get_attribute(value, "units"))
        d.units = parse_units(units->value);
    return d;
}

coord_def composer::parse_xy_element(const jj::xml::layout_pointer& n) {
    coord_def d;
    if (n->name() == bcf_name("x"))
        d.axis = 0;
    else if (n->name() == bcf_name("y"))
        d.axis = 1;
    else
        throw std::runtime_error(id + ": bad point tag: " + n->name());
    d.fixed = get_attribute_bool(n, "fixed", true);
    d.value = parse_coord_value(n);
    // A base layer is placed on the screen: its corners are world positions.
    d.frame = is_base_layer ? frame_world : frame_parent;
    d.origin = origin_none;
    d.ref_id.clear();
    // An explicit reference replaces the default frame, for a base layer as well.
    if (const auto* ref = get_attribute(n, "ref")) {
        coord_ref r = map_coord_ref(ref->value);
        d.frame = r.frame;
        d.origin = r.origin;
        d.ref_id = std::move(r.ref_id);
    }
    // Written units win. An `exp` child otherwise means layout length, since its references yield
    // positions, and a bare number is a fraction: 0.5 is half the parent's extent.
    if (const auto* units = get_attribute(n, "units"))
        d.units = parse_units(units->value);
    else if (n->find_child(bcf_name("exp")))
        d.units = units_abs;
    else
        d.units = units_frac;
    return d;
}

// Splits "box:origin". "parent:right" gives the parent frame with the right edge, "logo:center"
// the centre of the box that find_ref_id finds for "logo", and "root" the root box with no origin.
coord_ref composer::map_coord_ref(const std::string& text) {
    const std::vector<std::string> pieces = split_(text, ':');
    coord_ref r;
    const std::string& first = pieces[0];
    std::size_t origin_at = 1; // the piece that names the origin
    if (first == "parent") {
        r.frame = frame_parent;
    } else if (first == "self") {
        r.frame = frame_self;
    } else if (first == "world") {
        r.frame = frame_world;
    } else if (first == "root") {
        r.frame = frame_element; // the empty id: the root box
    } else if (first.empty()) {
        // ":name:origin" names a box whatever its id, even "parent" or "self".
        r.frame = frame_element;
        // The leading colon leaves piece 0 empty and puts the name in piece 1, which moves the
        // origin to piece 2.
        origin_at = 2;
        if (pieces.size() > 1 && !pieces[1].empty())
            r.ref_id = find_ref_id(root_box, parent_path, parent, pieces[1]);
        // An unresolved name is logged but does not throw; the reference goes on with the empty
        // id, which stands for the root box.
        if (r.ref_id.empty()) {
            log_line line("bat");
            line << "bat::bc::composer::map_coord_ref"
                 << ": bad reference " << id;
            line.flush_error();
        }
    } else {
        r.frame = frame_element;
        r.ref_id = find_ref_id(root_box, parent_path, parent, first);
    }

    // Leaving the origin out is allowed and later measures from the near edge. A trailing colon is
    // different: "parent:" has an empty origin piece and throws below.
    if (pieces.size() <= origin_at) {
        r.origin = origin_none;
        return r;
    }
    const std::string& origin = pieces[origin_at];
    if (origin == "right")
        r.origin = origin_right;
    else if (origin == "top")
        r.origin = origin_top;
    else if (origin == "center")
        r.origin = origin_center;
    else if (origin == "bottom")
        r.origin = origin_bottom;
    else if (origin == "left")
        r.origin = origin_left;
    else {
        log_line line("bat");
        line << "bat::bc::composer::map_coord_ref"
             << ": bad coord org " << id;
        line.flush_error();
        throw std::runtime_error(id + ": bad coord org");
    }
    return r;
}

int composer::parse_units(const std::string& text) {
    // For `x` and `y`, parse_coord_value turns plain "char" and "em" values into pixel counts, so
    // all three share one unit.
    if (text == "px" || text == "char" || text == "em")
        return units_px;
    if (text == "abs")
        return units_abs;
    if (text == "frac")
        return units_frac;
    throw std::runtime_error(id + ": bad coord untis: " + text);
}

// Tries an expression first, then font-relative units, and otherwise returns the text as written.
// With a parent at x 0 and width 200, "[parent:right]-10" becomes "200-10" and then "190".
std::string composer::parse_coord_value(const jj::xml::layout_pointer& n) {
    const std::string own = n->text();
    try {
        auto exp = n->find_child(bcf_name("exp"));
        if ((exp && names_expression_(exp->text())) || names_expression_(own)) {
            std::string text = exp ? exp->text() : own;
            std::size_t from = 0;
            for (;;) {
                const std::size_t open = text.find('[', from);
                if (open == std::string::npos)
                    break;
                // An unclosed bracket ends the substitution, and the evaluator receives the
                // remainder unchanged.
                const std::size_t close = text.find(']', open);
                if (close == std::string::npos)
                    break;
                const std::string number = vqm::frame::float_to_string(
                    ref_value(map_coord_ref(text.substr(open + 1, close - open - 1))));
                text.replace(open, close - open + 1, number);
                // Resumes behind the inserted number, whose length may differ from that of the
                // reference it replaced.
                from = open + number.size();
            }
            return number_text_(tb::calc::evaluate(text));
        }
        const std::string units = get_attribute_or(n, "units", "");
        if (units == "char" || units == "em") {
            std::istringstream in(own);
            float v = 1.0f;
            // A failed read may have set v to 0, so the factor is put back to 1: text without a
            // number means one font height.
            if (!(in >> v))
                v = 1.0f;
            // The fraction is cut off: a font height of 15 with "1.5" gives 22.5 and so "22".
            return pixel_text_(static_cast<float>(pui::get_font_height()) * v);
        }
        return own;
    } catch (const std::exception& e) {
        log_line line("bat");
        line << "bat::bc::composer::parse_coord_value"
             << ": " << e.what();
        line.flush_error();
        return own;
    }
}

// Returns a world position, not an offset from the parent. The origin alone selects the direction:
// top and bottom read y, the others x. For a box at x 100 with width 50, right is 150 and center
// 125.
float composer::ref_value(const coord_ref& ref) {
    pui::world_params r;
    // Only other boxes and the parent have a rectangle to read here; "self" and "world" throw,
    // which parse_coord_value catches.
    if (ref.frame == frame_element)
        r = referenced_params(root_box, parent, ref.ref_id);
    else if (ref.frame == frame_parent)
        r = parent_params;
    else
        throw std::runtime_error(" unsupporeted ref type " + id);
    switch (ref.origin) {
    case origin_right:
        return r.x + r.width;
    case origin_center:
        return r.x + r.width * 0.5f;
    // World y grows upwards, so the top edge is y plus the height and the bottom is y itself.
    case origin_top:
        return r.y + r.height;
    case origin_bottom:
        return r.y;
    default:
        return r.x;
    }
}

} // namespace bat::bc
