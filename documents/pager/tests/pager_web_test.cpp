// The page jobs on real web boxes, headless: a whole book counted into the
// locator and the user's pagination cache, and a link target found on the
// page where the box shows it.
#include "documents/pager/tests/pager_stage.h"

#include "core/net/url_text.h"
#include "documents/book/tests/host_fixture.h"
#include "documents/epub/epub_book.h"
#include "documents/epub/tests/book_fixture.h"
#include "documents/epub/tests/storage_double.h"
#include "documents/locator/locator.h"
#include "documents/locator/position.h"
#include "documents/pager/package_pager.h"
#include "documents/pager/page_finder.h"
#include "layout/bcf/visibility.h"
#include "layout/web/page_cache.h"
#include "layout/web/web_page.h"
#include "platform/html/document/html_document.h"
#include "platform/html/document/page_preparer.h"
#include "platform/win/headless/headless_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using vqm::applet::package_pager;
using vqm::applet::page_box;
using vqm::applet::page_finder;
using page_info = vqm::user_store::page_info;

constexpr int page_width = 600;
constexpr int page_height = 800;
constexpr std::int32_t page_view_size = 409; // ceil(600 x 800 / 1174)
constexpr std::int32_t volume = page_width * page_height / page_view_size;

class pager_web_test : public ::testing::Test {
protected:
    void SetUp() override {
        platform::win::headless::options screen;
        screen.screen_width = 800;
        screen.screen_height = 1000;
        platform::win::headless::activate(screen);
        pui::install_web_page_host();
        pui::page_cache_clear();
        vqm::applet::set_page_wait_scale(0);
        stage = std::make_unique<pager_stage::stage>(host.central, 800, 1000);
    }
    void TearDown() override {
        stage.reset();
        pui::page_cache_clear();
        pui::web_page_host_registry::set({});
        vqm::applet::set_page_wait_scale(1);
    }

    // Opens a test book (without its files) and gives it a locator.
    std::unique_ptr<vqm::doc::epub_book> open(const std::string& name) {
        return open_file(quarlo_test::testdata_epub(name));
    }
    std::unique_ptr<vqm::doc::epub_book> open_file(const std::string& path) {
        bool installed = false;
        struct vqm::doc::book::callbacks opener;
        opener.on_package = [&installed] { installed = true; };
        auto b = std::make_unique<vqm::doc::epub_book>(&host, path, opener, false, cache);
        EXPECT_TRUE(stage->run_until([&] { return installed; }));
        b->locator = std::make_unique<vqm::doc::locator>(*b);
        return b;
    }

    // Counts the package's pages on the box "html", handing each item's
    // count to `on_item`; false when the count did not end within the bound.
    bool count_pages(const vqm::doc::package& package,
                     std::function<void(const std::string&, const page_info&)> on_item) {
        bool done = false;
        package_pager::callbacks results;
        results.on_changed = stage->on_changed();
        results.on_completed =
            bat::post_callback<void()>(host.central.get_reference(), [&] { done = true; });
        results.on_item_pages = bat::post_callback<void(const std::string&, const page_info&)>(
            host.central.get_reference(), std::move(on_item));
        auto pager = bat::applet::make<package_pager>(page_box{0, page_width, page_height}, 1.0f,
                                                      stage->proxy(), "", page_view_size, 0,
                                                      results, package);
        const bool ended = stage->run_until([&] { return done; });
        pager.reset(); // a released job reports no more
        return ended;
    }
    // Opens a book and counts its pages into its own locator.
    std::unique_ptr<vqm::doc::epub_book> open_counted(const std::string& path) {
        auto book = open_file(path);
        EXPECT_TRUE(count_pages(book->package, [&book](const std::string& id, const page_info& p) {
            book->locator->set_item_pages(0, volume, id, p);
        }));
        return book;
    }

    // The web page the box "html" shows now.
    pui::web_page* page() const { return stage->page_host<pui::web_page>(); }

    // Shows the spine entry `k` of the package in the box "html" as the
    // reading view does, asked for page `page`: the box's report, none when
    // it did not come within the bound.
    std::optional<pui::pagination_count> show_entry(const vqm::doc::package& package, std::size_t k,
                                                    std::int32_t page_index) {
        const auto* item = package.find_item(package.spine[k].idref);
        auto report = std::make_shared<std::optional<pui::pagination_count>>();
        if (!item)
            return *report;
        auto tree = vqm::applet::parse_page_box(
            vqm::applet::page_box_description("html", page_width, page_height, true));
        tree->tag.state = bat::node_state::ready;
        tree->tag.content.set(vqm::applet::item_content(
            package, *item, vqm::applet::item_file_path(package, item->href),
            vqm::applet::spine_end_anchor(package, k)));
        tree->tag.pagination.set(pui::pagination_info::pagination{page_index, true, ""});
        std::get<bat::node_state::pagination_slot>(tree->tag.callbacks) =
            [report](const pui::pagination_count& c) { *report = c; };
        stage->html->assign(*tree);
        stage->refresh();
        stage->run_until([&] { return report->has_value(); });
        return *report;
    }

