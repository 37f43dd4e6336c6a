// Editions and cover pages: the default pages from the main window's skin,
// the pages of the edition's designs in use, and the EPUB's own cover.
#include "documents/book/book.h"

#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "cover_skin.h"
#include "documents/epub/epub_book.h"
#include "documents/epub/tests/storage_double.h"
#include "files_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using vqm::doc::book;
using package = vqm::doc::package;
using book_test::status;

// The texts of the cover templates of cover_skin.h once filled.
std::string front_page(const std::string& paper, const std::string& title,
                       const std::string& author, const std::string& publisher,
                       const std::string& image, const std::string& background,
                       const std::string& ui) {
    return "<html><body><img src=\"" + paper + "\"/><h1>" + title + "</h1><h2>" + author +
           "</h2><p>" + publisher + "</p><img src=\"" + image + "\"/><div style=\"background:url(" +
           background + ")\"/><p>" + ui + "</p></body></html>";
}
std::string back_page(const std::string& title, const std::string& publisher,
                      const std::string& ui) {
    return "<html><body><p>" + title + "</p><p>" + publisher + "</p><p>" + ui +
           "</p></body></html>";
}

using book_test::text_item;

hicl::item::value path_value(const std::string& server_path) {
    hicl::item::value v;
    v.content = hicl::item::value::path{server_path, std::string(), false};
    return v;
}

// The pages the book added, front first as the book appends them.
std::vector<const package::item*> added_pages(const book& b) {
    std::vector<const package::item*> out;
    for (const auto& i : b.package.manifest)
        if (i.origin == 1)
            out.push_back(&i);
    return out;
}

struct covers : book_test::files_fixture {
    covers() {
        quarlo_test::write_file(skin.path, "paper.png", "png");
        host.model = book_test::cover_skin_model(paper_path());
        std::istringstream strings("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<strings xmlns=\"" +
                                   rsd_namespace +
                                   "\"><string id=\"ui_key\">Read &amp; enjoy</string>"
                                   "</strings>");
        EXPECT_TRUE(vqm::string_table::load(strings));
    }
    ~covers() override { vqm::string_table::clear(); }

    std::string paper_path() const { return (skin.path / "paper.png").string(); }
    std::string paper_url() const { return file_url_from_path(paper_path()); }

    // Opens a book on `p` whose history, notes and bookmarks are missing,
    // and answers its edition file with `edition` (missing when empty),
    // then waits for the pages to be rebuilt.
    void open_with(const package& p, const hicl::collection& edition) {
        open(p);
        missing("history.hcl");
        missing("notes.hcl");
        missing("bookmarks.hcl");
        if (edition.empty()) {
            finish_edition();
            return;
        }
        answer_text("edition/default/edition.hcl", edition);
        ASSERT_TRUE(host.pump_until([&] { return updates >= 2 && !b->resolver; }));
    }

    // A file stored for the user as a write of the book's own would store
    // it: the resolver fetches it from there.
    std::string store(const std::string& server_path, const std::string& content) {
        auto* c = bat::data_manager::connection::create(host.manager.get(), "test");
        std::string local;
        bat::data_manager::request w({bat::data_manager::request_path::server, server_path},
                                     "store", "write_file",
                                     [&local](const book_test::reply& r) { local = r.path; });
        w.params["local_text"] = content;
        c->send(w);
        EXPECT_TRUE(host.pump_until([&] { return !local.empty(); }));
        c->close();
        host.drain();
        return local;
    }

    // The package of a test book, compiled.
    package compiled(const std::string& name) {
        struct book::callbacks cb;
        bool installed = false;
        cb.on_package = [&installed] { installed = true; };
        vqm::doc::epub_book e(&host, quarlo_test::testdata_epub(name), cb, false,
                              quarlo_test::make_temp_cache());
        EXPECT_TRUE(host.pump_until([&] { return installed; }));
        host.drain();
        return e.package;
    }

