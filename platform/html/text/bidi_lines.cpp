#include "platform/html/text/bidi_lines.h"

#include "platform/html/common/element_access.h"
#include "platform/html/text/line_breaks.h"

#include <el_anchor.h>
#include <el_font.h>
#include <fribidi.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace platform::html {
namespace {

bool rtl_code_point_(gunichar c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFC) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B || c == 0x202E ||
           c == 0x2067;
}

// What an element says of its direction.
struct stated {
    enum kind_t { none, ltr, rtl, automatic } kind = none;
    enum how_t { isolate, embed, override } how = isolate; // for inline runs
};

stated stated_direction_(const litehtml::element& el) {
    stated s;
    if (is_text_element(el))
        return s;
    std::string dir = lower_case(el.get_attr("dir"));
    std::string bidi;
    if (dir.empty()) {
        // the style's direction, for the elements whose style names one
        dir = lower_case(el.get_style_property("direction", false, nullptr));
        bidi = lower_case(el.get_style_property("unicode-bidi", false, nullptr));
    }
    if (dir == "rtl")
        s.kind = stated::rtl;
    else if (dir == "ltr")
        s.kind = stated::ltr;
    else if (dir == "auto")
        s.kind = stated::automatic;
    const char* tag = el.get_tagName();
    if ((tag && strcasecmp(tag, "bdo") == 0) || bidi.find("override") != std::string::npos)
        s.how = stated::override;
    else if (bidi == "embed")
        s.how = stated::embed;
    return s;
}

std::string language_of_(const litehtml::element& el) {
    const char* lang = el.get_attr("lang");
    if (!lang)
        lang = el.get_attr("xml:lang");
    return lang ? lang : "";
}

// The direction an element reads in, from its parent's.
struct direction {
    bool rtl = false;
    bool stated = false; // by an element (else by a language, or by default)
};

direction direction_of_(const litehtml::element& el, direction parent) {
    const stated s = stated_direction_(el);
    if (s.kind == stated::rtl || s.kind == stated::ltr)
        return {s.kind == stated::rtl, true};
    if (s.kind == stated::automatic) {
        litehtml::tstring text;
        const_cast<litehtml::element&>(el).get_text(text);
        // The first strong character decides.
        for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
            const FriBidiCharType t = fribidi_get_bidi_type(g_utf8_get_char(p));
            if (t == FRIBIDI_TYPE_LTR)
                return {false, true};
            if (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL)
                return {true, true};
        }
        return {parent.rtl, true};
    }
    if (!parent.stated) {
        const std::string lang = language_of_(el);
        if (!lang.empty())
            return {is_rtl_language(lang), false};
    }
    return parent;
}

// The alignment the engine lays a block out with: a right-to-left block's
// lines are turned about their middle afterwards, so it gets the opposite.
litehtml::text_align engine_align_(const char* value, bool rtl, litehtml::text_align now) {
    const std::string v = lower_case(value);
    if (v.empty() || v == "start")
        return litehtml::text_align_left;
    if (v == "end")
        return rtl ? litehtml::text_align_left : litehtml::text_align_right;
    if (v == "left")
        return rtl ? litehtml::text_align_right : litehtml::text_align_left;
    if (v == "right")
        return rtl ? litehtml::text_align_left : litehtml::text_align_right;
    return now; // center, justify
}

bool prepare_(const litehtml::element::ptr& el, direction parent) {
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag)
        return false;
    const direction d = direction_of_(*el, parent);
    bool any = d.rtl;
    const char* align = el->get_style_property("text-align", true, nullptr);
    if (d.rtl || (align && strcasecmp(align, "end") == 0) ||
        (align && strcasecmp(align, "start") == 0))
        tag_access::align(*tag) = engine_align_(align, d.rtl, tag_access::align(*tag));
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        any = prepare_(el->get_child(static_cast<int>(i)), d) || any;
    return any;
}

// One item of a line as the bidirectional algorithm sees it.
struct line_item {
    litehtml::element* el = nullptr;
    int offset = 0; // of the block's content box to the item's parent
    int left = 0;   // outer box in the block's content box
    int width = 0;
    int level = 0;
};

