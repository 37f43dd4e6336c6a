// A page's source on its way to the engine: the steps that have no other
// home, the order in which each reads what the one before wrote, and the
// bound on a page's size that holds after every step.
#include "platform/html/source/page_source.h"

#include "platform/html/common/css_text.h"
#include "platform/html/common/page_warnings.h"
#include "platform/html/document/html_document.h"
#include "platform/html/source/mathml_layout.h"
#include "platform/html/source/style_imports.h"
#include "platform/html/source/user_agent_css.h"
#include "platform/html/source/xhtml_prepass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform::html;

#define OPS "http://www.idpf.org/2007/ops"

// The warnings given while it lives.
struct kept_warnings {
    std::vector<std::string> lines;
    kept_warnings() {
        set_warning_sink([this](const std::string& text) { lines.push_back(text); });
    }
    ~kept_warnings() { set_warning_sink(nullptr); }
};

std::string repeat_(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::size_t count_(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// An XHTML page (well-formed XML, which the pre-pass rewrites).
std::string xhtml_page_(const std::string& head, const std::string& body) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"" OPS "\"><head>" + head +
           "</head><body>" + body + "</body></html>";
}

} // namespace

TEST(style_imports, the_imports_of_style_elements_are_quoted_as_urls) {
    const struct {
        const char* name;
        std::string page, quoted;
    } cases[] = {
        {"double quotes", "<style>@import \"a.css\";\np { color: red }</style>",
         "<style>@import url(\"a.css\");\np { color: red }</style>"},
        {"single quotes and a medium",
         "<style type=\"text/css\">@import  'a b.css' screen;</style>",
         "<style type=\"text/css\">@import  url('a b.css') screen;</style>"},
        {"every import of every style element",
         "<head><style>@import \"a.css\";@import \"b.css\";</style></head><body><style>@import "
         "'c.css';</style>",
         "<head><style>@import url(\"a.css\");@import url(\"b.css\");</style></head><body><style>"
         "@import url('c.css');</style>"},
        {"an import already a URL", "<style>@import url(\"a.css\");</style>",
         "<style>@import url(\"a.css\");</style>"},
        {"text outside a style element", "<p>@import \"a.css\"</p><style>p {}</style>",
         "<p>@import \"a.css\"</p><style>p {}</style>"},
        {"a string that never ends", "<style>@import \"a.css</style>",
         "<style>@import \"a.css</style>"},
        {"a style element that never ends", "<style>@import \"a.css\";",
         "<style>@import \"a.css\";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = c.page;
        quote_style_imports(page);
        EXPECT_EQ(page, c.quoted);
    }
}

// Every style element's sheet, whatever the letter case of its tags, is
// replaced by its edited text, shorter or longer, and nothing else of the
// page changes.
TEST(page_source, every_style_element_gets_its_edited_sheet) {
    const struct {
        const char* name;
        std::string page, edited;
    } rows[] = {
        {"no style element", "<p>a</p>", "<p>a</p>"},
        {"one", "<style>ab</style><p>x</p>", "<style>[ab]</style><p>x</p>"},
        {"several, in capitals and with attributes",
         "<STYLE>a</STYLE><p>1</p><style type=\"text/css\">bcd</style><Style></sTyle>",
         "<STYLE>[a]</STYLE><p>1</p><style type=\"text/css\">[bcd]</style><Style>[]</sTyle>"},
        {"a sheet left empty", "<style>drop</style><style>b</style>",
         "<style></style><style>[b]</style>"},
        {"one that never ends", "<style>a</style><style>b", "<style>[a]</style><style>b"},
        {"many", repeat_("<style>ab</style><p>x</p>", 500) + "<style>drop</style>",
         repeat_("<style>[ab]</style><p>x</p>", 500) + "<style></style>"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string page = r.page;
        edit_page_styles(page, [](const std::string& css) {
            return css == "drop" ? std::string() : "[" + css + "]";
        });
        EXPECT_EQ(page, r.edited);
    }
}

TEST(page_source, the_ruby_rules_go_first_in_the_head_of_a_page_with_ruby) {
    const std::string ruby = ruby_css;
    const struct {
        const char* name;
        std::string page, out;
    } cases[] = {
        {"after the head's start tag",
         "<html><head lang=\"ja\"><style>rt { color: red }</style></head><body><ruby>a<rt>b</rt>"
         "</ruby></body></html>",
         "<html><head lang=\"ja\">" + ruby +
             "<style>rt { color: red }</style></head><body><ruby>a<rt>b</rt></ruby></body></html>"},
        {"at the start of a page without a head", "<p><ruby>a<rt>b</rt></ruby></p>",
         ruby + "<p><ruby>a<rt>b</rt></ruby></p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = c.page;
        add_ruby_style(page);
        EXPECT_EQ(page, c.out);
        // The steps add them once to a page with an annotation.
        page_source source;
        EXPECT_EQ(count_(page_for_engine(c.page, source), ruby), 1u);
    }
    // And to no other page.
    page_source source;
    const std::string plain = "<html><head></head><body><p>rt</p></body></html>";
    EXPECT_EQ(page_for_engine(plain, source), plain);
}

// Each step reads the page as the steps before it wrote it.
TEST(page_source, each_step_reads_what_the_steps_before_it_wrote) {
    {
        SCOPED_TRACE("the nesting bound reads the pre-pass's HTML");
        // An XHTML <div/> holds nothing, where the HTML "<div/>" opens an
        // element: read before the pre-pass, these would nest 300 deep.
        kept_warnings warnings;
        page_source source;
        const std::string out = page_for_engine(xhtml_page_("", repeat_("<div/>", 300)), source);
        EXPECT_EQ(count_(out, "<div></div>"), 300u);
        EXPECT_TRUE(warnings.lines.empty());
    }
    {
        SCOPED_TRACE("the style elements are read with the namespaces the pre-pass wrote");
        page_source source;
        const std::string out = page_for_engine(
            xhtml_page_("<style>@namespace epub \"" OPS "\"; [epub|type~='chapter'] { color: red "
                        "}</style>",
                        "<div epub:type=\"chapter\">x</div>"),
            source);
        ASSERT_EQ(source.namespaces.keys.size(), 1u);
        EXPECT_EQ(out.find("epub|"), std::string::npos);
        // In the two attributes of the div and in the rule's selector.
        EXPECT_EQ(count_(out, source.namespaces.keys[0]), 3u) << out;
    }
    {
        SCOPED_TRACE("the ruby rules come after the bound on the page's sheets");
        page_source source;
        const std::string sheet = "p { color: red }";
        const std::string out =
            page_for_engine("<html><head><style>" + sheet +
                                "</style></head><body><ruby>a<rt>b</rt></ruby></body></html>",
                            source);
        EXPECT_EQ(source.style_budget, max_page_style_bytes - sheet.size());
        EXPECT_EQ(out.find(ruby_css), std::strlen("<html><head>"));
    }
    {
        SCOPED_TRACE("the alternate sheets are read from the links against the page's address");
        page_source source;
        source.base_url = "file:///book/text/ch1.xhtml";
        std::vector<std::string> read;
        source.loader = [&read](const std::string& url, std::string& bytes) {
            read.push_back(url);
            bytes = url.find("vertical") != std::string::npos ? "html { writing-mode: vertical-rl }"
                                                              : "p { margin: 0 }";
            return true;
        };
        const std::string out = page_for_engine(
            "<html><head><link rel=\"stylesheet\" href=\"vertical.css\"><link rel=\"alternate "
            "stylesheet\" href=\"../horizontal.css\"></head><body><p>x</p></body></html>",
            source);
        EXPECT_EQ(read, (std::vector<std::string>{"file:///book/text/vertical.css",
                                                  "file:///book/horizontal.css"}));
        EXPECT_NE(out.find("<link rel=\"alternate stylesheet\" href=\"vertical.css\">"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("<link rel=\"stylesheet\" href=\"../horizontal.css\">"),
                  std::string::npos)
            << out;
    }
}

// The page is held to its bound when it comes and after every step: a page
// that comes past it, or that a step grows past it, is the note of a page
// too large, never a larger page.
TEST(page_source, no_step_grows_a_page_past_its_bound) {
    // Each "<p/>" the pre-pass writes as "<p></p>"; the MathML layout adds
    // elements; the ruby rules are a style element more. The "<br>" keeps a
    // page from being read as XHTML.
    const std::string xhtml = xhtml_page_("", repeat_("<p/>", 50));
    const std::string math =
        "<html><body><br><math><mfrac><mi>a</mi><mi>b</mi></mfrac></math></body></html>";
    const std::string ruby = "<html><head><style>p { color: red }</style></head><body><br>"
                             "<ruby>a<rt>b</rt></ruby></body></html>";
    const std::size_t with_ruby = ruby.size() + std::strlen(ruby_css);
    const struct {
        const char* name;
        const std::string& page;
        std::size_t bound;
        std::size_t past; // the size the note gives; 0 where the page is shown
    } cases[] = {
        {"a page that ends at its bound", ruby, with_ruby, 0},
        {"a page past its bound as it comes", ruby, ruby.size() - 1, ruby.size()},
        {"grown by the XHTML pre-pass", xhtml, xhtml.size(), xhtml_prepass(xhtml).size()},
        {"grown by the MathML layout", math, math.size(), with_mathml_layout(math).size()},
        {"grown by the ruby rules", ruby, ruby.size(), with_ruby},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kept_warnings warnings;
        page_source source;
        source.base_url = "book/ch1.xhtml";
        source.max_bytes = c.bound;
        const std::string out = page_for_engine(c.page, source);
        if (c.past == 0) {
            EXPECT_EQ(out.size(), c.bound);
            EXPECT_TRUE(warnings.lines.empty());
            continue;
        }
        ASSERT_GT(c.past, c.bound);
        EXPECT_EQ(out, page_too_large_text(c.past));
        EXPECT_EQ(warnings.lines,
                  std::vector<std::string>{"book/ch1.xhtml: a page of " + std::to_string(c.past) +
                                           " bytes is past the bound; not shown"});
        // The note is the page: no namespaces and no sheets of its own.
        EXPECT_TRUE(source.namespaces.keys.empty());
        EXPECT_EQ(source.style_budget, max_page_style_bytes);
    }
}

// A page given to a document at the bound, which the pre-pass grows, shows
// the note of a page too large.
TEST(page_source, a_document_shows_a_page_grown_past_the_bound_as_too_large) {
    const std::string head = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p id=\"text\">";
    const std::string grows = repeat_("<b/>", 100);
    const std::string tail = "</p></body></html>";
    std::string page = head;
    page.append(max_page_text_bytes - head.size() - grows.size() - tail.size(), 'a');
    page += grows + tail;
    ASSERT_EQ(page.size(), max_page_text_bytes);
    kept_warnings warnings;
    document d;
    d.set_viewport(400, 300);
    d.load_html(page, "book.xhtml");
    EXPECT_FALSE(d.get_element_by_id("text"));
    EXPECT_TRUE(d.get_element_by_id("page_too_large"));
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0].rfind("book.xhtml: a page of ", 0), 0u) << warnings.lines[0];
}