    // Where a page finder finds the link target `target` of the package: the
    // item id and page it reports; {"-", -1} when it did not report within
    // the bound. When `box_given_back`, the finder also has the box "html"
    // back in its place before it is released.
    std::pair<std::string, std::int32_t> find_target(const vqm::doc::package& package,
                                                     const std::string& target,
                                                     bool box_given_back = false) {
        std::pair<std::string, std::int32_t> found{"-", -1};
        page_finder::callbacks results;
        results.on_changed = stage->on_changed();
        results.on_found = bat::post_callback<void(const std::string&, std::int32_t)>(
            host.central.get_reference(), [&found](const std::string& id, std::int32_t p) {
                found = {id, p};
            });
        auto finder = bat::applet::make<page_finder>(package, page_box{0, page_width, page_height},
                                                     1.0f, stage->proxy(), "", results, target);
        if (stage->run_until([&] { return found.second >= 0; }) && box_given_back)
            stage->run_until([&] { return stage->html->tag.clear_selection; },
                             std::chrono::seconds(5));
        return found;
    }

    book_test::test_host host;
    std::shared_ptr<bat::download_cache> cache = quarlo_test::make_temp_cache();
    std::unique_ptr<pager_stage::stage> stage;
};

// What the box held each time the pager handed it a page request.
struct attempt {
    std::string source; // with the shown part
    std::int32_t page = 0;
    bool request = false;
    std::size_t pages_before = 0; // pages the box had cut before this request
    platform::html::element root; // the document shown
};

TEST_F(pager_web_test, ABookIsCountedAsSingleBoxesCountItsItemsIntoThePaginationCache) {
    auto book = open("wasteland.epub");
    ASSERT_FALSE(book->package.spine.empty());

    std::map<std::string, page_info> counted;
    std::vector<attempt> attempts;
    bool done = false;
    package_pager::callbacks results;
    results.on_changed = bat::post_callback<void()>(host.central.get_reference(), [&] {
        if (pui::web_page* shown = page()) {
            const auto* request =
                stage->html->tag.pagination.get<pui::pagination_info::pagination>();
            const auto* content = stage->html->tag.content.get<pui::web_box::content>();
            if (request && request->page > 0 && content)
                attempts.push_back(
                    {content->source + "#" + content->from_id + ".." + content->to_id,
                     request->page, request->request, shown->page_list.list.size(),
                     shown->browser ? shown->browser->document_element()
                                    : platform::html::element()});
        }
        stage->refresh();
    });
    results.on_completed =
        bat::post_callback<void()>(host.central.get_reference(), [&] { done = true; });
    results.on_item_pages = bat::post_callback<void(const std::string&, const page_info&)>(
        host.central.get_reference(), [&](const std::string& id, const page_info& p) {
            counted[id] = p;
            book->locator->set_item_pages(0, volume, id, p);
        });
    auto pager =
        bat::applet::make<package_pager>(page_box{0, page_width, page_height}, 1.0f, stage->proxy(),
                                         "", page_view_size, 0, results, book->package);
    ASSERT_TRUE(stage->run_until([&] { return done; }))
        << stage->refreshes << " " << (page() ? "page" : "no page") << " "
        << (stage->ui.layout ? stage->ui.layout->views.size() : 0) << " " << attempts.size();
    pager.reset();

    // Retries went on with the pages the box had cut: the same document,
    // not asked to start again, holding at least the pages last asked for.
    bool retried = false;
    for (std::size_t i = 1; i < attempts.size(); ++i) {
        if (attempts[i].source != attempts[i - 1].source)
            continue;
        SCOPED_TRACE(attempts[i].source + " " + std::to_string(attempts[i].page));
        retried = true;
        EXPECT_FALSE(attempts[i].request);
        EXPECT_TRUE(attempts[i].root == attempts[i - 1].root);
        EXPECT_GE(attempts[i].pages_before, static_cast<std::size_t>(attempts[i - 1].page));
    }
    EXPECT_TRUE(retried) << "no item of more than four pages";

    // Each item as one box shows it, paged to its end at once and drawn.
    bat::bc::set_visible(true, bat::bc::find_box(stage->layout, "paginator_body"));
    std::int32_t total = 0;
    for (std::size_t k = 0; k < book->package.spine.size(); ++k) {
        const auto& entry = book->package.spine[k];
        const auto* item = book->package.find_item(entry.idref);
        if (!entry.linear || !item)
            continue;
        SCOPED_TRACE(item->id);
        const auto report = show_entry(book->package, k, 100000);
        ASSERT_TRUE(report);
        const pui::pagination_count single = *report;
        ASSERT_GT(single.pages, 0);
        EXPECT_TRUE(page()->primitive.composed); // it was drawn
        EXPECT_EQ(counted.at(item->id).pagenum, single.pages);
        EXPECT_EQ(counted.at(item->id).page_height, single.height);
        EXPECT_EQ(counted.at(item->id).item_volume,
                  static_cast<std::int32_t>(static_cast<std::int64_t>(single.width) *
                                            single.height / page_view_size));
        total += single.pages;
    }

    // In the locator, and in pgn.bin for a book opened anew.
    EXPECT_EQ(book->locator->get_page_count(0, volume), total);
    const auto stored = host.manager->store().load_pagination(book->docid);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].style, "book");
    EXPECT_EQ(stored[0].volume, volume);
    ASSERT_EQ(stored[0].items.size(), counted.size());
    for (const auto& [id, p] : counted) {
        EXPECT_EQ(stored[0].items.at(id).pagenum, p.pagenum);
        EXPECT_EQ(stored[0].items.at(id).item_volume, p.item_volume);
    }
    auto again = open("wasteland.epub");
    EXPECT_EQ(again->locator->get_page_count(0, volume), total);
}

