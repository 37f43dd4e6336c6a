// Page breaks of real books: every linear item of every test book (of the
// two largest, a sample unless QUARLO_EVERY_BOOK_ITEM is set) is cut into
// pages of two view sizes at two zooms, from where its layout paints,
// whole and section by section where its table of contents links into its
// middle, and each break is checked against the laid-out line boxes: no line
// box may cross the row where one page ends and the next begins (the one row
// the two pages share; between sections, the row where the next section
// begins), and neither may a picture or a form control, unless it is too
// high to fit the reach of a page. Pictures of the pages on both sides of
// breaks that once cut a line show whole lines there.
#include "layout/tests/expect_screen.h"
#include "layout/web/page_cache.h"
#include "layout/web/tests/web_page_fixture.h"
#include "tests/fixtures/test_paths.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace web_test;

// The value of attribute `name` in one tag's text; empty when it has none.
std::string attribute(const std::string& tag, const std::string& name) {
    for (std::size_t at = tag.find(name + "=\""); at != std::string::npos;
         at = tag.find(name + "=\"", at + 1)) {
        const char before = at > 0 ? tag[at - 1] : ' ';
        if (before != ' ' && before != '\n' && before != '\t' && before != '\r')
            continue;
        const std::size_t from = at + name.size() + 2;
        return tag.substr(from, tag.find('"', from) - from);
    }
    return {};
}

// Every tag `<name ...>` of the text (with or without an "opf:" prefix).
std::vector<std::string> tags(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& open : {"<" + name, "<opf:" + name})
        for (std::size_t at = text.find(open); at != std::string::npos;
             at = text.find(open, at + 1)) {
            const char after = text[at + open.size()];
            if (after == ' ' || after == '\n' || after == '\t' || after == '\r' || after == '/')
                out.push_back(text.substr(at, text.find('>', at) - at));
        }
    return out;
}

// The items of a book's spine that are read in order, as files of the
// unpacked book.
std::vector<fs::path> linear_items(const fs::path& book) {
    const std::string container = test_fixtures::read_file(book / "META-INF" / "container.xml");
    const std::vector<std::string> roots = tags(container, "rootfile");
    if (roots.empty())
        return {};
    const fs::path opf = book / attribute(roots.front(), "full-path");
    const std::string package = test_fixtures::read_file(opf);
    std::map<std::string, std::string> hrefs;
    for (const std::string& item : tags(package, "item"))
        hrefs[attribute(item, "id")] = attribute(item, "href");
    std::vector<fs::path> out;
    for (const std::string& ref : tags(package, "itemref")) {
        const auto href = hrefs.find(attribute(ref, "idref"));
        if (attribute(ref, "linear") == "no" || href == hrefs.end())
            continue;
        const fs::path file = opf.parent_path() / href->second;
        const std::string ext = file.extension().string();
        if (fs::is_regular_file(file) && (ext == ".xhtml" || ext == ".html" || ext == ".htm"))
            out.push_back(file);
    }
    return out;
}

