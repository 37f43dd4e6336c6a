// Cutting a document into screen pages. A page is at most as high as the
// view; its last row is, where possible, a blank row (one that shows nothing
// but the body's background) in the lower four fifths of the view, so that
// no line is cut through, and the next page starts on that same row. Pages
// are cut lazily, only as far as the requested page or the requested
// anchor's page, and complete lists go to the page cache.
#include "layout/web/web_page.h"

#include "core/log/log.h"
#include "layout/web/com_junk.h"
#include "layout/web/page_cache.h"
#include "platform/gdi/gdi.h"
#include "platform/html/common/work_times.h"
#include "platform/html/document/html_document.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pui {

namespace {

// Document rows `a` at a zoom of `z` percent, as screen rows rounded down.
int floor_at_zoom_(long long a, int z) {
    const long long scaled = a * z;
    return static_cast<int>(scaled >= 0 ? scaled / 100 : -((-scaled + 99) / 100));
}

// The body's background while pages are cut by drawing: a blank row is one
// whose every pixel has exactly this colour (bytes blue, green, red).
const char* const blank_colour = "rgb(255,254,253)";
constexpr std::uint8_t blank_b = 0xFD, blank_g = 0xFE, blank_r = 0xFF;

// The width of the content that a row is tested over: strip by strip of
// the view's width, until no more than a sixth of the view's width is left.
int tested_width_(int w, int t) {
    int x = 0;
    do
        x += std::min(t - x, w);
    while (x + w / 6 < t);
    return x;
}

// Which rows of the document (screen pixels) a page may end on, for one
// run. A source may know several levels of choice, the best first: a page
// ends on a row of the best level found within reach.
struct row_source {
    virtual ~row_source() = default;
    // Shows the document from row v on; false when it cannot.
    virtual bool show(int v) = 0;
    virtual int levels() const { return 1; }
    virtual bool blank(int row, int level) = 0;
    // Whether a page from row v that ends on row s keeps together what
    // belongs together (u: the end of the content being cut).
    virtual bool keeps(int /*s*/, int /*v*/, int /*u*/) const { return true; }
    // True when rows `from` to `to` hold nothing but the bottom padding and
    // border of boxes whose content ends above them: no line, no picture,
    // no box of their own.
    virtual bool only_box_ends(int /*from*/, int /*to*/) const { return false; }
    // True when a whole line, picture or control lies within rows `from` to
    // `to`.
    virtual bool holds_line(int /*from*/, int /*to*/) const { return false; }
    // True when `row` lies between two lines of one run of touching lines
    // (a paragraph's): a page that ends there parts the run.
    virtual bool parts_lines(int /*row*/) const { return false; }
    // Where a page from row v that would end on row s ends instead when s
    // cuts a picture or control that a page can show whole: on the box's
    // first row (or above a line that holds it), so that the next page shows
    // it from its top; -1 when s cuts none, none that fits a page, or no
    // such row lies below v.
    virtual int whole_box_end(int /*s*/, int /*v*/, int /*h*/) const { return -1; }
    // True when rows `from` to `to` show nothing (each blank at the first
    // level: no line and nothing painted); they lie in the view shown last.
    bool shows_nothing(int from, int to) {
        for (int row = from; row <= to; ++row)
            if (!blank(row, 0))
                return false;
        return true;
    }
};

// Spans of screen rows, [top, bottom), sorted and apart once merged.
using row_spans = std::vector<std::pair<int, int>>;

void add_span_(row_spans& spans, int top, int bottom) {
    if (bottom > top)
        spans.emplace_back(top, bottom);
}

void merge_spans_(row_spans& spans) {
    std::sort(spans.begin(), spans.end());
    row_spans merged;
    for (const auto& r : spans)
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    spans = std::move(merged);
}

// The span that holds `row`; null when none does.
const std::pair<int, int>* span_at_(const row_spans& spans, int row) {
    auto after = std::upper_bound(spans.begin(), spans.end(), row,
                                  [](int r, const std::pair<int, int>& c) { return r < c.first; });
    return after != spans.begin() && std::prev(after)->second > row ? &*std::prev(after) : nullptr;
}

bool covers_(const row_spans& spans, int row) {
    return span_at_(spans, row) != nullptr;
}

// From the layout. A row inside a line box is never taken, whatever its ink
// shows: a line is not cut even where its glyphs leave a row blank or reach
// beyond the line. Only the line box's first and last rows are taken (they
// are its leading, and the page that ends on one shows the whole line or
// none of it). Within that, the levels are: a row where nothing paints
// (only the body's background shows); then a row where no word, picture,
// control or horizontal border paints, so that a background or a side
// border that runs over the whole reach (a chapter on a white sheet, a body
// border) is cut rather than a line; then a row between lines whose glyphs
// reach into each other, only pictures, controls and horizontal borders
// kept whole. The covered rows are read once per document, width and zoom,
// and kept in the page for the runs that go on from there.
struct layout_rows : row_source {
    layout_rows(web_page& page, int w, int t) : covered(covered_rows_(page, w, t)) {}