    quarlo_test::temp_folder skin{"cover_skin"};
};

package book_package() {
    package p = book_test::files_fixture::titled("Moby & \"Dick\"");
    p.creators = {{"Herman Melville", "aut", ""}};
    p.publisher = "Harper <Brothers>";
    return p;
}

TEST_F(covers, without_an_edition_file_both_default_pages_are_made_from_the_skin) {
    open_with(book_package(), {});
    EXPECT_EQ(updates, 2);
    const auto pages = added_pages(*b);
    ASSERT_EQ(pages.size(), 2u);
    const std::string title = "Moby &amp; &quot;Dick&quot;";
    const std::string publisher = "Harper &lt;Brothers&gt;";
    const package::item& front = *pages[0];
    // Every marker the page does not fill goes, the table's key too.
    EXPECT_EQ(front.href, front_page(paper_url(), title, "Herman Melville", publisher, "", "", ""));
    EXPECT_EQ(front.media_type, "text/xhtml");
    EXPECT_FALSE(front.is_file);
    EXPECT_EQ(front.properties, package::cover_image);
    EXPECT_EQ(front.cover.role, "front_cover");
    EXPECT_EQ(front.cover.author, "quarlo");
    EXPECT_EQ(front.id.size(), 32u);
    const package::item& back = *pages[1];
    EXPECT_EQ(back.href, back_page(title, publisher, ""));
    EXPECT_EQ(back.cover.role, "back_cover");
    EXPECT_NE(back.id, front.id);
    EXPECT_EQ(b->find_front_cover_item(), &front);
    EXPECT_EQ(b->find_back_cover_item(), &back);
    EXPECT_TRUE(b->package.spine.empty()); // pages are found, not read in order
    EXPECT_EQ(b->get_front_cover_page(), book_test::front_template);
    EXPECT_EQ(b->get_back_cover_page(), book_test::back_template);
}

TEST_F(covers, designs_in_use_become_the_pages) {
    const std::string title = "Moby &amp; &quot;Dick&quot;";
    const std::string publisher = "Harper &lt;Brothers&gt;";
    const std::string table = "Read &amp; enjoy";
    struct cover_case {
        const char* name;
        hicl::collection edition;
        // The front page's text, media type and designer; the back page's
        // designer ("quarlo": the default page).
        std::string front;
        std::string media_type;
        std::string designer;
        std::string back_designer;
    };
    const std::string html = "<p>[bc:title] by [bc:designer_key][bc:ui_key][bc:cover_image]</p>";
    const std::vector<cover_case> cases = {
        {"the_second_design_in_use_takes_the_first_designs_template",
         {text_item("front_cover", "f1"),
          text_item("front_cover", "f2", {{"using", ""}, {"html", html}, {"author", "Ann"}})},
         front_page(paper_url(), title, "Herman Melville", publisher, "", "", table),
         "text/html",
         "Ann",
         "quarlo"},
        {"a_design_with_html_gives_its_template",
         {text_item("front_cover", "f1", {{"using", ""}, {"html", html}})},
         "<p>" + title + " by " + table + "</p>",
         "text/html",
         "",
         "quarlo"},
        {"a_using_with_text_still_marks_the_design",
         {text_item("front_cover", "f1", {{"using", "no"}, {"html", html}})},
         "<p>" + title + " by " + table + "</p>",
         "text/html",
         "",
         "quarlo"},
        {"designs_not_in_use_leave_the_default_page",
         {text_item("front_cover", "f1", {{"html", html}}),
          text_item("default_info", "d", {{"using", ""}})},
         front_page(paper_url(), title, "Herman Melville", publisher, "", "", ""),
         "text/xhtml",
         "quarlo",
         "quarlo"},
        {"an_image_holding_text_fills_nothing",
         {text_item("front_cover", "f1", {{"using", ""}, {"image", "/not/a/path.jpg"}}),
          text_item("back_cover", "k1", {{"using", ""}, {"author", "Bo"}})},
         front_page(paper_url(), title, "Herman Melville", publisher, "", "", table),
         "text/html",
         "",
         "Bo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_with(book_package(), c.edition);
        const auto pages = added_pages(*b);
        ASSERT_EQ(pages.size(), 2u);
        const package::item& front = *pages[0];
        EXPECT_EQ(front.cover.role, "front_cover");
        EXPECT_EQ(front.href, c.front);
        EXPECT_EQ(front.media_type, c.media_type);
        EXPECT_EQ(front.cover.author, c.designer);
        EXPECT_EQ(front.properties, package::cover_image);
        EXPECT_EQ(pages[1]->cover.role, "back_cover");
        EXPECT_EQ(pages[1]->cover.author, c.back_designer);
        b.reset();
        updates = 0;
        requests.got.clear();
    }
}

// A book's title, author and publisher are its own words: a marker in
// them is shown as written, on the default pages and on a design's page,
// while the template's own markers are still filled.
TEST_F(covers, the_books_words_show_as_written_on_its_pages) {
    package p = book_package();
    p.titles.front().text = "[bc:ui_key] <i>Moby</i>";
    p.creators = {{"[bc:paper]", "aut", ""}};
    p.publisher = "[bc:cover_image]";
    const std::string title = "&#91;bc:ui_key] &lt;i&gt;Moby&lt;/i&gt;";
    const std::string html = "<p>[bc:title]|[bc:author]|[bc:publisher]|[bc:ui_key]</p>";
    open_with(p, {text_item("front_cover", "f1", {{"using", ""}, {"html", html}})});
    const auto pages = added_pages(*b);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->href,
              "<p>" + title + "|&#91;bc:paper]|&#91;bc:cover_image]|Read &amp; enjoy</p>");
    EXPECT_EQ(pages[1]->href, back_page(title, "&#91;bc:cover_image]", ""));
}

