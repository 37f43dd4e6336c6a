#include "platform/html/source/mathml_layout.h"

#include "platform/html/source/mathml_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

namespace platform::html {
namespace {

using namespace mathml;
using std::string_view;

const char* const font_script = "font-size:71%;";

// How the formula around an element is set: in display style (a formula of
// its own) or inline, how many script levels deep (each smaller, down to
// the second), and how far the scripts around it are raised or lowered (in
// ems of its size) within the box of their line.
struct math_style_ {
    bool display = false;
    int level = 0;
    float shift = 0.0f;
};

math_style_ script_of_(math_style_ st, int levels = 1) {
    return {false, st.level + levels, 0.0f};
}

// The same, in a box of its own (a fraction's part, a stack's, a cell's):
// the box is moved with the scripts around it (moved_), what it holds is set
// afresh inside it.
math_style_ boxed_(math_style_ st) {
    st.shift = 0.0f;
    return st;
}

// The size of `to` in ems of `from`.
float size_ratio_(math_style_ from, math_style_ to) {
    const int steps = std::min(to.level, 2) - std::min(from.level, 2);
    return steps == 1 ? 0.71f : steps == 2 ? 0.5f : 1.0f;
}

// The offset of a script wrapper raised or lowered `own` ems of its own
// size, inside scripts already raised or lowered: the engine moves text by
// the offset of the nearest wrapper so moved only, so an inner script
// carries the offsets of those around it.
float nested_shift_(math_style_ outer, math_style_ inner, float own) {
    return outer.shift / size_ratio_(outer, inner) + own;
}

std::string top_(float em) {
    char text[32];
    std::snprintf(text, sizeof text, "top:%.3fem;", static_cast<double>(em));
    return text;
}

// The offset of a box (an inline block or table, which the engine does not
// move with the scripts it stands in) raised or lowered with them, and by
// `own` ems of its size besides; `ratio` is its size in ems of the size
// around it. Empty outside scripts.
std::string moved_(math_style_ st, float ratio = 1.0f, float own = 0.0f) {
    if (st.shift == 0.0f)
        return {};
    return "position:relative;" + top_(st.shift / ratio + own);
}

// A bar over what a box holds (a radical's, a conjugate's). A box that
// holds boxes set on the middle of their line stands on the middle of its
// own: the engine finds its baseline too low otherwise. A box of text alone
// has a line no taller than its font, so that its bar stays close to the
// glyphs.
const char* barred_box_(bool holds_boxes) {
    return holds_boxes ? "vertical-align:middle;" : "line-height:1;";
}

// The font size of a wrapper that goes from `from` to `to` script levels.
std::string script_size_(math_style_ from, math_style_ to) {
    const int a = std::min(from.level, 2), b = std::min(to.level, 2);
    if (b - a == 1)
        return font_script;
    if (b - a == 2)
        return "font-size:50%;";
    return {};
}

// A length of a MathML attribute as CSS, or empty when it is none the page
// engine reads.
std::string css_length_(string_view v) {
    v = trimmed(v);
    static const struct {
        const char* name;
        const char* css;
    } named[] = {{"veryverythinmathspace", ".0556em"}, {"verythinmathspace", ".1111em"},
                 {"thinmathspace", ".1667em"},         {"mediummathspace", ".2222em"},
                 {"thickmathspace", ".2778em"},        {"verythickmathspace", ".3333em"},
                 {"veryverythickmathspace", ".3889em"}};
    for (const auto& n : named)
        if (v == n.name)
            return n.css;
    std::size_t i = 0;
    if (i < v.size() && v[i] == '-')
        ++i;
    const std::size_t digits = i;
    while (i < v.size() && ((v[i] >= '0' && v[i] <= '9') || v[i] == '.'))
        ++i;
    if (i == digits || i - digits > 12)
        return {};
    const string_view unit = v.substr(i);
    for (const char* u : {"em", "ex", "px", "pt", "pc", "mm", "cm", "in", "%"})
        if (unit == u)
            return std::string(v);
    if (unit.empty() && v.substr(digits) == string_view("0").substr(0, v.size() - digits))
        return "0";
    return {};
}

// Whether an identifier is one letter, which is set in italics as a
// variable: a Latin or Greek letter (a sign such as ∞ or ∂ stays upright), as
// written or as one character reference (a named one is taken for a letter:
// the page declares no others).
bool is_single_letter_(string_view t) {
    if (t.empty())
        return false;
    unsigned long c = 0;
    if (t.front() == '&') {
        if (t.back() != ';' || t.find(';') != t.size() - 1 || t.size() > 12)
            return false;
        if (t.size() < 4 || t[1] != '#')
            return true;
        const bool hex = t[2] == 'x' || t[2] == 'X';
        c = std::strtoul(std::string(t.substr(hex ? 3 : 2, t.size() - (hex ? 4 : 3))).c_str(),
                         nullptr, hex ? 16 : 10);
    } else {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
        std::size_t n = 1;
        while (n < t.size() && (b(n) & 0xC0) == 0x80)
            ++n;
        if (n != t.size() || n > 3)
            return false;
        if (n == 1)
            c = b(0);
        else if (n == 2)
            c = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        else
            c = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    }
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x391 && c <= 0x3A9) ||
           (c >= 0x3B1 && c <= 0x3C9) || c == 0x3D1 || c == 0x3D5 || c == 0x3D6 || c == 0x3F1 ||
           c == 0x3F5 || c == 0x131 || c == 0x237 || c == 0x2113;
}

bool text_is_one_of_(string_view t, std::initializer_list<const char*> texts) {
    for (const char* x : texts)
        if (t == x)
            return true;
    return false;
}

bool is_relation_(string_view t) {
    return text_is_one_of_(t, {"=", "&lt;", "&gt;", "<", ">", ":", "≤", "≥", "≠",  "≈",
                               "≡", "∼",    "≃",    "≅", "∝", "→", "←", "↔", "⇒",  "⇐",
                               "⇔", "↦",    "∈",    "∉", "∋", "⊂", "⊃", "⊆", "⊇",  "⊊",
                               "⊋", "∣",    "∥",    "⊥", "≪", "≫", "≺", "≻", ":=", "⟶",
                               "⟹", "⟺",    "⩽",    "⩾", "≐", "≔", "⊢", "⊨", "∤",  "≮"});
}

bool is_binary_(string_view t) {
    return text_is_one_of_(t, {"+", "-", "−", "±", "∓", "×", "·", "⋅", "∗", "∘", "÷", "⊕", "⊗",
                               "⊖", "∪", "∩", "∧", "∨", "∖", "⋆", "∙", "⊙", "∔", "⊎", "⊓", "⊔"});
}

bool is_large_operator_(string_view t) {
    return text_is_one_of_(t,
                           {"∑", "∏", "∐", "∫", "∬", "∭", "∮", "⋃", "⋂", "⋁", "⋀", "⨁", "⨂", "⨀"});
}

bool is_fence_(string_view t) {
    return text_is_one_of_(
        t, {"(", ")", "[", "]", "{", "}", "|", "‖", "⟨", "⟩", "⌈", "⌉", "⌊", "⌋", "〈", "〉"});
}

bool class_has_(const node& n, const char* word) {
    const string_view c = attr_of(n, "class");
    const std::size_t len = std::strlen(word);
    for (std::size_t at = c.find(word); at != string_view::npos; at = c.find(word, at + 1)) {
        const bool starts = at == 0 || is_space(c[at - 1]);
        const bool ends = at + len == c.size() || is_space(c[at + len]);
        if (starts && ends)
            return true;
    }
    return false;
}

// Where an element stands among the elements of its row: an operator that
// begins a row is a prefix (a sign), one that ends it a postfix.
enum class form_ { infix, prefix, postfix };

struct writer_ {
    const std::string& s;
    const std::deque<node>& nodes;
    std::string& out;