    static const web_page::covered_rows& covered_rows_(web_page& page, int w, int t) {
        const int z = page.zoom_percent();
        const int width = tested_width_(w, t);
        auto& kept = page.covered;
        if (!kept || kept->view_width != w || kept->tested_width != width || kept->zoom != z)
            kept = read_covered_(page, w, width);
        return *kept;
    }
    static web_page::covered_rows read_covered_(web_page& page, int w, int width) {
        const int z = page.zoom_percent();
        web_page::covered_rows c;
        c.view_width = w;
        c.tested_width = width;
        c.zoom = z;
        // Screen rows of a document row range; at another zoom the drawing's
        // scroll position is rounded, so a row more is taken on each side.
        const int spare = z == 100 ? 0 : 1;
        const auto floor_ = [z](int a) { return floor_at_zoom_(a, z); };
        const auto ceil_ = [&floor_](int a) { return -floor_(-a); };
        for (const platform::html::kept_box& k : page.browser->break_boxes()) {
            const platform::html::rect& r = k.box;
            if (floor_(r.left) >= width || ceil_(r.right) <= 0)
                continue;
            const int top = floor_(r.top), bottom = ceil_(r.bottom);
            switch (k.kind) {
            case platform::html::box_kind::line:
                add_span_(c.lines, top + 1, bottom - 1);
                add_span_(c.line_runs, top, bottom);
                if (bottom > top)
                    c.held_rows.push_back({bottom - 1, top, k.lead});
                break;
            case platform::html::box_kind::solid:
                add_span_(c.solid, top - spare, bottom + spare);
                if (k.edge) {
                    c.box_tops.push_back(top);
                } else if (bottom > top) {
                    c.held_rows.push_back({bottom + spare - 1, top - spare, false});
                    add_span_(c.whole, top + 1, bottom - 1);
                }
                [[fallthrough]];
            case platform::html::box_kind::ink:
                add_span_(c.content, top - spare, bottom + spare);
                [[fallthrough]];
            case platform::html::box_kind::backdrop:
                add_span_(c.painted, top - spare, bottom + spare);
                if (k.kind == platform::html::box_kind::backdrop) {
                    c.box_tops.push_back(top);
                    c.backdrops.push_back({top, ceil_(k.content_bottom), bottom});
                }
                break;
            }
        }
        for (row_spans* s : {&c.lines, &c.solid, &c.content, &c.painted, &c.whole, &c.line_runs})
            merge_spans_(*s);
        std::stable_sort(c.held_rows.begin(), c.held_rows.end(),
                         [](const auto& a, const auto& b) { return a.end < b.end; });
        std::sort(c.box_tops.begin(), c.box_tops.end());
        ++page.pagination_reads;
        return c;
    }
    bool show(int) override { return true; }
    int levels() const override { return 3; }
    bool blank(int row, int level) override {
        if (covers_(covered.lines, row))
            return false;
        const row_spans& kept = level == 0   ? covered.painted
                                : level == 1 ? covered.content
                                             : covered.solid;
        return !covers_(kept, row);
    }
    // A page ends neither in the first rows of a box (its background, its
    // side or top border) that begins below the page's last line, picture
    // or control, where a dash of the next heading's bar or a strip of the
    // next box's background would stand at its foot with nothing of the
    // box's content, nor right after a heading's or caption's line when
    // what it introduces follows in the same content.
    bool keeps(int s, int v, int u) const override {
        const auto& held = covered.held_rows;
        const auto after = std::upper_bound(held.begin(), held.end(), s,
                                            [](int row, const auto& h) { return row < h.end; });
        int last = v;
        bool lead = false;
        if (after != held.begin() && std::prev(after)->end >= v) {
            last = std::prev(after)->end;
            lead = std::prev(after)->lead;
        }
        const auto& tops = covered.box_tops;
        const auto top = std::upper_bound(tops.begin(), tops.end(), last);
        if (top != tops.end() && *top <= s)
            return false;
        // What the line introduces: the next line, picture or control, when
        // it lies before the content's end.
        return !(lead && after != held.end() && after->top < u);
    }
    bool holds_line(int from, int to) const override {
        const auto& held = covered.held_rows;
        for (auto h = std::lower_bound(held.begin(), held.end(), from,
                                       [](const auto&r, int row) { return r.end < row; });
             h != held.end() && h->end <= to; ++h)
            if (h->top >= from)
                return true;
        return false;
    }
    bool parts_lines(int row) const override {
        const auto* run = span_at_(covered.line_runs, row);
        return run && run->first < row && row < run->second - 1;
    }
    int whole_box_end(int s, int v, int h) const override {
        const auto* box = span_at_(covered.whole, s);
        // Rows box->first - 1 to box->second; its last row is not to be the
        // one the next page shares with the page after it.
        if (!box || box->second - box->first + 2 > h - 1)
            return -1;
        // A line that holds the box (a picture among words), or a box that
        // the row would cut in its turn, goes whole to the next page too.
        for (int row = box->first - 1; row > v;) {
            const auto* above = span_at_(covered.lines, row);
            if (!above)
                above = span_at_(covered.whole, row);
            if (!above)
                return row;
            row = above->first - 1;
        }
        return -1;
    }
    bool only_box_ends(int from, int to) const override {
        if (from > to)
            return true;
        for (const auto& h : covered.held_rows)
            if (h.end >= from && h.top <= to)
                return false;
        const auto& tops = covered.box_tops;
        const auto top = std::lower_bound(tops.begin(), tops.end(), from);
        if (top != tops.end() && *top <= to)
            return false;
        for (const auto& box : covered.backdrops)
            if (box.top <= to && box.end > from && box.content_end > from)
                return false;
        return true;
    }

