/*
 * Checks the sequence of events that the reader delivers for short documents. describe() turns
 * each event into one line and run() collects the lines of a whole parse, so an expected sequence
 * is a plain list of strings in which a missing, extra or misplaced event shows up. A table covers
 * ordinary documents; the tests after it deal with how a run ends: malformed input, exceptions
 * from the sink, a second call, entity expansion and the bounds a caller sets. The last ones check
 * that nothing outside the document is read and how qualified names are joined.
 */
#include "core/xml/parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using jj::xml::event;

// One line per event, so sequences compare as plain vectors of text.
std::string describe(const event& e) {
    // std::visit needs an overload for every alternative of the variant, so a new kind of event
    // does not compile here until it is given a line format.
    struct visitor {
        std::string operator()(const event::start_element& s) const {
            std::string out = "start " + s.name;
            for (const auto& a : s.attributes)
                out += " " + a.name + "=" + a.quote + a.value + a.quote;
            return out;
        }
        std::string operator()(const event::end_element& s) const { return "end " + s.name; }
        std::string operator()(const event::char_data& s) const { return "text " + s.text; }
        std::string operator()(const event::processing_instruction& s) const {
            return "pi " + s.target + " " + s.data;
        }
        std::string operator()(const event::comment& s) const { return "comment " + s.text; }
        std::string operator()(const event::start_cdata&) const { return "start_cdata"; }
        std::string operator()(const event::end_cdata&) const { return "end_cdata"; }
        std::string operator()(const event::start_namespace_decl& s) const {
            return "ns " + s.prefix + "=" + s.uri;
        }
        std::string operator()(const event::end_namespace_decl& s) const {
            return "end_ns " + s.prefix;
        }
        std::string operator()(const event::xml_decl& s) const {
            // An empty encoding leaves two spaces in a row, and standalone is printed as a number:
            // standalone="yes" without an encoding reads "decl 1.0  1".
            return "decl " + s.version + " " + s.encoding + " " + std::to_string(s.standalone);
        }
        std::string operator()(const event::start_doctype_decl& s) const {
            return "doctype " + s.name;
        }
        std::string operator()(const event::end_doctype_decl&) const { return "end_doctype"; }
        std::string operator()(const event::error& s) const { return "error " + s.message; }
    };
    return std::visit(visitor{}, e.as_variant());
}

std::vector<std::string> run(const std::string& input, bool namespaces, bool utf8 = true) {
    std::istringstream in(input);
    jj::xml::parser<std::istringstream> p(in, utf8, namespaces);
    std::vector<std::string> out;
    // The sink has to be in place before parse_stream(), since events are delivered during that
    // call and are not kept for later.
    p.sink = [&](const event& e) { out.push_back(describe(e)); };
    p.parse_stream();
    p.sink = nullptr;
    return out;
}

using lines = std::vector<std::string>;

TEST(XmlParser, EventIndexesAreFixed) {
    // The index is the position in the variant. Inserting or reordering event types shifts these
    // numbers and breaks code that relies on them.
    EXPECT_EQ(event(event::start_element{}).index(), 0u);
    EXPECT_EQ(event(event::comment{}).index(), 4u);
    EXPECT_EQ(event(event::start_namespace_decl{}).index(), 7u);
    EXPECT_EQ(event(event::error{}).index(), 12u);
}

struct sequence_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* input;
    bool namespaces;
    lines expected;
};

// googletest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const sequence_case& c, std::ostream* os) {
    *os << c.name;
}

class XmlParserSequence : public ::testing::TestWithParam<sequence_case> {};

TEST_P(XmlParserSequence, GivesEvents) {
    EXPECT_EQ(run(GetParam().input, GetParam().namespaces), GetParam().expected);
}