TEST_F(pager_web_test, ItemsPreparedAheadCountAsItemsLaidOutInPlace) {
    auto book = open("project-history.en.epub");
    const auto count = [&](int threads) {
        platform::html::set_preparing_threads(threads);
        pui::page_cache_clear();
        std::map<std::string, page_info> counted;
        EXPECT_TRUE(
            count_pages(book->package, [&counted](const std::string& id, const page_info& p) {
                counted[id] = p;
            }));
        return counted;
    };
    const auto in_place = count(0);
    const int taken = platform::html::pages_taken_ahead();
    const auto ahead = count(2);
    platform::html::set_preparing_threads(0);
    EXPECT_GT(platform::html::pages_taken_ahead(), taken);
    ASSERT_GT(in_place.size(), 3u);
    ASSERT_EQ(ahead.size(), in_place.size());
    for (const auto& [id, p] : in_place) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ahead.at(id).pagenum, p.pagenum);
        EXPECT_EQ(ahead.at(id).item_volume, p.item_volume);
        EXPECT_EQ(ahead.at(id).page_height, p.page_height);
    }
}

// Every test book's count comes to its end in the locator: the pager and
// the locator agree on which spine entries have pages. The pages are
// answered here, one per item laid out, as a web box would report them.
TEST_F(pager_web_test, EveryTestBooksCountComesToItsEndInTheLocator) {
    const int threads = platform::html::preparing_threads();
    platform::html::set_preparing_threads(0);
    auto html = vqm::applet::parse_page_box(
        vqm::applet::page_box_description("html", page_width, page_height, true));
    bat::applet::layout_dom_proxy proxy;
    proxy.queue = &host.central;
    proxy.root = html;
    std::vector<std::string> books;
    for (const auto& entry : std::filesystem::directory_iterator(quarlo_test::testdata_epub("")))
        if (entry.path().extension() == ".epub")
            books.push_back(entry.path().filename().string());
    std::sort(books.begin(), books.end());
    ASSERT_GE(books.size(), 20u);
    int counted_books = 0;
    for (const auto& name : books) {
        SCOPED_TRACE(name);
        bool installed = false, refused = false;
        struct vqm::doc::book::callbacks opener;
        opener.on_package = [&installed] { installed = true; };
        opener.on_error = [&refused](auto) { refused = true; };
        auto book = std::make_unique<vqm::doc::epub_book>(&host, quarlo_test::testdata_epub(name),
                                                          opener, false, cache);
        ASSERT_TRUE(stage->run_until([&] { return installed || refused; }));
        if (!installed)
            continue; // a book that cannot be opened has nothing to count
        book->locator = std::make_unique<vqm::doc::locator>(*book);

        int items = 0;
        bool done = false;
        package_pager::callbacks results;
        results.on_changed = bat::post_callback<void()>(host.central.get_reference(), [&] {
            const auto& report = std::get<bat::node_state::pagination_slot>(html->tag.callbacks);
            if (report)
                report(pui::pagination_count{1, page_width, page_height});
        });
        results.on_completed =
            bat::post_callback<void()>(host.central.get_reference(), [&] { done = true; });
        results.on_item_pages = bat::post_callback<void(const std::string&, const page_info&)>(
            host.central.get_reference(), [&](const std::string& id, const page_info& p) {
                ++items;
                book->locator->set_item_pages(0, volume, id, p);
            });
        auto pager =
            bat::applet::make<package_pager>(page_box{0, page_width, page_height}, 1.0f, proxy, "",
                                             page_view_size, 0, results, book->package);
        ASSERT_TRUE(stage->run_until([&] { return done; }));
        pager.reset();
        const std::int32_t total = book->locator->get_page_count(0, volume);
        EXPECT_NE(total, -1);
        EXPECT_LE(total, items);
        ++counted_books;
    }
    EXPECT_GE(counted_books, 20);
    platform::html::set_preparing_threads(threads);
}