    const web_page::covered_rows& covered;
};

// By drawing: the view's picture of the document from row v on is drawn and
// its rows read; content wider than the view is drawn and read strip by
// strip.
struct drawn_rows : row_source {
    drawn_rows(web_page& p, int w_, int h_, int t_) : page(p), w(w_), h(h_), t(t_) {
        picture.width = w;
        picture.height = h;
        picture.stride = w * 4;
        picture.pixels.assign(static_cast<std::size_t>(picture.stride) * h, 0);
    }
    bool show(int row) override {
        v = row;
        return draw_(0);
    }
    bool blank(int row, int) override {
        // Every row is read from the left strip first: after a row was read
        // in strips further right, the picture shows one of those.
        if (drawn_x != 0 && !draw_(0))
            return false;
        int x = 0;
        while (true) {
            if (!row_blank_(row))
                return false;
            x += std::min(t - x, w);
            if (x + w / 6 >= t)
                return true;
            if (!draw_(x))
                return false;
        }
    }

    bool draw_(int x) {
        drawn_x = -1;
        if (!page.scroll_document(x, v, false))
            return false;
        page.browser->draw(
            platform::html::bitmap_view{w, h, picture.stride, picture.pixels.data()});
        ++page.pagination_reads;
        drawn_x = x;
        drawn_top = page.to_screen(page.browser->scroll_top());
        return true;
    }
    // Row `row` of the document in the picture, counted from its top.
    bool row_blank_(int row) const {
        const int r = row - drawn_top;
        if (r < 0 || r >= h)
            return false;
        const std::uint8_t* p = picture.row(r);
        for (int x = 0; x < w; ++x, p += 4)
            if (p[0] != blank_b || p[1] != blank_g || p[2] != blank_r)
                return false;
        return true;
    }

