// Style rules that name namespaces, as XHTML books write them: each row
// styles one element of a small page and reads the colour it gets.
#include "platform/html/source/css_namespaces.h"

#include "platform/html/common/css_text.h"
#include "platform/html/document/html_document.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/source/xhtml_prepass.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform::html;

const std::string red = "#ff0000";
const std::string black = "#000000";

#define OPS "http://www.idpf.org/2007/ops"
#define EPUB_NS "@namespace epub \"" OPS "\"; "

// An XHTML page whose root declares the epub prefix (as books do) and
// `head` in its head.
std::string xhtml_page(const std::string& head, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"" OPS "\"><head>" +
           head + "</head><body>" + body + "</body></html>";
}

struct namespace_row {
    const char* name;
    const char* css;
    const char* body; // the element of id "t" is read
    const std::string& expected;
};

const namespace_row namespace_rows[] = {
    // A declared prefix, in the forms of the test books.
    {"equal", EPUB_NS "div[epub|type=\"chapter\"] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", red},
    {"equal_is_the_whole_value", EPUB_NS "div[epub|type=\"chapter\"] { color: red }",
     "<div id=\"t\" epub:type=\"chapter bodymatter\">x</div>", black},
    {"word", EPUB_NS "*[epub|type~='dedication'] { color: red }",
     "<section id=\"t\" epub:type=\"frontmatter  dedication\">x</section>", red},
    {"word_with_a_colon", EPUB_NS "div[epub|type~='z3998:author'] { color: red }",
     "<div id=\"t\" epub:type=\"z3998:author\">x</div>", red},
    {"word_is_no_part_of_a_word", EPUB_NS "[epub|type~='note'] { color: red }",
     "<a id=\"t\" epub:type=\"noteref footnotes\">x</a>", black},
    {"word_of_two_words_matches_nothing", EPUB_NS "[epub|type~='a b'] { color: red }",
     "<p id=\"t\" epub:type=\"a b\">x</p>", black},
    {"presence", EPUB_NS "span[epub|type] { color: red }",
     "<span id=\"t\" epub:type=\"pagebreak\">x</span>", red},
    {"presence_not_of_the_plain_attribute", EPUB_NS "span[epub|type] { color: red }",
     "<span id=\"t\" type=\"pagebreak\">x</span>", black},
    {"starts_with", EPUB_NS "span[epub|type^='page'] { color: red }",
     "<span id=\"t\" epub:type=\"pagebreak\">x</span>", red},
    {"plain_attribute_is_not_the_namespaced_one", "span[type=\"pagebreak\"] { color: red }",
     "<span id=\"t\" epub:type=\"pagebreak\">x</span>", black},
    // Any namespace, and none.
    {"any_namespace_finds_the_namespaced", "[*|type~='chapter'] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", red},
    {"any_namespace_finds_the_plain", "[*|type~='chapter'] { color: red }",
     "<div id=\"t\" type=\"chapter\">x</div>", red},
    {"any_namespace_presence", "div[*|type] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", red},
    {"any_namespace_of_neither", "[*|type~='chapter'] { color: red }",
     "<div id=\"t\" type=\"part\" epub:type=\"part\">x</div>", black},
    {"no_namespace_finds_the_plain", "[|type=\"chapter\"] { color: red }",
     "<div id=\"t\" type=\"chapter\">x</div>", red},
    {"no_namespace_not_the_namespaced", "[|type=\"chapter\"] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", black},
    // Prefixes are the sheet's, namespaces are what counts.
    {"undeclared_prefix_leaves_out_its_rule_only",
     "div[epub|type] { color: red } div { color: blue }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", "#0000ff"},
    {"undeclared_prefix_leaves_out_its_whole_selector_list", "p, div[epub|type] { color: red }",
     "<p id=\"t\">x</p>", black},
    {"page_uses_another_prefix", EPUB_NS "div[epub|type=\"chapter\"] { color: red }",
     "<div id=\"t\" xmlns:ops=\"" OPS "\" ops:type=\"chapter\">x</div>", red},
    {"prefix_declared_on_a_parent", EPUB_NS "p[epub|type~=\"verse\"] { color: red }",
     "<div xmlns:o=\"" OPS "\"><p id=\"t\" o:type=\"verse\">x</p></div>", red},
    {"same_prefix_other_namespace",
     "@namespace epub \"http://example.com/other\"; div[epub|type] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", black},
    {"url_form", "@namespace epub url(" OPS "); div[epub|type] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", red},
    {"quoted_url_form", "@namespace epub url('" OPS "'); div[epub|type] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", red},
    {"single_quoted_form", "@namespace epub '" OPS "'; div[epub|type] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", red},
    {"declared_after_a_rule_does_not_count",
     "p { color: black } " EPUB_NS "div[epub|type] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", black},
    {"inside_media", EPUB_NS "@media screen { div[epub|type] { color: red } }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", red},
    {"inside_not", EPUB_NS "div:not([epub|type~='chapter']) { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", black},
    {"inside_not_of_another", EPUB_NS "div:not([epub|type~='chapter']) { color: red }",
     "<div id=\"t\" epub:type=\"part\">x</div>", red},
    {"xml_lang",
     "@namespace xml \"http://www.w3.org/XML/1998/namespace\"; [xml|lang=\"fr\"] { color: red }",
     "<p id=\"t\" xml:lang=\"fr\">x</p>", red},
    // Type selectors: every element here is an XHTML one.
    {"default_xhtml_keeps_the_page_styled",
     "@namespace \"http://www.w3.org/1999/xhtml\"; " EPUB_NS "div.c { color: red }",
     "<div id=\"t\" class=\"c\">x</div>", red},
    {"default_url_xhtml", "@namespace url(http://www.w3.org/1999/xhtml); div { color: red }",
     "<div id=\"t\">x</div>", red},
    {"default_is_not_for_attributes",
     "@namespace url(http://www.w3.org/1999/xhtml); [type=\"chapter\"] { color: red }",
     "<div id=\"t\" epub:type=\"chapter\">x</div>", black},
    {"default_of_another_namespace_matches_no_element",
     "@namespace \"http://www.w3.org/2000/svg\"; .c { color: red }",
     "<div id=\"t\" class=\"c\">x</div>", black},
    {"prefixed_xhtml_element",
     "@namespace h \"http://www.w3.org/1999/xhtml\"; h|div { color: red }", "<div id=\"t\">x</div>",
     red},
    {"any_namespace_element", "*|div { color: red }", "<div id=\"t\">x</div>", red},
    {"no_namespace_element", "|div { color: red }", "<div id=\"t\">x</div>", black},
    {"element_of_another_namespace", EPUB_NS "epub|div { color: red }", "<div id=\"t\">x</div>",
     black},
    // The engine reads no value in single quotes: it is given them in double.
    {"plain_attribute_in_single_quotes", "div[title='a b'] { color: red }",
     "<div id=\"t\" title=\"a b\">x</div>", red},
};