TEST_F(pager_web_test, ALinkTargetIsFoundOnThePageThatShowsIt) {
    auto book = open("wasteland.epub");
    // A line of the third part, which the book's navigation makes a fragment
    // item "...#ch3" of the content file.
    const auto& spine = book->package.spine;
    std::size_t k = 0;
    while (k < spine.size() && spine[k].idref.find("#ch3") == std::string::npos)
        ++k;
    ASSERT_LT(k, spine.size());
    const auto* item = book->package.find_item(spine[k].idref);
    ASSERT_NE(item, nullptr);
    const std::string target = split_url_anchor(item->href).first + "#ln253";

    const auto [found_id, found_page] = find_target(book->package, target, true);
    ASSERT_GE(found_page, 0);
    EXPECT_EQ(found_id, item->id);
    ASSERT_GT(found_page, 0);

    // The box paged to that page shows the line on it.
    ASSERT_TRUE(show_entry(book->package, k, found_page));
    pui::web_page* shown = page();
    ASSERT_NE(shown, nullptr);
    ASSERT_GT(static_cast<int>(shown->page_list.list.size()), found_page);
    const auto& p = shown->page_list.list[static_cast<std::size_t>(found_page)];
    const int row = shown->element_row_("ln253");
    EXPECT_GE(row, p.top);
    EXPECT_LT(row, p.top + p.height);
}

// A book whose navigation links into the middle of its files, a section per
// entry ("ch01.xhtml#s1.2"): three files of an opening and three sections,
// every heading and paragraph with an id ("p1.2.3": file 1, section 2,
// paragraph 3) that names it in the reading order.
struct section_book {
    const char* name;
    std::vector<int> manifest;      // the files' numbers in the manifest's order
    std::vector<std::string> links; // the navigation's hrefs, in its order
    std::vector<int> spine = {1, 2, 3};
    // As some generated manuals: the manifest lists each section too, its
    // href ("ch01.xhtml#s1.2") for its id as the files' hrefs are theirs, in
    // the spine behind its file's entry.
    bool manifest_sections = false;
    // An EPUB 2 book with an NCX in place of the navigation document.
    bool ncx = false;
    // The bodies of its files, in place of the generated ones.
    std::vector<std::string> bodies = {};
};

constexpr int book_files = 3, file_sections = 3, section_paragraphs = 14;

std::vector<std::string> section_book_text_ids() {
    std::vector<std::string> out;
    for (int f = 1; f <= book_files; ++f)
        for (int s = 0; s <= file_sections; ++s) {
            const std::string section = std::to_string(f) + "." + std::to_string(s);
            out.push_back(s == 0 ? "c" + std::to_string(f) : "s" + section);
            for (int n = 1; n <= section_paragraphs; ++n)
                out.push_back("p" + section + "." + std::to_string(n));
        }
    return out;
}

// The paragraphs of a section ("1.2"), each with its id ("p1.2.3").
std::string section_paragraphs_of(const std::string& section) {
    std::string out;
    for (int n = 1; n <= section_paragraphs; ++n)
        out += "<p id=\"p" + section + "." + std::to_string(n) + "\">Paragraph " + section + "." +
               std::to_string(n) +
               " runs over two or three lines of the page, so that each page of the "
               "section starts a few paragraphs of its own.</p>";
    return out;
}