    web_page& page;
    int w, h, t;
    int v = 0;
    int drawn_x = -1; // the strip the picture shows; -1 for none
    int drawn_top = 0;
    platform::gdi::bitmap picture;
};

// The first row that the rows allow at `level`, going up from the view's
// bottom row, within `tries` rows and below the view's upper fifth, for the
// page that starts on row v; -1 when there is none. `strict`: rows that
// would part what belongs together are passed over.
int lowest_end_(row_source& rows, int level, bool strict, int v, int h, int u, int tries) {
    int s = v + h - 1;
    for (int i = 0; i < tries; ++i) {
        if (rows.blank(s, level) && (!strict || rows.keeps(s, v, u)))
            return s;
        --s;
        if (s <= v + h / 5)
            break;
    }
    return -1;
}

// The last row of the page that starts on row v: the first row that the
// rows allow, going up from the view's bottom row, within `tries` rows and
// below the view's upper fifth, of the best level that has one; the view's
// bottom row when there is none. Rows that would part what belongs
// together are passed over first, at every level; only when no other row is
// found may a page end on one. A block taller than what is left of the page
// starts where it comes: where a row of the last level lies more than a
// quarter of the view lower, with a whole line (or picture) between the two,
// the page ends there, after the lines that fit, rather than above the block
// (a block on a background, or lines whose glyphs reach into each other, as
// a tree drawn with box characters does); a page that would lose less ends
// at the better row, above the block, as a paragraph of tightly set lines
// goes whole to the next page when only its first lines would fit. But a
// better row that parts a paragraph's lines itself (two of its lines left
// a blank row between them) keeps nothing whole: the page takes the lines
// that fit.
int page_end_(row_source& rows, int v, int h, int u) {
    int tries = h - 50;
    if (tries < 0)
        tries = h;
    const int last = rows.levels() - 1;
    for (const bool strict : {true, false})
        for (int level = 0; level <= last; ++level) {
            const int s = lowest_end_(rows, level, strict, v, h, u, tries);
            if (s < 0)
                continue;
            if (level < last) {
                const int lower = lowest_end_(rows, last, strict, v, h, u, tries);
                if ((lower - s > h / 4 || rows.parts_lines(s)) && rows.holds_line(s, lower))
                    return lower;
            }
            return s;
        }
    return v + h - 1;
}

int sum_of_heights_(const web_page::pages& pages) {
    int sum = 0;
    for (const auto& p : pages.list)
        sum += p.height;
    return sum;
}

// The count of the pages cut. Until the content's end is reached it is
// partial: a list left incomplete stops short of that end, so a page is
// known to follow the last one cut and is counted with them.
pagination_count count_of_(const web_page::pages& pages, bool whole) {
    pagination_count c{static_cast<std::int32_t>(pages.list.size()), pages.width,
                       sum_of_heights_(pages)};
    if (!whole) {
        c.partial = true;
        if (c.pages > 0)
            ++c.pages;
    }
    return c;
}

void sort_pages_(web_page::pages& pages) {
    std::stable_sort(
        pages.list.begin(), pages.list.end(),
        [](const web_page::page& a, const web_page::page& b) { return a.top < b.top; });
}

// Puts the body's background back when the run ends, however it ends.
struct background_override {
    explicit background_override(platform::html::document& d)
        : doc(d), image(d.body_style("background-image")),
          colour(d.body_style("background-color")) {
        doc.set_body_style("background-image", "none");
        doc.set_body_style("background-color", blank_colour);
    }
    ~background_override() {
        doc.set_body_style("background-image", image);
        doc.set_body_style("background-color", colour);
    }
    background_override(const background_override&) = delete;
    background_override& operator=(const background_override&) = delete;