TEST(css_namespaces, selectors_of_each_form_match_as_the_namespaces_say) {
    for (const namespace_row& r : namespace_rows) {
        SCOPED_TRACE(r.name);
        document d;
        d.set_viewport(300, 100);
        d.load_html(xhtml_page(std::string("<style>") + r.css + "</style>", r.body), "");
        EXPECT_EQ(d.get_element_by_id("t").current_style("color"), r.expected);
    }
}

// Linked and imported sheets each have their own prefixes: a sheet that
// uses a prefix it does not declare itself loses the rule.
TEST(css_namespaces, each_sheet_declares_its_own_prefixes) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_css_namespaces_");
    std::ofstream(dir / "main.css") << "@import \"plain.css\";\n@namespace e \"" OPS "\";\n"
                                       "div[e|type~='chapter'] { color: #ff0000; }\n";
    std::ofstream(dir / "plain.css") << "p[e|type~='verse'] { color: #ff0000; }\n";
    document d;
    d.set_viewport(300, 100);
    d.load_html(xhtml_page("<link rel=\"stylesheet\" href=\"main.css\"/>",
                           "<div id=\"d\" epub:type=\"chapter\">x</div>"
                           "<p id=\"p\" epub:type=\"verse\">x</p>"),
                platform::shell::file_url_from_path(dir.string()) + "/");
    EXPECT_EQ(d.get_element_by_id("d").current_style("color"), red);
    EXPECT_EQ(d.get_element_by_id("p").current_style("color"), black);
    fs::remove_all(dir);
}