// Text is gathered until an element boundary, so a comment or CDATA marker inside a run is
// reported before the text around it: x, comment, y gives "comment c" and then "text xy". A
// processing instruction instead comes after the text that precedes it. When the input is cut off,
// gathered text is dropped without an error, so the "t" in "<a><b>t" never shows. With namespaces
// on, declarations enclose their element as separate events; with them off, xmlns is an ordinary
// attribute.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlParserSequence,
    ::testing::Values(
        sequence_case{"empty", "", false, {}},
        sequence_case{"comment_joins_text",
                      "<a>x<!--c-->y</a>",
                      false,
                      {"start a", "comment c", "text xy", "end a"}},
        sequence_case{"cdata_is_text",
                      "<a>x<![CDATA[<b>]]>y</a>",
                      false,
                      {"start a", "start_cdata", "end_cdata", "text x<b>y", "end a"}},
        sequence_case{"whitespace_is_text",
                      "<a> <b/>\n</a>",
                      false,
                      {"start a", "text  ", "start b", "end b", "text \n", "end a"}},
        sequence_case{"namespaces_on",
                      "<c xmlns=\"U\"><i a=\"1\"/></c>",
                      true,
                      {"ns =U", "start U:c", "start U:i a=\"1\"", "end U:i", "end U:c", "end_ns "}},
        sequence_case{"namespaces_off",
                      "<c xmlns=\"U\"><i a=\"1\"/></c>",
                      false,
                      {"start c xmlns=\"U\"", "start i a=\"1\"", "end i", "end c"}},
        sequence_case{"prefixed_names_resolve",
                      "<p:c xmlns:p=\"http://x/y\" p:a=\"v\" b=\"w\"/>",
                      true,
                      {"ns p=http://x/y", "start http://x/y:c http://x/y:a=\"v\" b=\"w\"",
                       "end http://x/y:c", "end_ns p"}},
        sequence_case{"declaration_and_pi",
                      "<?xml version=\"1.0\" standalone=\"yes\"?><a>t<?p d?></a>",
                      false,
                      {"decl 1.0  1", "start a", "text t", "pi p d", "end a"}},
        sequence_case{"cut_off_input", "<a><b>t", false, {"start a", "start b"}},
        sequence_case{"entities_decoded",
                      "<a v=\"&lt;&#65;\">&amp;&#x42;</a>",
                      false,
                      {"start a v=\"<A\"", "text &B", "end a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlParser, MismatchedTagEndsWithOneErrorAndNormalReturn) {
    const auto events = run("<a></b><c/>", false);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "start a");
    // rfind with position 0 tests for a prefix. Only the reader's own prefix is compared, as the
    // rest of the message is the library's wording.
    EXPECT_EQ(events[1].rfind("error xml::parser error: ", 0), 0u) << events[1];
}

TEST(XmlParser, UndeclaredPrefixIsAnError) {
    const auto events = run("<p:a/>", true);
    // The error is the only event: an element whose prefix cannot be resolved is not delivered at
    // all.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("error ", 0), 0u);
}

TEST(XmlParser, UnknownEncodingIsRefusedUnlessUtf8IsForced) {
    // The two escaped bytes are one character in UTF-8, so they come through unchanged only if the
    // input is read as UTF-8 despite the declared encoding.
    const std::string doc = "<?xml version=\"1.0\" encoding=\"x-unknown\"?><a>\xc3\xa9</a>";
    const auto refused = run(doc, false, false);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back().rfind("error ", 0), 0u);
    for (const auto& e : refused)
        EXPECT_NE(e.rfind("start ", 0), 0u) << e;
    const auto forced = run(doc, false, true);
    // The first event is the XML declaration, so the element starts at index 1.
    ASSERT_GE(forced.size(), 3u);
    EXPECT_EQ(forced[1], "start a");
    EXPECT_EQ(forced[2], "text \xc3\xa9");
}