TEST_F(covers, a_designs_pictures_are_fetched_and_filled_in) {
    open(book_package());
    const std::string folder = b->paths.at("private") + "edition/default/";
    const std::string image = store(folder + "front.jpg", "jpeg");
    const std::string background = store(folder + "paper.jpg", "jpeg");
    auto front = text_item("front_cover", "f1", {{"using", ""}});
    front->values["image"] = path_value(folder + "front.jpg");
    front->values["background"] = path_value(folder + "paper.jpg");
    missing("history.hcl");
    missing("notes.hcl");
    missing("bookmarks.hcl");
    answer_text("edition/default/edition.hcl", {front});
    ASSERT_TRUE(host.pump_until([&] { return updates >= 2 && !b->resolver; }));
    const auto pages = added_pages(*b);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->href,
              front_page(paper_url(), "Moby &amp; &quot;Dick&quot;", "Herman Melville",
                         "Harper &lt;Brothers&gt;", file_url_from_path(image),
                         file_url_from_path(background), "Read &amp; enjoy"));
    // The book's own items keep their server paths only.
    EXPECT_TRUE(std::get<hicl::item::value::path>(b->edition_items[0]->values.at("image").content)
                    .local_path.empty());

    // Read again without being cleared, the edition holds every design
    // twice; the first copy stays the one in use.
    const auto first = b->edition_items[0];
    b->load_edition("default");
    answer_text("edition/default/edition.hcl", {front});
    ASSERT_TRUE(host.pump_until([&] { return updates >= 4 && !b->resolver; }));
    ASSERT_EQ(b->edition_items.size(), 2u);
    EXPECT_EQ(b->edition_items[0], first);
    EXPECT_EQ(added_pages(*b).size(), 2u);
}