// The paragraph of a block: the text of its lines' items in order, with
// marks where inline elements that state a direction begin and end.
struct paragraph {
    std::vector<char32_t> text;
    std::vector<std::pair<int, int>> range; // per item: its characters
    std::vector<litehtml::element*> open;   // the elements whose runs are open
    // The inline elements that state a direction between an item's parent
    // and the block, outermost first, for each parent met: found once for
    // the words of one parent, not again through all of them for each word.
    std::unordered_map<const litehtml::element*, std::vector<litehtml::element*>> runs_of;
};

void append_utf8_(std::vector<char32_t>& out, const char* s) {
    for (const char* p = s; *p; p = g_utf8_next_char(p))
        out.push_back(static_cast<char32_t>(g_utf8_get_char(p)));
}

// The inline elements between an item and its block that state a
// direction, outermost first.
const std::vector<litehtml::element*>& runs_around_(paragraph& para, litehtml::element* item,
                                                    litehtml::element* block) {
    const auto parent = item->parent();
    const auto known = para.runs_of.find(parent.get());
    if (known != para.runs_of.end())
        return known->second;
    std::vector<litehtml::element*> runs;
    for (auto p = parent; p && p.get() != block; p = p->parent())
        if (stated_direction_(*p).kind != stated::none)
            runs.push_back(p.get());
    std::reverse(runs.begin(), runs.end());
    return para.runs_of.emplace(parent.get(), std::move(runs)).first->second;
}

void close_runs_(paragraph& para, size_t keep) {
    while (para.open.size() > keep) {
        const stated s = stated_direction_(*para.open.back());
        para.text.push_back(s.how == stated::isolate ? FRIBIDI_CHAR_PDI : FRIBIDI_CHAR_PDF);
        para.open.pop_back();
    }
}

void add_item_(paragraph& para, litehtml::element* item, litehtml::element* block) {
    // Runs of the inline elements that state a direction.
    const std::vector<litehtml::element*>& runs = runs_around_(para, item, block);
    size_t common = 0;
    while (common < runs.size() && common < para.open.size() && runs[common] == para.open[common])
        ++common;
    close_runs_(para, common);
    for (size_t i = common; i < runs.size(); ++i) {
        const stated s = stated_direction_(*runs[i]);
        const bool rtl = s.kind == stated::rtl;
        if (s.how == stated::override)
            para.text.push_back(rtl ? FRIBIDI_CHAR_RLO : FRIBIDI_CHAR_LRO);
        else if (s.how == stated::embed)
            para.text.push_back(rtl ? FRIBIDI_CHAR_RLE : FRIBIDI_CHAR_LRE);
        else
            para.text.push_back(s.kind == stated::automatic ? FRIBIDI_CHAR_FSI
                                : rtl                       ? FRIBIDI_CHAR_RLI
                                                            : FRIBIDI_CHAR_LRI);
        para.open.push_back(runs[i]);
    }
    const int start = static_cast<int>(para.text.size());
    if (is_text_element(*item)) {
        if (item->is_white_space())
            para.text.push_back(U' ');
        else if (const char* text = text_draw_buffer(*item))
            append_utf8_(para.text, text);
    } else if (item->is_break()) {
        para.text.push_back(0x2029); // a forced break ends the run of levels
    } else {
        para.text.push_back(0xFFFC); // a picture or an inline block: a neutral
    }
    para.range.emplace_back(start, static_cast<int>(para.text.size()));
}

// The level of an item: that of its first strong character, else its
// lowest; the paragraph's for an empty item.
int item_level_(const paragraph& para, const std::vector<int>& levels, size_t item, int base) {
    const auto [from, to] = para.range[item];
    if (from >= to)
        return base;
    int lowest = levels[static_cast<size_t>(from)];
    for (int i = from; i < to; ++i) {
        const FriBidiCharType t = fribidi_get_bidi_type(para.text[static_cast<size_t>(i)]);
        if (FRIBIDI_IS_STRONG(t) || FRIBIDI_IS_NUMBER(t))
            return levels[static_cast<size_t>(i)];
        lowest = std::min(lowest, levels[static_cast<size_t>(i)]);
    }
    return lowest;
}

// The document offset of an item's parent from the block's content box:
// the positions of the inline elements in between.
int offset_in_block_(litehtml::element* item, litehtml::element* block) {
    int x = 0;
    for (auto p = item->parent(); p && p.get() != block; p = p->parent())
        x += p->get_position().x;
    return x;
}