std::vector<std::pair<std::string, std::string>> section_book_files(const section_book& b) {
    const auto file_name = [](int f) { return "ch0" + std::to_string(f) + ".xhtml"; };
    const auto file_id = [&](int f) {
        return b.manifest_sections ? file_name(f) : "ch0" + std::to_string(f);
    };
    const auto item = [](const std::string& id, const std::string& href) {
        return "<item id=\"" + id + "\" href=\"" + href +
               "\" media-type=\"application/xhtml+xml\"/>";
    };
    const auto listed_sections = [&](int f) {
        std::vector<std::string> out;
        for (int s = 1; b.manifest_sections && s <= file_sections; ++s)
            out.push_back(file_name(f) + "#s" + std::to_string(f) + "." + std::to_string(s));
        return out;
    };
    std::string manifest, spine = b.ncx ? "" : "<itemref idref=\"nav\"/>", links, points;
    for (const int f : b.manifest) {
        manifest += item(file_id(f), file_name(f));
        for (const auto& section : listed_sections(f))
            manifest += item(section, section);
    }
    for (const int f : b.spine) {
        spine += "<itemref idref=\"" + file_id(f) + "\"/>";
        for (const auto& section : listed_sections(f))
            spine += "<itemref idref=\"" + section + "\"/>";
    }
    int point = 0;
    for (const auto& href : b.links) {
        links += "<li><a href=\"" + href + "\">" + href + "</a></li>";
        points += "<navPoint id=\"n" + std::to_string(++point) + "\"><navLabel><text>" + href +
                  "</text></navLabel><content src=\"" + href + "\"/></navPoint>";
    }
    const std::string navigation =
        b.ncx ? "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
              : "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                "media-type=\"application/xhtml+xml\"/>";
    std::vector<std::pair<std::string, std::string>> files = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", quarlo_test::container_xml("OPS/content.opf")},
        {"OPS/content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
             std::string(b.ncx ? "2.0" : "3.0") +
             "\" unique-identifier=\"id\"><metadata "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">" +
             b.name + // a document, and a pagination, of its own
             "</dc:identifier><dc:title>Sections</dc:title></metadata><manifest>" + manifest +
             navigation + "</manifest><spine" + (b.ncx ? " toc=\"ncx\"" : "") + ">" + spine +
             "</spine></package>"}};
    if (b.ncx)
        files.push_back({"OPS/toc.ncx", "<?xml version=\"1.0\"?><ncx "
                                        "xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
                                        "version=\"2005-1\"><navMap>" +
                                            points + "</navMap></ncx>"});
    else
        files.push_back({"OPS/nav.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                                          "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav "
                                          "epub:type=\"toc\" id=\"toc\"><ol>" +
                                              links + "</ol></nav></body></html>"});
    const int files_count = b.bodies.empty() ? book_files : static_cast<int>(b.bodies.size());
    for (int f = 1; f <= files_count; ++f) {
        std::string body;
        for (int s = 0; b.bodies.empty() && s <= file_sections; ++s) {
            const std::string section = std::to_string(f) + "." + std::to_string(s);
            body += s == 0 ? "<h1 id=\"c" + std::to_string(f) + "\">Chapter " + std::to_string(f) +
                                 "</h1>"
                           : "<h2 id=\"s" + section + "\">Section " + section + "</h2>";
            body += section_paragraphs_of(section);
        }
        if (!b.bodies.empty())
            body = b.bodies[static_cast<std::size_t>(f - 1)];
        files.push_back({"OPS/" + file_name(f),
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
                             file_name(f) + "</title></head><body>" + body + "</body></html>"});
    }
    return files;
}

std::vector<std::string> every_section_link() {
    std::vector<std::string> out;
    for (int f = 1; f <= book_files; ++f)
        for (int s = 1; s <= file_sections; ++s)
            out.push_back("ch0" + std::to_string(f) + ".xhtml#s" + std::to_string(f) + "." +
                          std::to_string(s));
    return out;
}