TEST_F(covers, a_completion_of_a_replaced_fetch_does_nothing) {
    open_with(book_package(), {});
    b->edition_items = {text_item("front_cover", "f1", {{"using", ""}, {"html", "<p>new</p>"}})};
    b->set_edition();
    const std::uint64_t replaced = b->resolve_id;
    b->set_edition();
    ASSERT_TRUE(b->resolver);
    const int before = updates;
    // The replaced fetch's completion, already on its way: it must not
    // read the running fetch's copies nor rebuild the pages. (The running
    // fetch's own completion waits on the book's queue, not run here.)
    b->on_edition_resolved(replaced);
    EXPECT_TRUE(b->resolver);
    EXPECT_EQ(added_pages(*b)[0]->cover.author, "quarlo");
    ASSERT_TRUE(host.pump_until([&] { return !b->resolver; }));
    host.drain();
    EXPECT_EQ(updates, before + 1);
    EXPECT_EQ(added_pages(*b)[0]->href, "<p>new</p>");
}

TEST_F(covers, an_epubs_own_cover_picture_stands_for_the_default_front_page) {
    const package moby = compiled("moby-dick.epub");
    open_with(moby, {});
    const auto pages = added_pages(*b);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->cover.role, "back_cover");
    EXPECT_EQ(pages[0]->href, back_page("Moby-Dick", "Harper &amp; Brothers, Publishers", ""));
    const package::item* front = b->find_front_cover_item();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->id, "cover-image");
    EXPECT_EQ(front->origin, 0);
    b.reset();

    // A book without a cover picture gets both pages.
    const package history = compiled("project-history.en.epub");
    open_with(history, {});
    const auto both = added_pages(*b);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->href,
              front_page(paper_url(), "A Brief History of Debian", "", "", "", "", ""));
    EXPECT_EQ(both[1]->href, back_page("A Brief History of Debian", "", ""));
}

TEST_F(covers, a_picture_read_only_out_of_order_is_the_front_cover) {
    package p = book_package();
    const auto add = [&p](const std::string& id, const std::string& type, bool linear) {
        package::item i;
        i.id = id;
        i.media_type = type;
        i.is_file = true;
        i.href = id;
        p.manifest.push_back(i);
        p.spine.push_back({id, linear});
    };
    add("page", "application/xhtml+xml", false);
    add("linear-picture", "image/png", true);
    add("picture", "image/jpeg", false);
    add("later", "image/gif", false);
    p.spine.insert(p.spine.begin(), {"no-such-item", false});
    open_with(p, {});
    const auto pages = added_pages(*b);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->cover.role, "back_cover");
    ASSERT_TRUE(b->find_front_cover_item());
    EXPECT_EQ(b->find_front_cover_item()->id, "picture");
}

TEST_F(covers, templates_and_skins_without_them) {
    // The first design of a side gives the template, in use or not.
    struct book::callbacks none;
    b = std::make_unique<book_test::plain_book>(&host, none);
    b->edition_items = {text_item("back_cover", "k1", {{"html", "<p>mine</p>"}}),
                        text_item("back_cover", "k2", {{"using", ""}, {"html", "<p>used</p>"}})};
    EXPECT_EQ(b->get_back_cover_page(), "<p>mine</p>");
    EXPECT_EQ(b->get_front_cover_page(), book_test::front_template);
    EXPECT_EQ(book::find_cover_template(host.model, "_book_nothing"), "");
    EXPECT_EQ(book::find_cover_template(nullptr, "_book_front_cover"), "");

    // No template in the skin: no default page, and a design's page is
    // built from an empty template.
    host.model = nullptr;
    b->make_front_cover_page();
    b->make_back_cover_page();
    EXPECT_TRUE(b->package.manifest.empty());
    const package::item page = b->make_cover_page(*text_item("front_cover", "f"), {});
    EXPECT_EQ(page.href, "");
    EXPECT_EQ(page.media_type, "text/html");
    EXPECT_EQ(page.origin, 1);
    EXPECT_EQ(page.properties, 0u); // the caller marks it
}

} // namespace
