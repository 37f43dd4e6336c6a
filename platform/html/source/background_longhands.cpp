/*
 * Rewrites each `background` declaration that has several comma-separated layers into the eight
 * separate background properties, leaving the rest of the style text as it was. One forward scan
 * tracks where a declaration may begin, finds the end of its value and sets aside "!important";
 * the value is then split into layers, and each layer into words that are sorted by kind. Text is
 * copied to the output only when a rewrite happens, and the output's total size is bounded.
 */
#include "platform/html/source/background_longhands.h"

#include "platform/html/common/css_text.h"
#include "platform/html/common/element_access.h"

#include <cctype>
#include <initializer_list>
#include <string_view>
#include <strings.h>
#include <utility>
#include <vector>

namespace platform::html {

// Judges by the first character alone, so 0, 50%, .5em and -4px all pass; an empty word does not.
bool is_background_length(const std::string& word) {
    if (word.empty())
        return false;
    const char c = word[0];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
}

namespace {

// Tells whether a property name goes on, which keeps "background-color" from being taken for
// "background".
bool name_char_(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Where a declaration's value that begins at `from` ends: at its ";" or the
// "}" of its block, outside parentheses, strings and comments.
std::size_t value_end_(std::string_view css, std::size_t from) {
    int depth = 0;
    for (std::size_t i = from; i < css.size();) {
        const std::size_t skipped = css_comment_or_string_end(css, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        // A ";" inside parentheses, as in url(data:image/png;base64,...), does not end the value,
        // and a stray ")" leaves the depth at 0. A "{" ends it as well, because the text before it
        // was then a selector such as background:hover.
        const char c = css[i];
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && (c == ';' || c == '}' || c == '{'))
            return i;
        ++i;
    }
    return css.size();
}

// The words of one layer of the shorthand, with the "/" between its
// position and its size a word of its own ("center/cover").
std::vector<std::string> layer_words_(const std::string& layer) {
    std::vector<std::string> words;
    for (const std::string& word : css_list_items(layer, ' ')) {
        // A word with a parenthesis stays whole, since a slash in url(a/b.png) belongs to the
        // address.
        if (word.find('(') != std::string::npos || word.find('/') == std::string::npos) {
            words.push_back(word);
            continue;
        }
        // For "center/cover" the slash is at 6, giving "center", "/" and "cover". The size checks
        // keep empty words out when the slash comes first or last.
        std::size_t from = 0;
        for (std::size_t slash; (slash = word.find('/', from)) != std::string::npos;
             from = slash + 1) {
            if (slash > from)
                words.push_back(word.substr(from, slash - from));
            words.emplace_back("/");
        }
        if (from < word.size())
            words.push_back(word.substr(from));
    }
    return words;
}

bool one_of_(const std::string& w, std::initializer_list<const char*> words) {
    for (const char* x : words)
        if (w == x)
            return true;
    return false;
}

// The longhands of a `background` shorthand value of several layers.
std::string longhands_(const std::string& value, const std::string& important) {
    const std::vector<std::string> layers = css_list_items(value, ',');
    // There is one colour for the whole background, not one per layer, and it stays transparent
    // unless the last layer names another.
    std::string colour = "transparent";
    std::string images, positions, sizes, repeats, attachments, origins, clips;
    // Every layer that is kept adds one item to each list, so the items at the same position in
    // all lists describe the same layer.
    const auto add = [](std::string& list, const std::string& item) {
        if (!list.empty())
            list += ", ";
        list += item;
    };
    const auto join = [](std::string& words, const std::string& word) {
        if (!words.empty())
            words += ' ';
        words += word;
    };
    for (std::size_t li = 0; li < layers.size(); ++li) {
        const bool last = li + 1 == layers.size();
        if (li >= max_background_layers && !last)
            continue; // only the last layer's colour is read
        // A layer without an image still contributes "none", which keeps the lists aligned.
        std::string image = "none", position, size, repeat, attachment, origin, clip;
        // True while words after a "/" may still belong to the size. In "left 10px / 50% auto
        // no-repeat" the position becomes "left 10px" and the size "50% auto", and "no-repeat"
        // ends the size.
        bool sized = false;
        for (const std::string& word : layer_words_(layers[li])) {
            const std::string w = lower_case(word);
            if (w == "/") {
                sized = true;
                continue;
            }
            if (sized && (is_background_length(w) || one_of_(w, {"auto", "cover", "contain"}))) {
                join(size, word);
                continue;
            }
            sized = false;
            // The lower-cased copy is used for the tests, but the word is stored as written
            // because addresses can depend on letter case. The first box word becomes the origin
            // and a later one the clip. A word that fits no kind is taken as the colour in the
            // last layer and dropped in the others.
            if (w == "none" || w.compare(0, 4, "url(") == 0 ||
                w.find("gradient(") != std::string::npos || w.compare(0, 6, "image(") == 0 ||
                w.compare(0, 10, "image-set(") == 0)
                image = word;
            else if (one_of_(w, {"repeat", "repeat-x", "repeat-y", "no-repeat", "space", "round"}))
                join(repeat, word);
            else if (one_of_(w, {"scroll", "fixed", "local"}))
                attachment = word;
            else if (one_of_(w, {"border-box", "padding-box", "content-box"}))
                (origin.empty() ? origin : clip) = word;
            else if (one_of_(w, {"left", "right", "top", "bottom", "center"}) ||
                     is_background_length(w))
                join(position, word);
            else if (last)
                colour = word;
        }
        // A last layer beyond the limit was parsed for its colour alone, so it adds nothing to the
        // lists.
        if (li >= max_background_layers)
            continue;
        add(images, image);
        add(positions, position.empty() ? "0% 0%" : position);
        add(sizes, size.empty() ? "auto" : size);
        add(repeats, repeat.empty() ? "repeat" : repeat);
        add(attachments, attachment.empty() ? "scroll" : attachment);
        add(origins, origin.empty() ? "padding-box" : origin);
        // A single box word sets both origin and clip: "content-box" alone gives content-box for
        // each. With no box word the two differ, padding-box for the origin and border-box for the
        // clip.
        add(clips, !clip.empty() ? clip : !origin.empty() ? origin : "border-box");
    }
    std::string out;
    // The pairs hold references, so the lists are not copied.
    for (const auto& [name, list] : {std::pair<const char*, const std::string&>{"color", colour},
                                     {"image", images},
                                     {"position", positions},
                                     {"size", sizes},
                                     {"repeat", repeats},
                                     {"attachment", attachments},
                                     {"origin", origins},
                                     {"clip", clips}}) {
        if (!out.empty())
            out += "; ";
        out += "background-";
        out += name;
        out += ": ";
        out += list;
        // The shorthand's importance must be repeated on each property, or the new declarations
        // would lose to rules the old one overrode.
        out += important;
    }
    return out;
}

} // namespace

std::string with_background_longhands(const std::string& css) {
    static constexpr std::string_view name = "background";
    // Several layers need a comma, so text without one is returned before any scanning.
    if (css.find(',') == std::string::npos)
        return css;
    // Upper bound for the whole result. A few characters of layer text can expand into many
    // defaults, so growth has to be limited.
    const std::size_t most = 2 * css.size() + 64 * 1024;
    std::string out;
    std::size_t copied = 0;  // css[copied, i) is still to be copied to `out`
    bool declaration = true; // a declaration may begin at `i`
    for (std::size_t i = 0; i < css.size();) {
        const std::size_t skipped = css_comment_or_string_end(css, i);
        if (skipped != i) {
            // A comment leaves the state as it was, so a declaration may still follow it; a string
            // clears it.
            declaration = declaration && css[i] == '/';
            i = skipped;
            continue;
        }
        const char c = css[i];
        if (c == '{' || c == ';' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
            c == '\f') {
            // White space keeps the state, while a brace or semicolon opens the way for a new
            // declaration.
            declaration = declaration || c == '{' || c == ';' || c == '}';
            ++i;
            continue;
        }
        // The strict size test guarantees a character after the name for the check that the name
        // ends there.
        if (declaration && i + name.size() < css.size() &&
            strncasecmp(css.c_str() + i, name.data(), name.size()) == 0 &&
            !name_char_(css[i + name.size()])) {
            std::size_t colon = i + name.size();
            while (colon < css.size() && std::isspace(static_cast<unsigned char>(css[colon])))
                ++colon;
            if (colon < css.size() && css[colon] == ':') {
                // The scan goes on after the value, whether it is rewritten
                // or not, so that no text is read twice.
                const std::size_t end = value_end_(css, colon + 1);
                std::string value =
                    css_trimmed(std::string_view(css).substr(colon + 1, end - colon - 1));
                std::string important;
                // Only a last "!" followed by "important", in any letter case and with optional
                // space, is cut off. Left in, it would be sorted among the layer's words.
                const std::size_t bang = value.rfind('!');
                if (bang != std::string::npos &&
                    lower_case(css_trimmed(std::string_view(value).substr(bang + 1))) ==
                        "important") {
                    important = " !important";
                    value = css_trimmed(std::string_view(value).substr(0, bang));
                }
                // Length of the result without this declaration: what is written, what waits
                // before it and everything after it. With 1000 characters of text and a
                // declaration from 300 to 400, it is 0 + 300 + 600 = 900.
                const std::size_t kept = out.size() + (i - copied) + (css.size() - end);
                if (kept < most && css_list_items(value, ',').size() > 1) {
                    const std::string longhands = longhands_(value, important);
                    // When the limit would be passed, the declaration stays as written; `copied`
                    // does not move, so its text is copied later with what surrounds it.
                    if (kept + longhands.size() <= most) {
                        out.append(css, copied, i - copied);
                        out += longhands;
                        copied = end;
                    }
                }
                // The scan resumes on the delimiter itself, which then allows the next
                // declaration.
                i = end;
                declaration = false;
                continue;
            }
        }
        // Any other character means the scan is inside a name, selector or value. That is why
        // "background" within "-webkit-background" is not matched.
        declaration = false;
        ++i;
    }
    // A rewrite moves `copied` past a declaration, so zero means that nothing was changed.
    if (copied == 0)
        return css;
    out.append(css, copied, std::string::npos);
    return out;
}

} // namespace platform::html