    platform::html::document& doc;
    std::string image;
    std::string colour;
};

} // namespace

void web_page::paginate() {
    const platform::html::work_timer timed(platform::html::work_kind::breaks);
    try {
        if (!browser)
            throw std::runtime_error("get_Document()");
        if (!browser->document_element())
            throw std::runtime_error("no interface: doc");
        if (!browser->body())
            throw std::runtime_error("get_body");
    } catch (const std::runtime_error& e) {
        // The request stays: a later pass asks again.
        log_line line("pui");
        line << "pui::web_primitive::paginate"
             << ": " << e.what();
        line.flush_error();
        return;
    }
    try {
        // Drawn rows are read in the blank colour; the layout knows which
        // rows show the body's background without it.
        std::unique_ptr<background_override> blank;
        if (breaks == break_search::drawing)
            blank = std::make_unique<background_override>(*browser);
        if (paginate_())
            report_pages_(count_of_(page_list, paginated));
    } catch (const std::runtime_error& e) {
        log_line line("pui");
        line << "pui::web_primitive::paginate"
             << ": " << e.what();
        line.flush_error();
    }
    pagination->request = false;
}

bool web_page::paginate_() {
    const int w = primitive.width;
    const int h = primitive.height;
    pagination_info::pagination& request = *pagination;
    const auto count = [this] { return static_cast<int>(page_list.list.size()); };
    if (h < 4 || w == 0)
        return true;
    if (request.request)
        page_cache_remove(content, w, h, zoom);
    const int anchor = request.anchor.empty() ? -1 : element_row_(request.anchor);
    // The report for an anchor on none of the pages: the requested page, in
    // a form that no count can be taken for.
    const pagination_count not_found{request.page, 0, 0};
    // An anchor that names no element is on no page. The pages are still
    // cut as far as the requested page needs, but where the run would report
    // a count, it reports the anchor not found.
    const bool anchor_missing = !request.anchor.empty() && anchor < 0;
    const auto final_report = [&] {
        if (!anchor_missing)
            return true;
        report_pages_(not_found);
        return false;
    };
    if (paginated || request.page < count())
        return final_report();

    if (page_cache_entry* cached = page_cache_find(content, w, h, zoom)) {
        if (!paginated) {
            page_list = cached->pages;
            paginated = true;
        }
        cached->stamp = page_cache_now();
        if (anchor < 0)
            return final_report();
        // The page whose rows hold the anchor, as a run that cuts the pages
        // finds it.
        int index = request.page;
        for (int i = 0; i < count(); ++i) {
            const page& p = page_list.list[static_cast<std::size_t>(i)];
            if (p.top <= anchor && anchor <= p.top + p.height - 1) {
                index = i;
                break;
            }
        }
        report_pages_(pagination_count{index, 0, 0});
        return false;
    }

    scroll_document(0, 0, false);
    int t = to_screen(browser->body_scroll_width());
    int v = 0;
    int u = 0;
    if (!content.from_id.empty())
        if (const int row = element_row_(content.from_id); row >= 0)
            v = row;
    if (!page_list.list.empty()) {
        const page& last = page_list.list.back(); // a later run goes on from here
        v = last.top + last.height - 1;
    }
    if (!content.to_id.empty()) {
        if (const int row = element_row_(content.to_id); row >= 0)
            u = row;
    } else {
        u = to_screen(browser->body_scroll_height());
    }
    page_list.width = t;
    page_list.height = u;
    page_list.box_width = w;
    page_list.box_height = h;
    const platform::html::rect body = browser->body().bounding_client_rect();
    if (content.to_id.empty())
        u = std::max(u, to_screen(body.bottom + body.top));
    t = std::max(t, to_screen(body.right + body.left));
    // The view scrolls no further than the document's end: a last page that
    // reached further would be shown from higher up, the foot of the page
    // before it again at its head. Content of one view is never scrolled.
    u = std::min(u, std::max(floor_at_zoom_(browser->scroll_height(), zoom_percent()), h - 1));

    std::unique_ptr<row_source> rows;
    if (breaks == break_search::drawing)
        rows = std::make_unique<drawn_rows>(*this, w, h, t);
    else
        rows = std::make_unique<layout_rows>(*this, w, t);
    if (!rows->show(v))
        return false;

    int s = v + h - 1;
    while (s < u) {
        s = page_end_(*rows, v, h, u);
        // A picture that a page can show whole is not cut: it begins the
        // next page (a box that begins on a page's last row is drawn on the
        // next page only).
        if (const int whole = rows->whole_box_end(s, v, h); whole >= 0)
            s = whole;
        page_list.list.push_back(page{v, w, s - v + 1, std::string()});
        if (anchor >= v && anchor <= s) {
            report_pages_(pagination_count{count() - 1, page_list.width, 0});
            sort_pages_(page_list);
            return false;
        }
        // Pages overlap by one row: the next one starts on this one's last.
        v = s;
        s = v + h - 1;
        if (s >= u)
            break;
        if (request.page < count()) {
            report_pages_(anchor_missing ? not_found : count_of_(page_list, false));
            sort_pages_(page_list);
            return false;
        }
        if (!rows->show(v))
            break;
    }

    paginated = true;
    if (v >= u)
        return final_report();
    // What is left below the last break may show nothing at all (the
    // margins under a section's last lines, above the next section's
    // heading): it makes no page of its own, the page before it is the last.
    // Row u is the next section's first or lies past the document's end.
    // Nor does the rest of a box whose content ended on the page before (its
    // bottom padding and border).
    if (page_list.list.empty() || !rows->show(v) ||
        !(rows->shows_nothing(v + 1, u - 1) || rows->only_box_ends(v + 1, u - 1)))
        page_list.list.push_back(page{v, w, u - v + 1, std::string()});
    sort_pages_(page_list);
    if (anchor >= 0) {
        if (v <= anchor && anchor <= u)
            report_pages_(pagination_count{count() - 1, page_list.width, 0});
        else
            report_pages_(not_found);
        return false;
    }
    page_cache_store(page_list, content, w, h, zoom);
    return final_report();
}