// The places a book's table of contents links to inside its files (a
// section per entry, as the reading order splits the files), by file: the
// links of the navigation document's "toc" nav, else of the NCX's navMap.
std::map<fs::path, std::vector<std::string>> section_anchors(const fs::path& book) {
    std::map<fs::path, std::vector<std::string>> out;
    const std::vector<std::string> roots =
        tags(test_fixtures::read_file(book / "META-INF" / "container.xml"), "rootfile");
    if (roots.empty())
        return out;
    const fs::path opf = book / attribute(roots.front(), "full-path");
    const std::string package = test_fixtures::read_file(opf);
    std::map<std::string, std::string> hrefs;
    fs::path toc;
    for (const std::string& item : tags(package, "item")) {
        hrefs[attribute(item, "id")] = attribute(item, "href");
        const std::string properties = " " + attribute(item, "properties") + " ";
        if (properties.find(" nav ") != std::string::npos)
            toc = opf.parent_path() / attribute(item, "href");
    }
    // The links of one element of the text: its start tag `open`, up to `close`.
    const auto links = [](const std::string& text, const std::string& open,
                          const std::string& close, const std::string& tag,
                          const std::string& name) {
        std::vector<std::string> found;
        const std::size_t from = text.find(open);
        if (from == std::string::npos)
            return found;
        const std::string part = text.substr(from, text.find(close, from) - from);
        for (const std::string& t : tags(part, tag))
            found.push_back(attribute(t, name));
        return found;
    };
    std::vector<std::string> targets;
    if (!toc.empty()) {
        const std::string nav = test_fixtures::read_file(toc);
        std::size_t at = nav.find("epub:type=\"toc\"");
        if (at != std::string::npos)
            targets = links(nav.substr(nav.rfind("<nav", at)), "<nav", "</nav>", "a", "href");
    } else {
        const std::vector<std::string> spines = tags(package, "spine");
        const auto ncx = spines.empty() ? hrefs.end() : hrefs.find(attribute(spines[0], "toc"));
        if (ncx != hrefs.end()) {
            toc = opf.parent_path() / ncx->second;
            targets =
                links(test_fixtures::read_file(toc), "<navMap", "</navMap>", "content", "src");
        }
    }
    for (const std::string& target : targets) {
        const std::size_t hash = target.find('#');
        if (hash == std::string::npos || hash + 1 == target.size())
            continue;
        const fs::path file = (toc.parent_path() / target.substr(0, hash)).lexically_normal();
        out[file].push_back(target.substr(hash + 1));
    }
    return out;
}

// One share of a book's checks (of every `sample`-th item, at each view and
// zoom, whole and section by section): the `share`-th of `shares` equal runs
// of them, so that no test needs more than a fraction of its time limit even
// under a thread sanitizer on a busy machine (a book of one long item splits
// too), with the number of breaks the share checks at least.
struct book_part {
    const char* book;
    int share;
    int shares;
    int breaks;
    int sample = 1;
};

// Every book of the test data whose spine has linear HTML items, with the
// shares its work is dealt out in and the breaks each share has at least.
const struct {
    const char* book;
    int shares;
    int breaks; // per share
    int sample; // of the items, every sample-th is cut
} books[] = {
    {"childrens-literature.epub", 6, 100, 1},
    {"childrens-media-query.epub", 1, 0, 1},
    {"debmake-doc.en.epub", 10, 100, 1},
    {"hefty-water.epub", 1, 15, 1},
    {"internallinks.epub", 1, 100, 1},
    {"kusamakura-japanese-vertical-writing.epub", 6, 100, 1},
    {"linear-algebra.epub", 48, 0, 8},
    {"mahabharata.epub", 12, 40, 16},
    {"moby-dick.epub", 10, 150, 1},
    {"mymedia_lite.epub", 1, 100, 1},
    {"nav-non-text_img.epub", 1, 0, 1},
    {"nav-spine_in-spine.epub", 1, 0, 1},
    {"nav-spine_not-in-spine.epub", 1, 0, 1},
    {"ocf-font_obfuscation.epub", 1, 0, 1},
    {"ocf-package_arbitrary.epub", 1, 0, 1},
    {"ocf-package_multiple.epub", 1, 0, 1},
    {"ocf-url_link-leaking-relative.epub", 1, 0, 1},
    {"ocf-url_link-path-absolute.epub", 1, 0, 1},
    {"ocf-url_relative.epub", 1, 0, 1},
    {"ocf-zip-comp.epub", 1, 0, 1},
    {"pkg-creator-order.epub", 1, 0, 1},
    {"pkg-manifest-unlisted-resource.epub", 1, 0, 1},
    {"pkg-spine-nonlinear-activation.epub", 1, 0, 1},
    {"pkg-spine-order.epub", 1, 0, 1},
    {"pkg-title-order.epub", 1, 0, 1},
    {"pkg-version-backward.epub", 1, 0, 1},
    {"project-history.en.epub", 3, 150, 1},
    {"regime-anticancer-arabic.epub", 1, 100, 1},
    {"sec-untrusted-consent_scripting.epub", 1, 0, 1},
    {"trees.epub", 1, 10, 1},
    {"wasteland-otf-obf.epub", 1, 150, 1},
    {"wasteland.epub", 1, 150, 1},
};
// Books without a linear HTML item (pictures or foreign items only), and
// one whose archive is split and cannot be read.
const char* const books_without_pages[] = {"page-blanche-bitmaps-in-spine.epub",
                                           "pub-foreign_bad-fallback.epub", "svg-in-spine.epub",
                                           "ocf-zip-mult.epub"};