void order_block_(litehtml::html_tag& tag, bool rtl, rtl_word_set& rtl_words) {
    auto& boxes = tag_access::boxes(tag);
    std::vector<std::vector<litehtml::element::ptr>> lines;
    std::vector<const litehtml::box*> line_boxes;
    bool mixed = false;
    for (auto& b : boxes) {
        if (b->get_type() != litehtml::box_line)
            continue;
        lines.emplace_back();
        b->get_elements(lines.back());
        line_boxes.push_back(b.get());
        if (!rtl && !mixed)
            for (auto& item : lines.back())
                if (is_text_element(*item) && !item->is_white_space())
                    if (const char* text = text_draw_buffer(*item))
                        mixed = mixed || has_rtl_text(text);
    }
    if (lines.empty() || (!rtl && !mixed))
        return;
    paragraph para;
    for (auto& line : lines)
        for (auto& item : line)
            add_item_(para, item.get(), &tag);
    close_runs_(para, 0);
    const std::vector<int> levels = embedding_levels(para.text, rtl, false);
    const int base = rtl ? 1 : 0;
    size_t next = 0;
    const bool first_box_is_line = !boxes.empty() && boxes[0]->get_type() == litehtml::box_line;
    // The offset of each items' parent, found once for its words (the
    // inline elements do not move here, only the items of the lines).
    std::unordered_map<const litehtml::element*, int> offsets;
    const auto offset_of = [&offsets, &tag](litehtml::element* item) {
        const auto parent = item->parent();
        const auto known = offsets.find(parent.get());
        if (known != offsets.end())
            return known->second;
        const int offset = offset_in_block_(item, &tag);
        offsets.emplace(parent.get(), offset);
        return offset;
    };
    for (size_t l = 0; l < lines.size(); ++l) {
        auto& line = lines[l];
        std::vector<line_item> items(line.size());
        bool all_base = true;
        for (size_t k = 0; k < line.size(); ++k) {
            line_item& it = items[k];
            it.el = line[k].get();
            it.level = item_level_(para, levels, next++, base);
            it.offset = offset_of(it.el);
            const litehtml::position& p = it.el->get_position();
            it.left = it.offset + p.x - it.el->content_margins_left();
            it.width = p.width + it.el->content_margins_left() + it.el->content_margins_right();
        }
        // Blanks that end the line take the paragraph's level.
        size_t words_end = items.size();
        while (words_end > 0 && items[words_end - 1].el->is_white_space())
            items[--words_end].level = base;
        for (const auto& it : items)
            all_base = all_base && it.level == base;
        if (items.empty() || (!rtl && all_base))
            continue;
        if (rtl) {
            // Turned about the middle of the line's room (the first line's
            // indent moves to its right end).
            const litehtml::box& box = *line_boxes[l];
            int left = box.left();
            if (l == 0 && first_box_is_line)
                left -= tag_access::indent(tag).calc_percent(tag.get_position().width);
            const int right = box_right_limit(box);
            for (auto& it : items)
                it.left = left + right - it.left - it.width;
        }
        // The line's words start where the leftmost of them is. The blanks
        // that end a right-to-left line go before its words, out past the
        // line's left edge: a justified line's words fill its room, and
        // packing a trailing blank in with them pushed the first word out
        // past the right edge.
        if (words_end == 0)
            words_end = items.size();
        int cursor = items[0].left;
        for (size_t k = 0; k < words_end; ++k)
            cursor = std::min(cursor, items[k].left);
        if (rtl)
            for (size_t k = words_end; k < items.size(); ++k)
                cursor -= items[k].width;
        std::vector<int> levels_of(items.size());
        for (size_t k = 0; k < items.size(); ++k)
            levels_of[k] = items[k].level;
        for (int k : visual_order(levels_of)) {
            line_item& it = items[static_cast<size_t>(k)];
            litehtml::position& p = it.el->get_position();
            p.x = cursor + it.el->content_margins_left() - it.offset;
            cursor += it.width;
            if (it.level % 2 && is_text_element(*it.el) && !it.el->is_white_space())
                if (const char* text = text_draw_buffer(*it.el))
                    rtl_words.insert(text);
        }
    }
}