// The page colour of a picture book's chapter, as it draws.
TEST(css_namespaces, a_chapters_background_is_drawn) {
    document d;
    d.set_viewport(100, 60);
    d.load_html(xhtml_page("<style>" EPUB_NS "body { margin: 0 } div[epub|type=\"chapter\"] { "
                           "background-color: #fdefc2; height: 40px }</style>",
                           "<div epub:type=\"chapter\"></div>"),
                "");
    const page_test::pixels p = page_test::draw(d);
    const std::uint8_t* inside = p.at(50, 20);
    EXPECT_EQ(inside[0], 0xc2);
    EXPECT_EQ(inside[1], 0xef);
    EXPECT_EQ(inside[2], 0xfd);
    EXPECT_NE(p.at(50, 50)[2], 0xfd); // not below it
}

// The attributes the page host adds for the namespaces are its own: the
// markup of a selection leaves them out, and an SVG picture's markup does
// not get them.
TEST(css_namespaces, added_attributes_stay_the_page_hosts_own) {
    document d;
    d.set_viewport(300, 100);
    d.load_html(xhtml_page("", "<p epub:type=\"verse\">Some words</p><p>More</p>"), "");
    const std::string selected = d.body_range().html_text();
    EXPECT_NE(selected.find("epub:type=\"verse\""), std::string::npos) << selected;
    EXPECT_EQ(selected.find("quarlo-"), std::string::npos) << selected;

    const std::string picture = xhtml_prepass(xhtml_page(
        "",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"10\" height=\"10\"><image xlink:href=\"a.png\" width=\"10\" "
        "height=\"10\"/></svg>"));
    const std::size_t src = picture.find("src=\"data:");
    ASSERT_NE(src, std::string::npos) << picture;
    std::string svg;
    ASSERT_TRUE(data_url_bytes(picture.substr(src + 5, picture.find('"', src + 5) - src - 5), svg));
    EXPECT_NE(svg.find("xlink:href=\"a.png\""), std::string::npos) << svg;
    EXPECT_EQ(svg.find("quarlo-"), std::string::npos) << svg;
}

// Selectors of any namespace become one selector per namespace of the page:
// within bounds, however many rules and namespaces a book brings.
TEST(css_namespaces, selectors_of_any_namespace_stay_within_bounds) {
    page_namespaces many;
    for (int i = 0; i < 10; ++i)
        many.keys.push_back("00000000000000" + std::to_string(10 + i));
    EXPECT_EQ(css_trimmed(with_css_namespaces("[*|a] { color: red }", many, "sheet")).find("[a], "),
              0u);
    std::string css;
    for (int i = 0; i < 5000; ++i)
        css += "[*|a]{x:y}";
    EXPECT_LE(with_css_namespaces(css, many, "sheet").size(), 2 * css.size() + 64 * 1024);
    // Two of them in one selector would make a hundred: it is left out.
    EXPECT_EQ(css_trimmed(with_css_namespaces("[*|a] [*|b] { x: y } p { x: y }", many, "sheet")),
              "p { x: y }");
}

} // namespace

// A page of more namespaces than a selector of any namespace may be written
// for has none of them gathered, so such a selector is left out at once
// instead of being written out once per namespace; fewer are all gathered.
TEST(css_namespaces, a_page_of_many_namespaces_gathers_no_more_than_a_selector_takes) {
    const auto page_of = [](int namespaces) {
        std::string body;
        for (int i = 0; i < namespaces; ++i) {
            const std::string n = std::to_string(i);
            body += "<span xmlns:n" + n + "=\"urn:n" + n + "\" n" + n + ":a=\"x\">" + n + "</span>";
        }
        return xhtml_page("", "<p id=\"t\">" + body + "</p>");
    };
    const page_namespaces fifteen = namespaces_of_page(xhtml_prepass(page_of(15)));
    EXPECT_FALSE(fifteen.too_many);
    EXPECT_EQ(fifteen.keys.size(), 15u);
    // The plain attribute and one per namespace.
    EXPECT_NE(with_css_namespaces("[*|a] { x: y }", fifteen, "sheet").find(", "),
              std::string::npos);

    const page_namespaces many = namespaces_of_page(xhtml_prepass(page_of(5000)));
    EXPECT_TRUE(many.too_many);
    EXPECT_LE(many.keys.size(), 16u);
    EXPECT_EQ(css_trimmed(with_css_namespaces("[*|a] { x: y } p { x: y }", many, "sheet")),
              "p { x: y }");

    // The page's other rules still hold.
    document d;
    d.set_viewport(300, 100);
    std::string page = page_of(5000);
    page.insert(page.find("</head>"), "<style>span[*|a] { color: red } p { color: red }</style>");
    d.load_html(page, "");
    EXPECT_EQ(d.get_element_by_id("t").current_style("color"), red);
}