// Turning forward from the first page through the whole book, counted by the
// pager: every page comes once, numbered one more than the one before, the
// last is the count's, and the pages show the text of the files in the
// spine's order, every heading and paragraph once, each page something.
TEST_F(pager_web_test, TurningForwardThroughABookOfSectionsShowsItsTextOnceInOrder) {
    const section_book books[] = {
        // The manifest lists the files last first.
        {"manifest_in_another_order", {3, 2, 1}, every_section_link()},
        // The manifest lists the sections the navigation links to.
        {"a_manifest_listing_its_sections", {1, 2, 3}, every_section_link(), {1, 2, 3}, true},
        {"a_manifest_listing_its_sections_with_an_ncx",
         {1, 2, 3},
         every_section_link(),
         {1, 2, 3},
         true,
         true},
        // The navigation names the sections out of the files' order, one of
        // them twice and one place the file does not hold.
        {"links_in_another_order",
         {1, 2, 3},
         {"ch01.xhtml#s1.1", "ch01.xhtml#s1.3", "ch01.xhtml#s1.2", "ch02.xhtml#s2.2",
          "ch01.xhtml#s1.1", "ch02.xhtml#s2.1", "ch03.xhtml#s3.9", "ch03.xhtml#s3.2"}},
        // The spine names the first file again after the second.
        {"a_spine_naming_a_file_twice", {1, 2, 3}, every_section_link(), {1, 2, 1, 3}},
    };
    quarlo_test::temp_folder folder("sections");
    for (const section_book& fixture : books) {
        SCOPED_TRACE(fixture.name);
        const auto path = folder.path / (std::string(fixture.name) + ".epub");
        quarlo_test::zip_book(path, section_book_files(fixture));
        auto book = open_counted(path.string());
        const std::int32_t count = book->locator->get_page_count(0, volume);
        ASSERT_GT(count, 0);

        // The ids each page of an item shows, by the rows where they start:
        // a page's last row is the next page's first.
        const std::vector<std::string> text = section_book_text_ids();
        std::map<std::string, std::vector<std::vector<std::string>>> shown_by_item;
        const auto item_pages = [&](const std::string& id) {
            auto known = shown_by_item.find(id);
            if (known != shown_by_item.end())
                return known->second;
            const auto& spine = book->package.spine;
            std::size_t k = 0;
            while (k < spine.size() && spine[k].idref != id)
                ++k;
            EXPECT_LT(k, spine.size()) << id;
            if (k == spine.size())
                return shown_by_item[id];
            EXPECT_TRUE(show_entry(book->package, k, 100000)) << id;
            auto& pages = shown_by_item[id];
            pui::web_page* shown = page();
            if (!shown)
                return pages;
            for (const auto& p : shown->page_list.list) {
                pages.emplace_back();
                for (const auto& t : text) {
                    const int row = shown->element_row_(t);
                    if (row >= p.top && row < p.top + p.height - 1)
                        pages.back().push_back(t);
                }
            }
            return pages;
        };

        vqm::doc::locator::position at(volume, 100);
        ASSERT_TRUE(book->locator->go_first_page(at));
        std::vector<std::string> read;
        std::int32_t turns = 0;
        do {
            ++turns;
            SCOPED_TRACE(at.item_id + " page " + std::to_string(at.page));
            EXPECT_EQ(book->locator->get_page_number(at), turns);
            const auto pages = item_pages(at.item_id);
            ASSERT_LT(static_cast<std::size_t>(at.page), pages.size());
            const auto& on_page = pages[static_cast<std::size_t>(at.page)];
            EXPECT_FALSE(on_page.empty());
            read.insert(read.end(), on_page.begin(), on_page.end());
        } while (turns <= 2 * count && book->locator->next_page(at));
        EXPECT_EQ(turns, count);
        EXPECT_EQ(read, text);
    }
}

// A manual whose manifest lists its sections, with a navigation document or
// an NCX linking to them: its count is stored and read back when the book
// opens again, and each contents link leads to a page of the reading order
// that shows the section's heading, from which a turn goes on to the next.
TEST_F(pager_web_test, AManualListingItsSectionsKeepsItsCountAndItsContentsLeadToTheirPages) {
    const section_book books[] = {
        {"manual_with_navigation", {1, 2, 3}, every_section_link(), {1, 2, 3}, true},
        {"manual_with_an_ncx", {1, 2, 3}, every_section_link(), {1, 2, 3}, true, true},
    };
    quarlo_test::temp_folder folder("manuals");
    for (const section_book& fixture : books) {
        SCOPED_TRACE(fixture.name);
        const auto path = folder.path / (std::string(fixture.name) + ".epub");
        quarlo_test::zip_book(path, section_book_files(fixture));
        {
            auto book = open_counted(path.string());
            ASSERT_GT(book->locator->get_page_count(0, volume), 0);
        }
        auto book = open_file(path.string());
        const std::int32_t count = book->locator->get_page_count(0, volume);
        ASSERT_GT(count, 0);

        const auto& spine = book->package.spine;
        for (const auto& link : every_section_link()) {
            SCOPED_TRACE(link);
            // The contents page takes the item whose href is the link.
            const auto item =
                std::find_if(book->package.manifest.begin(), book->package.manifest.end(),
                             [&](const vqm::doc::package::item& i) { return i.href == link; });
            ASSERT_NE(item, book->package.manifest.end());
            ASSERT_EQ(std::count_if(spine.begin(), spine.end(),
                                    [&](const auto& r) { return r.idref == item->id; }),
                      1);
            const auto k = static_cast<std::size_t>(
                std::find_if(spine.begin(), spine.end(),
                             [&](const auto& r) { return r.idref == item->id; }) -
                spine.begin());

            vqm::doc::locator::position at(volume, 100);
            at.item_id = item->id;
            ASSERT_TRUE(book->locator->normalize(at));
            const std::int32_t number = book->locator->get_page_number(at);
            ASSERT_GT(number, 0);
            ASSERT_LT(number, count);
            vqm::doc::locator::position next = at;
            ASSERT_TRUE(book->locator->next_page(next));
            EXPECT_EQ(book->locator->get_page_number(next), number + 1);

            // That page shows the heading.
            ASSERT_TRUE(show_entry(book->package, k, 0));
            pui::web_page* shown = page();
            ASSERT_NE(shown, nullptr);
            ASSERT_FALSE(shown->page_list.list.empty());
            const auto& first = shown->page_list.list.front();
            const int row = shown->element_row_(split_url_anchor(link).second);
            EXPECT_GE(row, first.top);
            EXPECT_LT(row, first.top + first.height);

            // A link in the book's text to the same place leads there too.
            const auto [found_id, found_page] = find_target(book->package, link);
            ASSERT_GE(found_page, 0);
            EXPECT_EQ(found_id, item->id);
            EXPECT_EQ(found_page, 0);
        }
    }
}