    const node& at_(int i) const { return nodes[static_cast<std::size_t>(i)]; }

    string_view marker_(int i) const { return attr_of(at_(i), "tag_posxx"); }

    std::vector<int> element_kids_(int i) const {
        std::vector<int> kids;
        for (int k : at_(i).kids)
            if (is_element(at_(k)))
                kids.push_back(k);
        return kids;
    }

    void verbatim_(int i) { out.append(s, at_(i).from, at_(i).to - at_(i).from); }

    void attr_value_(string_view v) {
        for (char c : v) {
            if (c == '"')
                out += "&quot;";
            else
                out += c;
        }
    }

    // The element's start tag, its own style after `style` (so that its
    // own wins).
    void open_(int i, const std::string& layout_style) {
        const node& n = at_(i);
        std::string style = layout_style + colours_(n);
        out += '<';
        out += n.name;
        bool styled = false;
        for (const attr& a : n.attrs) {
            out += ' ';
            out += a.name;
            out += "=\"";
            if (a.name == "style") {
                out += style;
                styled = true;
            }
            attr_value_(a.value);
            out += '"';
        }
        if (!styled && !style.empty()) {
            out += " style=\"";
            out += style;
            out += '"';
        }
        out += '>';
    }

    // The colours an element asks for (mathcolor, mathbackground): a
    // colour's name or number only, never more style.
    static std::string colours_(const node& n) {
        std::string style;
        const auto colour = [&](const char* attribute, const char* property) {
            const string_view v = trimmed(attr_of(n, attribute));
            if (v.empty() || v.size() > 32)
                return;
            for (char c : v)
                if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '#'))
                    return;
            style += property;
            style += v;
            style += ';';
        };
        colour("mathcolor", "color:");
        colour("mathbackground", "background-color:");
        return style;
    }

    void close_(int i) {
        out += "</";
        out += at_(i).name;
        out += '>';
    }

    // An element of our own, holding what begins at the position marker
    // `marker`.
    void open_added_(const char* name, string_view marker, const std::string& style = {}) {
        out += '<';
        out += name;
        if (!marker.empty()) {
            out += " tag_posxx=\"";
            attr_value_(marker);
            out += '"';
        }
        if (!style.empty()) {
            out += " style=\"";
            out += style;
            out += '"';
        }
        out += '>';
    }

    void close_added_(const char* name) {
        out += "</";
        out += name;
        out += '>';
    }

    // `text` in an element of our own: a sign the formula draws that is not
    // the page's text.
    void sign_(const char* name, string_view marker, string_view text,
               const std::string& style = {}) {
        open_added_(name, marker, style);
        out += text;
        close_added_(name);
    }

    void element_(int i, math_style_ st, std::size_t depth, form_ form = form_::infix) {
        const node& n = at_(i);
        if (n.raw || depth > max_math_layout_depth) {
            verbatim_(i);
            return;
        }
        const std::string& name = n.name;
        const std::vector<int> kids = element_kids_(i);
        if (is_token(name)) {
            token_(i, form);
        } else if ((name == "msup" || name == "msub") && kids.size() == 2) {
            math_style_ script = script_of_(st);
            script.shift = nested_shift_(st, script, name == "msup" ? -0.6f : 0.3f);
            open_(i, {});
            element_(kids[0], st, depth + 1);
            const char* wrapper = name == "msup" ? "m-sup" : "m-sub";
            open_added_(wrapper, marker_(kids[1]), script_size_(st, script) + top_(script.shift));
            element_(kids[1], script, depth + 1);
            close_added_(wrapper);
            close_(i);
        } else if (name == "msubsup" && kids.size() == 3) {
            const math_style_ script = script_of_(st);
            open_(i, {});
            element_(kids[0], st, depth + 1);
            open_added_("m-scripts", marker_(kids[2]),
                        script_size_(st, script) + moved_(st, size_ratio_(st, script)));
            open_added_("m-over", marker_(kids[2]));
            element_(kids[2], script, depth + 1);
            close_added_("m-over");
            open_added_("m-under", marker_(kids[1]));
            element_(kids[1], script, depth + 1);
            close_added_("m-under");
            close_added_("m-scripts");
            close_(i);
        } else if (name == "mfrac" && kids.size() == 2) {
            const math_style_ parts =
                st.display ? math_style_{false, st.level, 0.0f} : script_of_(st);
            const std::string size = script_size_(st, parts);
            const string_view thickness = attr_of(n, "linethickness");
            const bool bar = !(trimmed(thickness) == "0" || css_length_(thickness) == "0" ||
                               thickness == "0px" || thickness == "0em");
            open_(i, moved_(st));
            open_added_("m-num", marker_(kids[0]), size + (bar ? "" : "border-bottom:none;"));
            element_(kids[0], parts, depth + 1);
            close_added_("m-num");
            open_added_("m-den", marker_(kids[1]), size);
            element_(kids[1], parts, depth + 1);
            close_added_("m-den");
            close_(i);
        } else if (name == "msqrt" || (name == "mroot" && kids.size() == 2)) {
            open_(i, {});
            if (name == "mroot") {
                math_style_ index = script_of_(st, 2);
                index.shift = nested_shift_(st, index, -0.8f);
                open_added_("m-index", marker_(kids[1]),
                            script_size_(st, index) + top_(index.shift));
                element_(kids[1], index, depth + 1);
                close_added_("m-index");
            }
            const float lines = name == "mroot" ? at_(kids[0]).lines : n.lines;
            const bool holds_boxes = name == "mroot" ? at_(kids[0]).tall : n.tall;
            sign_("m-radix", marker_(i), "√", stretched_size_(lines, st.shift));
            open_added_("m-radicand", name == "mroot" ? marker_(kids[0]) : marker_(i),
                        barred_box_(holds_boxes) + moved_(st));
            if (name == "mroot")
                element_(kids[0], boxed_(st), depth + 1);
            else
                row_(i, boxed_(st), depth);
            close_added_("m-radicand");
            close_(i);
        } else if (name == "mover" && kids.size() == 2 && is_bar_(kids[1])) {
            // A bar over its base (a conjugate, a mean) is the border of the
            // base's box; the bar sign is the page's text, not drawn.
            open_(i, "display:inline;");
            open_added_("m-overbar", marker_(kids[0]), barred_box_(at_(kids[0]).tall) + moved_(st));
            element_(kids[0], boxed_(st), depth + 1);
            close_added_("m-overbar");
            verbatim_hidden_(kids[1]);
            close_(i);
        } else if (name == "munder" && kids.size() == 2 && is_bar_(kids[1])) {
            open_(i, "display:inline;position:static;");
            open_added_("m-underbar", marker_(kids[0]),
                        barred_box_(at_(kids[0]).tall) + moved_(st));
            element_(kids[0], boxed_(st), depth + 1);
            close_added_("m-underbar");
            verbatim_hidden_(kids[1]);
            close_(i);
        } else if ((name == "munder" || name == "mover") && kids.size() == 2) {
            const bool accent = name == "munder" ? attr_of(n, "accentunder") == "true"
                                                 : attr_of(n, "accent") == "true";
            const math_style_ script = accent ? math_style_{false, st.level, 0.0f} : script_of_(st);
            // munder is lowered by its sheet to set its base on the line.
            open_(i, (name == "mover" && at_(kids[0]).tall ? "vertical-align:middle;" : "") +
                         moved_(st, 1.0f, name == "munder" ? 0.3f : 0.0f));
            // An accent sits close to its base: its line is no taller than
            // the accent.
            const std::string close = accent ? "line-height:.5em;" : "";
            if (name == "mover")
                stack_part_("m-over", kids[1], st, script, depth, close);
            stack_part_("m-base", kids[0], st, boxed_(st), depth);
            if (name == "munder")
                stack_part_("m-under", kids[1], st, script, depth, close);
            close_(i);
        } else if (name == "munderover" && kids.size() == 3) {
            const math_style_ script = script_of_(st);
            open_(i, moved_(st));
            stack_part_("m-over", kids[2], st, script, depth);
            stack_part_("m-base", kids[0], st, boxed_(st), depth);
            stack_part_("m-under", kids[1], st, script, depth);
            close_(i);
        } else if (name == "mtable") {
            table_(i, st, depth);
        } else if (name == "mfenced") {
            fenced_(i, st, depth);
        } else if (name == "mspace") {
            const std::string width = css_length_(attr_of(n, "width"));
            open_(i, width.empty() ? std::string() : "width:" + width + ";");
            close_(i);
        } else if (name == "semantics" || name == "maction") {
            // Only the first child is shown: the others are annotations or
            // the states an action would step through.
            open_(i, {});
            bool first = true;
            for (int k : kids) {
                if (first)
                    element_(k, st, depth + 1);
                else
                    verbatim_hidden_(k);
                first = false;
            }
            close_(i);
        } else if (name == "mstyle" && has_attr(n, "displaystyle")) {
            const math_style_ inner{attr_of(n, "displaystyle") == "true", st.level, st.shift};
            open_(i, {});
            row_(i, inner, depth);
            close_(i);
        } else if (name == "math") {
            const bool block = attr_of(n, "display") == "block" || attr_of(n, "mode") == "display";
            open_(i, {});
            row_(i, {block, 0, 0.0f}, depth);
            close_(i);
        } else {
            // mrow and the elements laid out as a row of what they hold
            // (mstyle, mpadded, mphantom, menclose, merror, mmultiscripts ...),
            // and elements whose children are not what they should be.
            open_(i, {});
            row_(i, st, depth);
            close_(i);
        }
    }

    // A token that is a bar alone: a macron, an overline, a low line.
    bool is_bar_(int i) const {
        const node& n = at_(i);
        if (!is_token(n.name) || n.kids.size() != 1 || is_element(at_(n.kids[0])))
            return false;
        return text_is_one_of_(trimmed(at_(n.kids[0]).text),
                               {"¯", "‾", "_", "&#xAF;", "&#175;", "\u0304", "\u0305", "\u0332"});
    }

    void verbatim_hidden_(int i) {
        open_added_("m-hidden", {});
        verbatim_(i);
        close_added_("m-hidden");
    }

    // A part of a stack (munder, mover, munderover).
    void stack_part_(const char* wrapper, int kid, math_style_ st, math_style_ inner,
                     std::size_t depth, const std::string& style = {}) {
        open_added_(wrapper, marker_(kid), script_size_(st, inner) + style);
        element_(kid, inner, depth + 1);
        close_added_(wrapper);
    }

    // What an element holds, set as a row: blanks between elements left
    // out, fences beside a taller element stretched to its height.
    void row_(int i, math_style_ st, std::size_t depth) {
        const node& n = at_(i);
        const std::vector<int> kids = element_kids_(i);
        std::size_t index = 0;
        bool after_operator = false;
        for (int k : n.kids) {
            const node& kid = at_(k);
            if (!is_element(kid)) {
                out += trimmed(kid.text);
                continue;
            }
            form_ form = form_::infix;
            // A sign after another operator ("= -3", "(-x") is a prefix, as
            // at the start of its row.
            if (kids.size() > 1 && (index == 0 || after_operator))
                form = form_::prefix;
            else if (kids.size() > 1 && index + 1 == kids.size())
                form = form_::postfix;
            ++index;
            after_operator = kid.name == "mo" && !ends_operand_(k);
            if (kid.name == "mo" && n.lines > 1.5f && attr_of(kid, "stretchy") != "false" &&
                kid.kids.size() == 1 && is_fence_(trimmed(at_(kid.kids[0]).text))) {
                open_(k, stretched_size_(n.lines, st.shift));
                out += trimmed(at_(kid.kids[0]).text);
                close_(k);
                continue;
            }
            element_(k, st, depth + 1, form);
        }
    }

    // The sign an operator's text is drawn as: a hyphen as the minus sign it
    // stands for, a combining accent alone (which has no letter to sit on)
    // as its spacing form.
    static string_view drawn_operator_(string_view t) {
        static const struct {
            const char* text;
            const char* drawn;
        } forms[] = {{"-", "−"},      {"\u0300", "ˋ"}, {"\u0301", "ˊ"}, {"\u0302", "ˆ"},
                     {"\u0303", "˜"}, {"\u0306", "˘"}, {"\u0307", "˙"}, {"\u0308", "¨"},
                     {"\u030A", "˚"}, {"\u030C", "ˇ"}, {"\u20D6", "←"}, {"\u20D7", "→"},
                     {"\u20E1", "↔"}};
        for (const auto& f : forms)
            if (t == f.text)
                return f.drawn;
        return t;
    }

    // An operator after which a sign is binary: a closing bracket, a
    // factorial.
    bool ends_operand_(int i) const {
        const node& n = at_(i);
        if (n.kids.size() != 1 || is_element(at_(n.kids[0])))
            return false;
        return text_is_one_of_(trimmed(at_(n.kids[0]).text),
                               {")", "]", "}", "|", "‖", "⟩", "〉", "⌉", "⌋", "!", "′", "″"});
    }

    // The size of a sign stretched over `lines` lines, set on the line as
    // its middle: the engine sets a large glyph's box a little high.
    static std::string stretched_size_(float lines, float shift) {
        if (lines <= 1.5f)
            return {};
        const int percent = static_cast<int>(std::min(lines, 12.0f) * 130.0f);
        return "font-size:" + std::to_string(percent) +
               "%;vertical-align:middle;position:relative;" +
               top_(shift * 100.0f / static_cast<float>(percent) + 0.2f);
    }

    void token_(int i, form_ form) {
        const node& n = at_(i);
        std::string text_all;
        for (int k : n.kids)
            if (!is_element(at_(k)))
                text_all += at_(k).text;
        const string_view text = trimmed(text_all);
        std::string style;
        const string_view variant = attr_of(n, "mathvariant");
        if (!variant.empty()) {
            if (variant == "normal")
                style += "font-style:normal;";
            else if (variant == "bold")
                style += "font-weight:bold;font-style:normal;";
            else if (variant == "italic")
                style += "font-style:italic;";
            else if (variant == "bold-italic")
                style += "font-weight:bold;font-style:italic;";
            else if (variant.find("sans-serif") != string_view::npos)
                style += "font-family:sans-serif;";
            else if (variant == "monospace")
                style += "font-family:monospace;";
        } else if (n.name == "mi" && is_single_letter_(text)) {
            style += "font-style:italic;";
        }
        const string_view size = attr_of(n, "mathsize");
        if (size == "big")
            style += "font-size:140%;";
        else if (size == "small")
            style += "font-size:80%;";
        else if (const std::string len = css_length_(size); !len.empty())
            style += "font-size:" + len + ";";
        if (n.name == "mo")
            style += operator_spacing_(n, text, form);
        open_(i, style);
        const std::size_t count = n.kids.size();
        for (std::size_t k = 0; k < count; ++k) {
            const node& kid = at_(n.kids[k]);
            if (is_element(kid)) {
                verbatim_(n.kids[k]);
                continue;
            }
            string_view t = kid.text;
            if (k == 0)
                while (!t.empty() && is_space(t.front()))
                    t.remove_prefix(1);
            if (k + 1 == count)
                while (!t.empty() && is_space(t.back()))
                    t.remove_suffix(1);
            out += n.name == "mo" ? drawn_operator_(t) : t;
        }
        close_(i);
    }

    static std::string operator_spacing_(const node& n, string_view text, form_ form) {
        const std::string left = css_length_(attr_of(n, "lspace"));
        const std::string right = css_length_(attr_of(n, "rspace"));
        if (!left.empty() || !right.empty())
            return "padding-left:" + (left.empty() ? std::string("0") : left) +
                   ";padding-right:" + (right.empty() ? std::string("0") : right) + ";";
        const string_view f = attr_of(n, "form");
        if (f == "prefix")
            form = form_::prefix;
        else if (f == "postfix")
            form = form_::postfix;
        else if (f == "infix")
            form = form_::infix;
        // A comma or a semicolon is followed by a thin space; a point or a
        // factorial a book's converter marked as punctuation too is not.
        if (text == "," || text == ";")
            return "padding-right:.1667em;";
        // A relation has no other form than infix, whose spacing it keeps
        // wherever it stands (at the start of an aligned column's row too).
        if (class_has_(n, "MathClass-rel") || is_relation_(text))
            return "padding-left:.2778em;padding-right:.2778em;";
        if (form == form_::infix && (class_has_(n, "MathClass-bin") || is_binary_(text)))
            return "padding-left:.2222em;padding-right:.2222em;";
        if (is_large_operator_(text))
            return "padding-right:.1667em;";
        return {};
    }

    void table_(int i, math_style_ st, std::size_t depth) {
        const node& table = at_(i);
        const std::vector<string_view> table_align = words_(attr_of(table, "columnalign"));
        const math_style_ cells{false, st.level, 0.0f};
        open_(i, moved_(st));
        for (int r : element_kids_(i)) {
            const node& row = at_(r);
            if (row.name != "mtr" && row.name != "mlabeledtr") {
                element_(r, cells, depth + 1);
                continue;
            }
            if (depth + 2 > max_math_layout_depth) {
                verbatim_(r);
                continue;
            }
            const std::vector<string_view> row_align = words_(attr_of(row, "columnalign"));
            open_(r, {});
            std::size_t column = 0;
            for (int c : element_kids_(r)) {
                const node& cell = at_(c);
                if (cell.name != "mtd" || depth + 3 > max_math_layout_depth) {
                    element_(c, cells, depth + 2);
                    continue;
                }
                string_view align = attr_of(cell, "columnalign");
                if (align.empty())
                    align = nth_(row_align, column);
                if (align.empty())
                    align = nth_(table_align, column);
                std::string style;
                if (align == "left" || align == "right" || align == "center")
                    style = "text-align:" + std::string(align) + ";";
                open_(c, style);
                row_(c, cells, depth + 2);
                close_(c);
                ++column;
            }
            close_(r);
        }
        close_(i);
    }

    static std::vector<string_view> words_(string_view v) {
        std::vector<string_view> words;
        std::size_t i = 0;
        while (i < v.size() && words.size() < 256) {
            while (i < v.size() && is_space(v[i]))
                ++i;
            const std::size_t from = i;
            while (i < v.size() && !is_space(v[i]))
                ++i;
            if (i > from)
                words.push_back(v.substr(from, i - from));
        }
        return words;
    }

    // The n-th of a list whose last entry repeats.
    static string_view nth_(const std::vector<string_view>& list, std::size_t n) {
        if (list.empty())
            return {};
        return list[std::min(n, list.size() - 1)];
    }

    // The characters of a separators attribute, blanks left out.
    static std::vector<string_view> characters_(string_view v) {
        std::vector<string_view> chars;
        std::size_t i = 0;
        while (i < v.size() && chars.size() < 256) {
            std::size_t n = 1;
            while (i + n < v.size() && (static_cast<unsigned char>(v[i + n]) & 0xC0) == 0x80)
                ++n;
            if (!is_space(v[i]))
                chars.push_back(v.substr(i, n));
            i += n;
        }
        return chars;
    }

    void fenced_(int i, math_style_ st, std::size_t depth) {
        const node& n = at_(i);
        const string_view open = has_attr(n, "open") ? trimmed(attr_of(n, "open")) : "(";
        const string_view close = has_attr(n, "close") ? trimmed(attr_of(n, "close")) : ")";
        const std::vector<string_view> separators =
            characters_(has_attr(n, "separators") ? attr_of(n, "separators") : ",");
        const std::vector<int> kids = element_kids_(i);
        float lines = 1.0f;
        for (int k : kids)
            lines = std::max(lines, at_(k).lines);
        const bool tall = lines > 1.5f;
        const string_view first = kids.empty() ? marker_(i) : marker_(kids.front());
        const string_view last = kids.empty() ? marker_(i) : marker_(kids.back());
        open_(i, {});
        if (tall) {
            // A table of one row: the brackets are its side cells, as tall
            // as what they enclose.
            open_added_("m-stretch", marker_(i), moved_(st));
            open_added_("m-line", marker_(i));
            fence_cell_(open, true, marker_(i), lines);
            open_added_("m-inner", first);
        } else if (!open.empty()) {
            sign_("m-fence", marker_(i), open);
        }
        for (std::size_t k = 0; k < kids.size(); ++k) {
            if (k > 0 && !separators.empty())
                sign_("m-sep", marker_(kids[k]), nth_(separators, k - 1));
            element_(kids[k], tall ? boxed_(st) : st, depth + 1);
        }
        if (tall) {
            close_added_("m-inner");
            fence_cell_(close, false, last, lines);
            close_added_("m-line");
            close_added_("m-stretch");
        } else if (!close.empty()) {
            sign_("m-fence", last, close);
        }
        close_(i);
    }

    // A bracket beside a taller part of a formula: square brackets, bars
    // and the halves of floor and ceiling drawn as the borders of their cell
    // (a line the cell's height), any other sign as its glyph made larger.
    void fence_cell_(string_view sign, bool left, string_view marker, float lines) {
        static const struct {
            const char* sign;
            const char* style;
        } drawn[] = {
            {"[", "border-left:1px solid;border-top:1px solid;border-bottom:1px solid;"},
            {"]", "border-right:1px solid;border-top:1px solid;border-bottom:1px solid;"},
            {"|", "border-left:1px solid;"},
            {"∣", "border-left:1px solid;"},
            {"‖", "border-left:1px solid;border-right:1px solid;"},
            {"⌈", "border-left:1px solid;border-top:1px solid;"},
            {"⌉", "border-right:1px solid;border-top:1px solid;"},
            {"⌊", "border-left:1px solid;border-bottom:1px solid;"},
            {"⌋", "border-right:1px solid;border-bottom:1px solid;"},
        };
        const char* const side = left ? "margin-left:.1em;" : "margin-right:.1em;";
        for (const auto& d : drawn)
            if (sign == d.sign) {
                sign_("m-fence-cell", marker, {},
                      std::string(d.style) + "padding:0 0 0 .25em;" + side);
                return;
            }
        if (sign.empty()) {
            sign_("m-fence-cell", marker, {});
            return;
        }
        const int percent = static_cast<int>(std::min(lines, 12.0f) * 130.0f);
        sign_("m-fence-cell", marker, sign, "font-size:" + std::to_string(percent) + "%;");
    }
};

} // namespace