void order_(const litehtml::element::ptr& el, direction parent, rtl_word_set& rtl_words) {
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag || el->skip() || el->get_display() == litehtml::display_none)
        return;
    const direction d = direction_of_(*el, parent);
    order_block_(*tag, d.rtl, rtl_words);
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        order_(el->get_child(static_cast<int>(i)), d, rtl_words);
}

// The items of a block's lines before it is laid out: its words, blanks,
// line breaks and inline blocks, through its inline elements, in order; the
// blocks inside it (floats and inline blocks too) are paragraphs of their own.
void gather_items_(const litehtml::element::ptr& el, std::vector<litehtml::element::ptr>& items,
                   std::vector<litehtml::element::ptr>& blocks) {
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i) {
        const litehtml::element::ptr child = el->get_child(static_cast<int>(i));
        const litehtml::style_display shown = child->get_display();
        if (shown == litehtml::display_none || child->is_comment())
            continue;
        if (is_text_element(*child) || child->is_break()) {
            items.push_back(child);
        } else if (child->get_float() != litehtml::float_none ||
                   child->get_element_position() == litehtml::element_position_absolute ||
                   child->get_element_position() == litehtml::element_position_fixed) {
            blocks.push_back(child);
        } else if (is_inline_display_(shown)) {
            if (child->is_replaced())
                items.push_back(child);
            else
                gather_items_(child, items, blocks);
        } else {
            if (shown == litehtml::display_inline_block || shown == litehtml::display_inline_table)
                items.push_back(child);
            blocks.push_back(child);
        }
    }
}

// Cuts the words of a block, and of the blocks in it, where the embedding
// level changes inside them ("l'espoir)." in a right-to-left paragraph is
// "l'espoir" read left to right and ")." read right to left), so that lines
// order whole runs of one level.
void split_levels_(const litehtml::element::ptr& el, direction parent) {
    if (!dynamic_cast<litehtml::html_tag*>(el.get()) || el->get_display() == litehtml::display_none)
        return;
    const direction d = direction_of_(*el, parent);
    std::vector<litehtml::element::ptr> items, blocks;
    gather_items_(el, items, blocks);
    bool strong_rtl = d.rtl;
    for (const auto& item : items)
        if (!strong_rtl && is_engine_word(item))
            if (const char* text = text_draw_buffer(*item))
                strong_rtl = has_rtl_text(text);
    if (strong_rtl && !items.empty()) {
        paragraph para;
        for (const auto& item : items)
            add_item_(para, item.get(), el.get());
        close_runs_(para, 0);
        const std::vector<int> levels = embedding_levels(para.text, d.rtl, false);
        std::vector<word_cut> cuts_of_words;
        for (size_t k = 0; k < items.size(); ++k) {
            const auto [from, to] = para.range[k];
            if (!is_engine_word(items[k]) || to - from < 2)
                continue;
            const std::string& source = text_source(*items[k]);
            const char* drawn = text_draw_buffer(*items[k]);
            if (!drawn || source != drawn)
                continue; // a transformed text has other characters than its source
            std::vector<std::size_t> cuts;
            const char* p = source.c_str();
            for (int i = from + 1; i < to; ++i) {
                p = g_utf8_next_char(p);
                if (levels[static_cast<size_t>(i)] != levels[static_cast<size_t>(i - 1)])
                    cuts.push_back(static_cast<std::size_t>(p - source.c_str()));
            }
            if (!cuts.empty())
                cuts_of_words.push_back({items[k], std::move(cuts)});
        }
        cut_words(cuts_of_words);
    }
    for (const auto& block : blocks)
        split_levels_(block, d);
}

// The boxes of an inline element, one per line, gathered from its words
// and the boxes of the inline elements in it: a word joins the box of its
// line box, a box of an inner element the first box it overlaps. Found
// through the line boxes and through blocks of boxes that know how high
// and low their boxes reach, not by looking at every box for each word: a
// span around a thousand lines holds a thousand boxes.
class inline_lines {
public:
    struct line {
        const litehtml::box* box = nullptr;
        int left = 0, right = 0, top = 0, bottom = 0;
    };