// A chapter's heading followed directly by its first subsection's heading, at
// a file's start and in the middle of a file: the chapter's page shows both
// headings and the subsection's text, as a browser shows them, and the
// subsection's link leads to that page.
TEST_F(pager_web_test, AChaptersHeadingSharesItsPageWithItsFirstSubsection) {
    const std::vector<std::string> bodies = {
        "<h1 id=\"c1\">Chapter 1</h1>\n<h2 id=\"s1.1\">Section 1.1</h2>" +
            section_paragraphs_of("1.1") + "<h2 id=\"s1.2\">Section 1.2</h2>" +
            section_paragraphs_of("1.2"),
        section_paragraphs_of("2.0") +
            "<section><h1 id=\"c2\">Chapter 2</h1> <div><h2 id=\"s2.1\"><span>Section</span> "
            "2.1</h2></div>" +
            section_paragraphs_of("2.1") + "<h2 id=\"s2.2\">Section 2.2</h2>" +
            section_paragraphs_of("2.2") + "</section>"};
    const std::vector<std::string> links = {"ch01.xhtml",    "ch01.xhtml#s1.1", "ch01.xhtml#s1.2",
                                            "ch02.xhtml#c2", "ch02.xhtml#s2.1", "ch02.xhtml#s2.2"};
    const section_book books[] = {
        {"headings_with_navigation", {1, 2}, links, {1, 2}, false, false, bodies},
        {"headings_with_an_ncx", {1, 2}, links, {1, 2}, false, true, bodies},
    };
    quarlo_test::temp_folder folder("headings");
    for (const section_book& fixture : books) {
        SCOPED_TRACE(fixture.name);
        const auto path = folder.path / (std::string(fixture.name) + ".epub");
        quarlo_test::zip_book(path, section_book_files(fixture));
        auto book = open_counted(path.string());
        const auto& package = book->package;
        std::vector<std::string> sections;
        for (const auto& r : package.spine)
            if (package.find_item(r.idref))
                sections.push_back(r.idref);
        EXPECT_EQ(sections,
                  (std::vector<std::string>{"ch01", "ch01#s1.2", "ch02", "ch02#c2", "ch02#s2.2"}));

        const struct {
            const char* chapter_link;
            const char* subsection_link;
            std::vector<std::string> shown; // ids on the chapter's first page
        } chapters[] = {
            {"ch01.xhtml", "ch01.xhtml#s1.1", {"c1", "s1.1", "p1.1.1"}},
            {"ch02.xhtml#c2", "ch02.xhtml#s2.1", {"c2", "s2.1", "p2.1.1"}},
        };
        for (const auto& c : chapters) {
            SCOPED_TRACE(c.chapter_link);
            const auto item = std::find_if(
                package.manifest.begin(), package.manifest.end(),
                [&](const vqm::doc::package::item& i) { return i.href == c.chapter_link; });
            ASSERT_NE(item, package.manifest.end());
            const auto k = static_cast<std::size_t>(
                std::find_if(package.spine.begin(), package.spine.end(),
                             [&](const auto& r) { return r.idref == item->id; }) -
                package.spine.begin());
            ASSERT_LT(k, package.spine.size());
            ASSERT_TRUE(show_entry(package, k, 0));
            pui::web_page* shown = page();
            ASSERT_NE(shown, nullptr);
            ASSERT_FALSE(shown->page_list.list.empty());
            const auto& first = shown->page_list.list.front();
            for (const auto& id : c.shown) {
                const int row = shown->element_row_(id);
                EXPECT_GE(row, first.top) << id;
                EXPECT_LT(row, first.top + first.height - 1) << id;
            }

            // The subsection's link leads to the chapter's first page.
            std::string found_id = "-";
            std::int32_t found_page = -1;
            page_finder::callbacks results;
            results.on_changed = stage->on_changed();
            results.on_found = bat::post_callback<void(const std::string&, std::int32_t)>(
                host.central.get_reference(), [&](const std::string& id, std::int32_t p) {
                    found_id = id;
                    found_page = p;
                });
            auto finder =
                bat::applet::make<page_finder>(package, page_box{0, page_width, page_height}, 1.0f,
                                               stage->proxy(), "", results, c.subsection_link);
            ASSERT_TRUE(stage->run_until([&] { return found_page >= 0; }));
            finder.reset();
            // What the finder asked of the stage is done while it stands.
            test_fixtures::drain(host.central);
            EXPECT_EQ(found_id, item->id);
            EXPECT_EQ(found_page, 0);
        }
    }
}

} // namespace