void web_page::report_pages_(const pagination_count& c) const {
    if (const auto& report = std::get<pagination_slot>(primitive.callbacks))
        report(c);
}

int web_page::element_top_(const platform::html::element& found) {
    // An offset taken against the body is already the element's place in
    // the document, the body's margin included: the body's own offset is
    // not added again.
    int top = 0;
    for (platform::html::element e = found; e && e.tag_name() != "BODY"; e = e.offset_parent())
        top += e.offset_top();
    // What the element shows begins higher where an inline box of its
    // first line (a page number in a box) rises above the line: a section
    // that begins there shows the box whole on its first page, and the page
    // before it, which ends on that row, nothing of it.
    return top - found.painted_rise();
}

int web_page::element_row_(const std::string& id) const {
    const platform::html::element found = browser->get_element_by_id(id);
    if (!found)
        return -1;
    // Rounded down: a section that starts on this row starts on its first
    // line's top row, never inside the line.
    const int top = element_top_(found);
    return floor_at_zoom_(top, zoom_percent());
}

void web_page::go_to_page(int index) {
    if (page_list.list.empty())
        return;
    const int last = static_cast<int>(page_list.list.size()) - 1;
    const page& target = page_list.list[static_cast<std::size_t>(std::clamp(index, 0, last))];
    site->place(primitive.x, primitive.y, target.width, target.height);
    scroll_document(0, target.top, false);
}

} // namespace pui