std::string with_mathml_layout(const std::string& page) {
    // A page that cannot hold a <math> element in any letter case.
    if (page.find("ath") == std::string::npos && page.find("ATH") == std::string::npos)
        return page;
    std::string out;
    out.reserve(page.size() + page.size() / 4);
    std::deque<node> nodes;
    std::size_t i = 0;
    while (i < page.size()) {
        const std::size_t lt = page.find('<', i);
        if (lt == std::string::npos)
            break;
        out.append(page, i, lt - i);
        i = lt;
        if (page.compare(lt, 4, "<!--") == 0) {
            const std::size_t e = page.find("-->", lt + 4);
            const std::size_t past = e == std::string::npos ? page.size() : e + 3;
            out.append(page, lt, past - lt);
            i = past;
            continue;
        }
        const char next = lt + 1 < page.size() ? page[lt + 1] : '\0';
        if (!is_letter(next)) {
            out += '<';
            i = lt + 1;
            continue;
        }
        std::size_t n = lt + 1;
        while (n < page.size() && !ends_name(page[n]))
            ++n;
        const std::string name = local_name(string_view(page).substr(lt + 1, n - lt - 1));
        const std::size_t e = tag_end(page, lt);
        if (e == std::string::npos)
            break;
        if (is_raw_text(name)) {
            const std::size_t end = raw_text_end(page, e, name);
            const std::size_t past = end == std::string::npos ? page.size() : end;
            out.append(page, lt, past - lt);
            i = past;
            continue;
        }
        if (name != "math") {
            out.append(page, lt, e - lt);
            i = e;
            continue;
        }
        nodes.clear();
        const std::size_t end = read_formula(page, lt, nodes);
        if (end == std::string::npos)
            break; // a formula without its end: the rest stays as it was
        measure(nodes);
        writer_ w{page, nodes, out};
        w.element_(0, {}, 0);
        i = end;
    }
    out.append(page, i, std::string::npos);
    return out;
}

} // namespace platform::html