std::vector<book_part> parts() {
    // Every item of the two largest books takes a good hour under the
    // sanitizers; a sample of them runs by default, all of them when the
    // environment asks for it.
    const bool every_item = std::getenv("QUARLO_EVERY_BOOK_ITEM") != nullptr;
    std::vector<book_part> out;
    for (const auto& b : books)
        for (int i = 0; i < b.shares; ++i)
            out.push_back(book_part{b.book, i, b.shares, b.breaks, every_item ? 1 : b.sample});
    return out;
}

std::string part_name(const testing::TestParamInfo<book_part>& info) {
    std::string name = info.param.book;
    name = name.substr(0, name.find(".epub"));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    if (info.param.shares > 1)
        name +=
            "_" + std::to_string(info.param.share + 1) + "_of_" + std::to_string(info.param.shares);
    return name;
}

class page_breaks : public cached_page_stage, public testing::WithParamInterface<book_part> {};

// A laid-out box in screen rows [top, bottom) at the zoom.
struct rows {
    int top, bottom;
};

rows screen_rows(const platform::html::rect& r, int zoom) {
    return rows{static_cast<int>(std::floor(r.top * zoom / 100.0)),
                static_cast<int>(std::ceil(r.bottom * zoom / 100.0))};
}

// Every break of the pages of a whole item, and of each section the item's
// links into its middle make (the reading order shows each section on pages
// of its own, the last one ending where the next section begins), is checked.
TEST_P(page_breaks, NoBreakOfTheTestBooksCutsALine) {
    const book_part part = GetParam();
    std::vector<fs::path> items = linear_items(unpacked_book(part.book));
    const auto sections = section_anchors(unpacked_book(part.book));
    ASSERT_FALSE(items.empty());
    std::vector<fs::path> sampled;
    for (std::size_t i = 0; i < items.size(); i += static_cast<std::size_t>(part.sample))
        sampled.push_back(items[i]);
    struct view {
        int width, height;
    };
    const view views[] = {{600, 800}, {400, 600}};
    const int zooms[] = {100, 130};
    // The checks of the book, one after another: of each item at each view
    // and zoom, the whole item's pages, then those of each section its links
    // make (at most one more than the links); each share takes an equal run
    // of them. A share lays an item out whole for the places of its sections
    // even where the whole item's check is another share's.
    const auto slots = [&](const fs::path& file) {
        const auto anchors = sections.find(file.lexically_normal());
        return anchors == sections.end() ? std::size_t{1} : anchors->second.size() + 2;
    };
    std::size_t all_checks = 0;
    for (const fs::path& file : sampled)
        all_checks += std::size(views) * std::size(zooms) * slots(file);
    const auto mine = [&](std::size_t check) {
        return check * static_cast<std::size_t>(part.shares) / all_checks ==
               static_cast<std::size_t>(part.share);
    };
    const auto any_mine = [&](std::size_t first, std::size_t count) {
        for (std::size_t c = first; c < first + count; ++c)
            if (mine(c))
                return true;
        return false;
    };
    std::size_t next_check = 0;
    int breaks = 0;
    for (std::size_t v = 0; v < std::size(views); ++v) {
        const view size = views[v];
        std::size_t view_checks = 0;
        for (const fs::path& file : sampled)
            view_checks += std::size(zooms) * slots(file);
        if (!any_mine(next_check, view_checks)) {
            next_check += view_checks;
            continue;
        }
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        auto box = page_box(html_page("<p>start</p>"), size.width, size.height);
        auto request = std::make_shared<pagination_info::pagination>();
        request->page = INT_MAX; // every page
        box->pagination = request;
        web_page& h = show(box, size.width, size.height);
        for (std::size_t n = 0; n < sampled.size(); ++n)
            // Another zoom of the item lays it out and cuts its pages anew.
            for (std::size_t z = 0; z < std::size(zooms); ++z) {
                const fs::path& file = sampled[n];
                const std::size_t first = next_check;
                next_check += slots(file);
                if (!any_mine(first, slots(file)))
                    continue;
                const int zoom = zooms[z];
                SCOPED_TRACE(file.string() + " at " + std::to_string(zoom) + "%");
                box->page = url_page("file://" + file.string());
                box->zoom = static_cast<float>(zoom) / 100.0f;
                layout->update_all();
                pump();
                ASSERT_EQ(h.content.source, box->page.source);
                ASSERT_EQ(h.browser->zoom(), zoom);
                ASSERT_TRUE(h.paginated);
                // What a page may not cut: lines, pictures and controls low
                // enough to fit the lower four fifths of a page, by first row.
                std::vector<rows> kept;
                for (const platform::html::kept_box& k : h.browser->break_boxes()) {
                    if (k.kind != platform::html::box_kind::line &&
                        k.kind != platform::html::box_kind::solid)
                        continue;
                    const rows r = screen_rows(k.box, zoom);
                    if (r.bottom - r.top < size.height * 4 / 5 &&
                        k.box.left * zoom / 100 < size.width)
                        kept.push_back(r);
                }
                std::sort(kept.begin(), kept.end(),
                          [](const rows& a, const rows& b) { return a.top < b.top; });
                const int tallest =
                    std::accumulate(kept.begin(), kept.end(), 0, [](int m, const rows& r) {
                        return std::max(m, r.bottom - r.top);
                    });
                const auto check = [&](const std::string& where, int row) {
                    ++breaks;
                    // Only boxes that start less than the tallest one's
                    // height above the row can reach it.
                    auto r = std::lower_bound(kept.begin(), kept.end(), row - tallest,
                                              [](const rows& k, int top) { return k.top < top; });
                    for (; r != kept.end() && r->top < row; ++r)
                        if (row < r->bottom - 1) {
                            ADD_FAILURE() << where << " ends on row " << row << " across rows "
                                          << r->top << "-" << r->bottom - 1;
                            break;
                        }
                };
                const auto check_pages = [&](const std::string& what, bool last_too) {
                    const auto& pages = h.page_list.list;
                    for (std::size_t i = 0; i < pages.size(); ++i)
                        if (i + 1 < pages.size() || last_too)
                            check(what + "page " + std::to_string(i),
                                  pages[i].top + pages[i].height - 1);
                };
                if (mine(first))
                    check_pages("", false);

                // The sections, in the file's order: each from its place
                // to the next one's.
                const auto anchors = sections.find(file.lexically_normal());
                if (anchors == sections.end())
                    continue;
                std::vector<std::pair<int, std::string>> places;
                for (const std::string& a : anchors->second)
                    if (const int row = h.element_row_(a); row > 0)
                        places.emplace_back(row, a);
                std::sort(places.begin(), places.end());
                places.erase(
                    std::unique(places.begin(), places.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    places.end());
                for (std::size_t i = 0; i <= places.size(); ++i) {
                    if (!mine(first + 1 + i))
                        continue;
                    const std::string from = i > 0 ? places[i - 1].second : std::string();
                    const std::string to = i < places.size() ? places[i].second : std::string();
                    SCOPED_TRACE("section " + from + ".." + to);
                    box->page = url_page("file://" + file.string());
                    box->page.from_id = from;
                    box->page.to_id = to;
                    layout->update_all();
                    pump();
                    ASSERT_EQ(h.content.from_id, from);
                    ASSERT_EQ(h.content.to_id, to);
                    ASSERT_TRUE(h.paginated);
                    ASSERT_FALSE(h.page_list.list.empty());
                    if (!from.empty()) {
                        EXPECT_EQ(h.page_list.list.front().top, places[i - 1].first);
                    }
                    // The last page ends where the next section begins.
                    check_pages("section " + from + ", ", !to.empty());
                }
            }
    }
    std::cout << "breaks checked: " << breaks << "\n";
    EXPECT_GE(breaks, part.breaks);
}

TEST(page_break_books, TheTableHoldsEveryTestBook) {
    std::vector<std::string> listed;
    for (const book_part& p : parts())
        listed.emplace_back(p.book);
    listed.insert(listed.end(), std::begin(books_without_pages), std::end(books_without_pages));
    for (const auto& e : fs::directory_iterator(test_paths::testdata_dir() + "/epub"))
        if (e.path().extension() == ".epub") {
            EXPECT_NE(std::find(listed.begin(), listed.end(), e.path().filename().string()),
                      listed.end())
                << e.path();
        }
}

// Places where pages once ended across a line: the row a page ended on,
// inside a line box, before breaks took line boxes into account.
struct cut_place {
    const char* book;
    int item; // of the linear items
    int width, height, zoom;
    int row;
    const char* expected;
};

const cut_place cut_places[] = {
    // The tops of a line's letters at the foot of one page, the whole line
    // again at the head of the next.
    {"childrens-literature.epub", 2, 400, 600, 130, 167795, "children_break_line.png"},
    // The break ran through the blank rows above a line.
    {"mahabharata.epub", 4, 600, 800, 100, 1593, "mahabharata_break_line.png"},
    {"wasteland.epub", 0, 600, 800, 130, 792, "wasteland_break_heading.png"},
};

class page_break_screens : public cached_page_stage,
                           public testing::WithParamInterface<cut_place> {};

// The break nearest the row a page once ended on: the last rows of the page
// before it over the first rows of the page after it, a red line between.
TEST_P(page_break_screens, TheLinesOnBothSidesOfABreakAreWhole) {
    constexpr int shown_rows = 160;
    const cut_place& c = GetParam();
    w::headless::activate({c.width + 100, c.height + 100, desktop});
    auto box = page_box(html_page("<p>start</p>"), c.width, c.height);
    web_page& h = show(box, c.width, c.height, true);
    const fs::path file = linear_items(unpacked_book(c.book)).at(c.item);
    const auto load = [&](int page) {
        auto request = std::make_shared<pagination_info::pagination>();
        request->page = page;
        box->pagination = request;
        box->page = url_page("file://" + file.string());
        box->zoom = static_cast<float>(c.zoom) / 100.0f;
        layout->update_all();
        pump();
    };
    load(INT_MAX);
    const auto pages = h.page_list.list;
    ASSERT_GE(pages.size(), 2u);
    const auto last_row = [&](std::size_t i) { return pages[i].top + pages[i].height - 1; };
    std::size_t at = 0;
    for (std::size_t i = 1; i + 1 < pages.size(); ++i)
        if (std::abs(last_row(i) - c.row) < std::abs(last_row(at) - c.row))
            at = i;
    w::headless::image picture;
    picture.width = c.width;
    const auto take = [&](int page, int first_row) {
        load(page);
        ASSERT_EQ(h.page_list.list.size(), pages.size());
        const w::headless::image screen = w::headless::screen();
        // The page box stands at screen (50, 40).
        for (int y = first_row; y < first_row + shown_rows; ++y) {
            const auto from =
                screen.bgra.begin() + (static_cast<std::size_t>(40 + y) * screen.width + 50) * 4;
            picture.bgra.insert(picture.bgra.end(), from, from + c.width * 4);
        }
    };
    take(static_cast<int>(at), pages[at].height - shown_rows);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < c.width; ++x)
            picture.bgra.insert(picture.bgra.end(), {0, 0, 0xFF, 0xFF});
    take(static_cast<int>(at + 1), 0);
    picture.height = static_cast<int>(picture.bgra.size() / 4 / c.width);
    screen_test::expect_screen(
        picture, fs::path(test_paths::source_dir()) / "layout/web/tests/fixtures/breaks",
        c.expected, screen_test::match::text);
}