TEST(XmlParser, SecondRunReturnsAtOnce) {
    // A second root element is malformed, so the first call ends through an error rather than at
    // the end of the input. The later call must add no events after that either.
    std::istringstream in("<a/><b/>");
    jj::xml::parser<std::istringstream> p(in, true, false);
    int count = 0;
    p.sink = [&](const event&) { ++count; };
    p.parse_stream();
    const int first = count;
    p.parse_stream();
    EXPECT_EQ(count, first);
    EXPECT_FALSE(p.is_running());
}

TEST(XmlParser, StandardExceptionFromSinkEndsRunQuietly) {
    std::istringstream in("<a><b/><c/></a>");
    jj::xml::parser<std::istringstream> p(in, true, false);
    std::vector<std::string> seen;
    p.sink = [&](const event& e) {
        seen.push_back(describe(e));
        // Throwing on the second event must stop delivery at once: neither the end of `b`, nor
        // `c`, nor an error event may follow.
        if (seen.size() == 2)
            throw std::runtime_error("enough");
    };
    EXPECT_NO_THROW(p.parse_stream());
    EXPECT_EQ(seen, (lines{"start a", "start b"}));
}

TEST(XmlParser, OtherExceptionFromSinkPassesThrough) {
    std::istringstream in("<a/>");
    jj::xml::parser<std::istringstream> p(in, true, false);
    // An int does not derive from std::exception, so the reader treats it as foreign: it is held
    // while control returns through the library, then thrown again to the caller of
    // parse_stream().
    p.sink = [](const event&) { throw 42; };
    EXPECT_THROW(p.parse_stream(), int);
}

TEST(XmlParser, MissingSinkEndsRunQuietly) {
    std::istringstream in("<a/>");
    jj::xml::parser<std::istringstream> p(in, true, false);
    // Calling an empty std::function throws std::bad_function_call, which is a standard exception,
    // so the run ends as it does for a sink that throws one.
    EXPECT_NO_THROW(p.parse_stream());
}

TEST(XmlParser, TextSplitAcrossBlocksIsOneEvent) {
    // Three full blocks and seven more characters, 49159 in all, take four reads together with the
    // tags, so the run of text crosses several block edges.
    const std::string text(3 * jj::xml::parser<std::istringstream>::block_size + 7, 'x');
    const auto events = run("<a>" + text + "</a>", false);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], "text " + text);
}