    void add(const litehtml::box* box, int left, int right, int top, int bottom) {
        if (box) {
            const auto known = of_box_.find(box);
            if (known != of_box_.end())
                merge_(known->second, left, right, top, bottom);
            else
                append_(box, left, right, top, bottom);
            return;
        }
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            if (top >= blocks_[k].bottom || bottom <= blocks_[k].top)
                continue; // no box of the block reaches the height
            const std::size_t end = std::min(lines_.size(), (k + 1) * per_block);
            for (std::size_t i = k * per_block; i < end; ++i)
                if (top < lines_[i].bottom && bottom > lines_[i].top) {
                    merge_(i, left, right, top, bottom);
                    return;
                }
        }
        append_(nullptr, left, right, top, bottom);
    }

    const std::vector<line>& lines() const { return lines_; }

private:
    static constexpr std::size_t per_block = 32;
    struct block {
        int top = 0, bottom = 0; // the least top and the most bottom of its boxes
    };

    void merge_(std::size_t i, int left, int right, int top, int bottom) {
        line& l = lines_[i];
        l.left = std::min(l.left, left);
        l.right = std::max(l.right, right);
        l.top = std::min(l.top, top);
        l.bottom = std::max(l.bottom, bottom);
        block& b = blocks_[i / per_block];
        b.top = std::min(b.top, l.top);
        b.bottom = std::max(b.bottom, l.bottom);
    }

    void append_(const litehtml::box* box, int left, int right, int top, int bottom) {
        if (lines_.size() % per_block == 0)
            blocks_.push_back({top, bottom});
        if (box)
            of_box_[box] = lines_.size();
        lines_.push_back({box, left, right, top, bottom});
        block& b = blocks_.back();
        b.top = std::min(b.top, top);
        b.bottom = std::max(b.bottom, bottom);
    }

    std::vector<line> lines_;
    std::vector<block> blocks_;
    std::unordered_map<const litehtml::box*, std::size_t> of_box_;
};

// The boxes of the inline elements worked out while an inline_boxes_kept
// lives on this thread: each element's once, however many elements around
// it ask for them.
thread_local std::unordered_map<const litehtml::element*, litehtml::position::vector>*
    kept_inline_boxes = nullptr;

// An inline element whose boxes (its background, borders and the mark of a
// note) cover its words where the lines put them: from its leftmost to its
// rightmost word on each line, whatever their order. The engine's own
// boxes run from the first word to the last and come out reversed (of no
// width) where a line was turned.
template <class base> class bidi_inline : public base {
public:
    using base::base;

    void get_inline_boxes(litehtml::position::vector& out) override {
        if (kept_inline_boxes) {
            const auto kept = kept_inline_boxes->find(this);
            if (kept != kept_inline_boxes->end()) {
                out.insert(out.end(), kept->second.begin(), kept->second.end());
                return;
            }
        }
        litehtml::position::vector mine;
        boxes_(mine);
        out.insert(out.end(), mine.begin(), mine.end());
        if (kept_inline_boxes)
            kept_inline_boxes->emplace(this, std::move(mine));
    }

private:
    void boxes_(litehtml::position::vector& out) {
        // One box per line: the children on the same line box, or the
        // boxes of nested inline elements at the same height.
        inline_lines found;
        const litehtml::margins& pad = this->m_padding;
        const litehtml::margins& border = this->m_borders;
        for (auto& child : this->m_children) {
            if (child->skip())
                continue;
            if (const litehtml::box* box = element_box(*child)) {
                const int top = child->top() - pad.top - border.top;
                found.add(box, child->left() + child->margin_left(),
                          child->right() - child->margin_right(), top,
                          top + child->height() + pad.top + pad.bottom + border.top +
                              border.bottom);
            } else if (child->get_display() == litehtml::display_inline) {
                litehtml::position::vector inner;
                child->get_inline_boxes(inner);
                for (const auto& b : inner)
                    found.add(nullptr, b.left() - child->margin_left(),
                              b.right() + child->margin_right(), b.top(), b.bottom());
            }
        }
        const std::vector<inline_lines::line>& lines = found.lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            const inline_lines::line& l = lines[i];
            litehtml::position p(l.left, l.top, l.right - l.left, l.bottom - l.top);
            if (i == 0) {
                p.x -= pad.left + border.left;
                p.width += pad.left + border.left;
            }
            if (i + 1 == lines.size())
                p.width += pad.right + border.right;
            out.push_back(p);
        }
    }
};

} // namespace