class page_break_shapes : public cached_page_stage {};

// A picture scroll as a book makes it: one block of 22 pictures, each a
// block as high as the block (which has no height of its own), one under
// the other with nothing between them, in a book that asks for vertical
// writing and is shown horizontally. A page never ends inside a picture
// that a page can show whole: the picture begins the next page, whole,
// and the page before it shows none of it, not even the row the two pages
// share. Pictures of a size that stacks two to a view leave the pages'
// rows to the pictures alone.
TEST_F(page_break_shapes, PicturesThatFitAPageBeginTheNextOneWhole) {
    const fs::path file =
        fs::path(test_paths::source_dir()) / "layout/web/tests/fixtures/pages/picture_scroll.xhtml";
    struct view {
        int width, height;
    };
    w::headless::activate({700, 900, desktop});
    for (const view size : {view{600, 800}, view{400, 600}}) {
        auto box = page_box(html_page("<p>start</p>"), size.width, size.height);
        web_page& h = show(box, size.width, size.height, true);
        for (const int zoom : {100, 130}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " at " +
                         std::to_string(zoom) + "%");
            const auto load = [&](int page) {
                auto request = std::make_shared<pagination_info::pagination>();
                request->page = page;
                box->pagination = request;
                box->page = url_page("file://" + file.string());
                box->zoom = static_cast<float>(zoom) / 100.0f;
                layout->update_all();
                pump();
            };
            load(INT_MAX);
            ASSERT_TRUE(h.paginated);
            const auto pages = h.page_list.list;
            std::vector<rows> pictures;
            for (const platform::html::kept_box& k : h.browser->break_boxes())
                if (k.kind == platform::html::box_kind::solid && !k.edge)
                    pictures.push_back(screen_rows(k.box, zoom));
            ASSERT_EQ(pictures.size(), 22u);
            // Fitted to the view's width, a picture is less than a view high.
            ASSERT_LT(pictures[0].bottom - pictures[0].top, size.height - 1);
            ASSERT_GT(pictures[0].bottom - pictures[0].top, size.height / 3);
            const auto last_row = [&](std::size_t i) { return pages[i].top + pages[i].height - 1; };
            // At another zoom than 100 %, two pictures that meet share a row
            // (the first picture's last, partly the next one's first), and a
            // page ends on it.
            const int shared = zoom == 100 ? 0 : 1;
            for (std::size_t i = 0; i + 1 < pages.size(); ++i)
                for (const rows& r : pictures)
                    EXPECT_FALSE(r.top < last_row(i) && last_row(i) < r.bottom - shared)
                        << "page " << i << " ends on row " << last_row(i) << " across rows "
                        << r.top << "-" << r.bottom - 1;
            // Each picture is on one page whole: the one that starts on it.
            for (const rows& r : pictures) {
                const auto on = std::find_if(pages.begin(), pages.end(), [&](const auto& p) {
                    return p.top <= r.top && r.bottom - 1 <= p.top + p.height - 1;
                });
                EXPECT_NE(on, pages.end()) << "rows " << r.top << "-" << r.bottom - 1;
            }
            if (zoom != 100)
                continue;
            // Where a page ends on a picture's first row, the picture drawn
            // on it stops above that row, which shows the page's white; the
            // next page shows the row, the picture's dark top band, as its
            // first. The page box stands at screen (50, 40).
            const auto inked = [&](int y) {
                const w::headless::image screen = w::headless::screen();
                int n = 0;
                for (int x = 50; x < 50 + size.width; ++x) {
                    const auto* p =
                        &screen.bgra[(static_cast<std::size_t>(40 + y) * screen.width + x) * 4];
                    n += p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF;
                }
                return n;
            };
            int ends_on_pictures = 0;
            for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
                const bool on_picture =
                    std::any_of(pictures.begin(), pictures.end(),
                                [&](const rows& r) { return r.top == last_row(i); });
                if (!on_picture)
                    continue;
                ++ends_on_pictures;
                load(static_cast<int>(i));
                EXPECT_EQ(inked(pages[i].height - 1), 0) << "page " << i;
                EXPECT_EQ(inked(pages[i].height - 2), size.width) << "page " << i;
                load(static_cast<int>(i + 1));
                EXPECT_EQ(inked(0), size.width) << "page " << i + 1;
            }
            EXPECT_GT(ends_on_pictures, 5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(places, page_break_screens, testing::ValuesIn(cut_places),
                         [](const testing::TestParamInfo<cut_place>& info) {
                             std::string name = info.param.expected;
                             return name.substr(0, name.find('.'));
                         });

INSTANTIATE_TEST_SUITE_P(books, page_breaks, testing::ValuesIn(parts()), part_name);

} // namespace