TEST(XmlParser, BillionLaughsEndsInErrorQuickly) {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string prev = "lol";
    // Each level refers ten times to the one before. Nine levels over a three-byte entity would
    // expand to 10^9 copies, about 3 GB, from a document of well under 1 KB.
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "lol" + std::to_string(i);
        doc += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k)
            doc += "&" + prev + ";";
        doc += "\">";
        prev = name;
    }
    doc += "]><lolz>&" + prev + ";</lolz>";
    const auto started = std::chrono::steady_clock::now();
    const auto events = run(doc, false);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().rfind("error xml::parser error: ", 0), 0u) << events.back();
    // No single event may carry a large part of the expansion, so the run has to stop before the
    // gathered text is delivered.
    for (const auto& e : events)
        EXPECT_LT(e.size(), 64u * 1024u * 1024u);
    // Generous bound: only a runaway expansion takes this long.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST(XmlParser, DocumentsPastABoundEndWithAnErrorNamingIt) {
    struct bound_case {
        const char* label;
        jj::xml::parse_limits limits;
        std::string input;
        lines events; // the error event, when one comes, is last
        const char* error;
    };
    // Arguments are in the order depth, nodes, bytes, and 0 switches a bound off.
    const auto limits = [](std::size_t depth, std::size_t nodes, std::size_t bytes) {
        jj::xml::parse_limits l;
        l.max_depth = depth;
        l.max_nodes = nodes;
        l.max_bytes = bytes;
        return l;
    };
    // Reaching a bound is allowed; going past it ends the run before the offending item is
    // delivered. With three nodes allowed, `a` and its attribute make two and `b` makes three, so
    // `c` is refused. With eight bytes allowed, the name `a` takes one, and eight characters of
    // text make nine. The attribute case also reaches nine: 1 for `a`, then 1 + 1 + 6 for `b`, `k`
    // and the value. Eight `&lt;` references count as the eight bytes they expand to, not as the
    // 32 in the source.
    const bound_case cases[] = {
        {"depth within",
         limits(2, 0, 0),
         "<a><b/></a>",
         {"start a", "start b", "end b", "end a"},
         ""},
        {"depth past",
         limits(2, 0, 0),
         "<a><b><c/></b></a>",
         {"start a", "start b"},
         "elements nested too deeply"},
        {"nodes within, white space not counted",
         limits(0, 3, 0),
         "<a> <b/> <c/> </a>",
         {"start a", "text  ", "start b", "end b", "text  ", "start c", "end c", "text  ", "end a"},
         ""},
        {"elements past",
         limits(0, 3, 0),
         "<a><b/><c/><d/></a>",
         {"start a", "start b", "end b", "start c", "end c"},
         "too many nodes"},
        {"text runs count",
         limits(0, 3, 0),
         "<a>x<b/>y</a>",
         {"start a", "text x", "start b", "end b"},
         "too many nodes"},
        {"attributes count",
         limits(0, 3, 0),
         "<a k=\"1\"><b/><c j=\"2\"/></a>",
         {"start a k=\"1\"", "start b", "end b"},
         "too many nodes"},
        {"text bytes past", limits(0, 0, 8), "<a>12345678</a>", {"start a"}, "document too large"},
        {"attribute bytes past",
         limits(0, 0, 8),
         "<a><b k=\"123456\"/></a>",
         {"start a"},
         "document too large"},
        {"expanded entities count",
         limits(0, 0, 8),
         "<a>&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;</a>",
         {"start a"},
         "document too large"},
        {"no bounds",
         limits(0, 0, 0),
         "<a><b><c>xyz</c></b></a>",
         {"start a", "start b", "start c", "text xyz", "end c", "end b", "end a"},
         ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        jj::xml::parser<std::istringstream> p(in, true, false);
        p.limits = c.limits;
        std::vector<std::string> seen;
        p.sink = [&](const event& e) { seen.push_back(describe(e)); };
        p.parse_stream();
        lines expected = c.events;
        // Where a case names an error, that event must come last, and over_limit() must agree with
        // it.
        if (*c.error)
            expected.push_back(std::string("error xml::parser error: ") + c.error);
        EXPECT_EQ(seen, expected) << c.label;
        EXPECT_EQ(p.over_limit(), *c.error != 0) << c.label;
    }
}

TEST(XmlParser, ExternalEntitiesAreNeverLoaded) {
    const std::string doc =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<a>[&x;]</a>";
    const auto events = run(doc, false);
    bool saw_text = false;
    for (const auto& e : events) {
        if (e.rfind("text ", 0) == 0) {
            saw_text = true;
            // The reference adds nothing, and the text on both sides of it still arrives as one
            // run.
            EXPECT_EQ(e, "text []");
        }
    }
    // Without this the test would also pass when no text event came at all, since the loop would
    // then check nothing.
    EXPECT_TRUE(saw_text);
}

TEST(XmlParser, ExternalDtdIsNotRead) {
    const std::string doc =
        "<!DOCTYPE a SYSTEM \"file:///nonexistent/evil.dtd\"><a>&unknown;ok</a>";
    const auto events = run(doc, false);
    // The run goes on past the document type declaration although the DTD it names is not read.
    // Since unread declarations might define `unknown`, XML does not make the reference a
    // well-formedness error here.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "doctype a");
}

TEST(XmlQualifiedName, JoinsUriAndLocalName) {
    EXPECT_EQ(jj::xml::qualified_name("", "item"), "item");
    // A URI may hold colons of its own, as this one does, so the local name starts after the last
    // colon, not the first. Without a URI no colon is added.
    EXPECT_EQ(jj::xml::qualified_name("http://h/schema/hicl", "item"), "http://h/schema/hicl:item");
}

} // namespace