std::shared_ptr<litehtml::element>
make_bidi_element(const char* tag_name, const litehtml::string_map& attributes,
                  const std::shared_ptr<litehtml::document>& doc) {
    const std::string tag = lower_case(tag_name);
    // The elements the engine makes of its own classes keep them; the rest
    // are plain tags to the engine.
    static const char* const own[] = {"br",    "p",  "img",   "table", "td",   "th",  "link",
                                      "title", "tr", "style", "base",  "body", "div", "script"};
    for (const char* o : own)
        if (tag == o)
            return nullptr;
    std::shared_ptr<litehtml::html_tag> made;
    if (tag == "a")
        made = std::make_shared<bidi_inline<litehtml::el_anchor>>(doc);
    else if (tag == "font")
        made = std::make_shared<bidi_inline<litehtml::el_font>>(doc);
    else
        made = std::make_shared<bidi_inline<litehtml::html_tag>>(doc);
    made->set_tagName(tag.c_str());
    for (const auto& [name, value] : attributes)
        made->set_attr(name.c_str(), value.c_str());
    return made;
}

inline_boxes_kept::inline_boxes_kept() {
    if (!kept_inline_boxes) {
        kept_inline_boxes =
            new std::unordered_map<const litehtml::element*, litehtml::position::vector>;
        owner_ = true;
    }
}

inline_boxes_kept::~inline_boxes_kept() {
    if (owner_) {
        delete kept_inline_boxes;
        kept_inline_boxes = nullptr;
    }
}

bool has_rtl_text(std::string_view utf8) {
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0xD6) {
            ++p;
            continue;
        }
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;
            continue;
        }
        if (rtl_code_point_(c))
            return true;
        p = g_utf8_next_char(p);
    }
    return false;
}

bool mentions_rtl(std::string_view text) {
    // "rtl" as a word of its own ("rtl", dir=rtl, direction: RTL), not
    // inside one ("startled").
    const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (const char* word : {"rtl", "RTL"})
        for (size_t at = text.find(word); at != std::string_view::npos;
             at = text.find(word, at + 3))
            if ((at == 0 || !letter(text[at - 1])) &&
                (at + 3 == text.size() || !letter(text[at + 3])))
                return true;
    return false;
}

bool is_rtl_language(std::string_view tag) {
    std::string primary;
    for (char c : tag) {
        if (c == '-' || c == '_')
            break;
        primary += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static const char* const rtl[] = {"ar", "arc", "ckb", "dv",  "fa", "he", "iw", "ks",
                                      "ku", "ps",  "sd",  "syr", "ug", "ur", "yi"};
    for (const char* r : rtl)
        if (primary == r)
            return primary != "ku" || tag.find("Arab") != std::string_view::npos;
    return false;
}

std::vector<int> visual_order(const std::vector<int>& levels) {
    std::vector<int> order(levels.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    if (levels.empty())
        return order;
    const int highest = *std::max_element(levels.begin(), levels.end());
    int lowest_odd = highest + 1;
    for (int l : levels)
        if (l % 2)
            lowest_odd = std::min(lowest_odd, l);
    for (int level = highest; level >= lowest_odd; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (levels[static_cast<size_t>(order[i])] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && levels[static_cast<size_t>(order[j])] >= level)
                ++j;
            std::reverse(order.begin() + static_cast<long>(i),
                         order.begin() + static_cast<long>(j));
            i = j;
        }
    }
    return order;
}

std::vector<int> embedding_levels(const std::vector<char32_t>& text, bool rtl, bool automatic) {
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    std::vector<int> out(text.size(), rtl ? 1 : 0);
    if (n == 0)
        return out;
    std::vector<FriBidiChar> chars(text.begin(), text.end());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType base = automatic ? FRIBIDI_PAR_ON : rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base,
                                             levels.data()))
        return out;
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = levels[i];
    return out;
}

bool prepare_directions(const litehtml::element::ptr& root) {
    return root && prepare_(root, direction{});
}

void split_level_runs(const litehtml::element::ptr& root) {
    if (root)
        split_levels_(root, direction{});
}

void order_lines(const litehtml::element::ptr& root, rtl_word_set& rtl_words) {
    rtl_words.clear();
    if (root)
        order_(root, direction{}, rtl_words);
}

} // namespace platform::html