namespace {

// A book of paintings with a text page between them, as picture books of
// the reading order are made: every page gives itself the paintings' size
// in its viewport meta, but only the paintings' spine entries say they are
// of fixed layout.
std::vector<std::pair<std::string, std::string>> paintings_book_files() {
    const std::string head = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta "
                             "name=\"viewport\" content=\"width=1024,height=698\"/></head>";
    const std::string painting =
        head + "<body style=\"margin:0; width:1024px; height:698px\"><div id=\"painting\" "
               "style=\"width:1024px; height:698px; background:#204080\"></div></body></html>";
    std::string text = head + "<body><h1 id=\"title\">Old Age</h1>";
    for (int p = 1; p <= 30; ++p)
        text += "<p id=\"p" + std::to_string(p) +
                "\">The voyage of life ends on a dark sea under a sky of cloud, the old "
                "man alone in his boat, the angel gone, the stream that carried him "
                "through youth and manhood run out at last.</p>";
    text += "</body></html>";
    const auto item = [](const std::string& id) {
        return "<item id=\"" + id + "\" href=\"" + id +
               ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    };
    const std::string fixed = "\" properties=\"rendition:layout-pre-paginated\"/>";
    return {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", quarlo_test::container_xml("OPS/content.opf")},
        {"OPS/content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
         "version=\"3.0\" unique-identifier=\"id\" prefix=\"rendition: "
         "http://www.idpf.org/vocab/rendition/#\"><metadata "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier "
         "id=\"id\">paintings-and-text</dc:identifier><dc:title>Paintings</dc:title>"
         "</metadata><manifest>" +
             item("painting") + item("text") +
             "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
             "media-type=\"application/xhtml+xml\"/>" +
             "</manifest><spine><itemref idref=\"painting" + fixed +
             "<itemref idref=\"text\"/></spine></package>"},
        {"OPS/nav.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                          "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav "
                          "epub:type=\"toc\" id=\"toc\"><ol><li><a "
                          "href=\"painting.xhtml\">Painting</a></li></ol></nav></body></html>"},
        {"OPS/painting.xhtml", painting},
        {"OPS/text.xhtml", text},
    };
}

} // namespace

// The viewport a page gives itself is its page size only when the book says
// the page is pre-paginated: the painting is shown whole, scaled to the box,
// and the text page beside it reflows at full size over pages of its own.
TEST_F(pager_web_test, OnlyAPrePaginatedPageIsScaledToItsViewport) {
    quarlo_test::temp_folder folder("paintings");
    const auto path = folder.path / "paintings.epub";
    quarlo_test::zip_book(path, paintings_book_files());
    auto book = open_file(path.string());
    const auto& package = book->package;
    std::map<std::string, page_info> counted;
    ASSERT_TRUE(count_pages(
        package, [&counted](const std::string& id, const page_info& p) { counted[id] = p; }));
    ASSERT_EQ(package.spine.size(), 2u);
    EXPECT_EQ(counted.at("painting").pagenum, 1);
    EXPECT_GT(counted.at("text").pagenum, 1) << "thirty paragraphs at full size";

    struct row {
        std::size_t entry;
        const char* id; // an element of the page
        int zoom;       // the scale the page is shown at
        int width;      // of the element on the page, in CSS pixels
    };
    for (const row& r : {row{0, "painting", 600 * 100 / 1024, 1024}, row{1, "p1", 100, 0}}) {
        SCOPED_TRACE(r.id);
        ASSERT_TRUE(show_entry(package, r.entry, 0));
        pui::web_page* shown = page();
        ASSERT_TRUE(shown && shown->browser);
        EXPECT_EQ(shown->browser->zoom(), r.zoom);
        const platform::html::element e = shown->browser->get_element_by_id(r.id);
        ASSERT_TRUE(e);
        if (r.width > 0)
            EXPECT_EQ(e.offset_width(), r.width);
        else
            EXPECT_TRUE(e.offset_width() > page_width / 2 && e.offset_width() <= page_width)
                << e.offset_width() << ": a line across the page";
    }
}
