// The contract check: the boxes each control looks up, over the fixture
// layouts, broken layouts and every skin in resources/; and the built-in
// status text.
#include "layout/controls/control_contract.h"
#include "layout/controls/tests/controls_fixture.h"

#include "core/text/string_table.h"
#include "core/zip/fzip.h"

#include "tests/fixtures/test_paths.h"

#include <zip.h>

#include <fstream>
#include <sstream>

namespace {

using namespace controls_test;
using bat::bc::check_layout_contracts;
using bat::bc::contract_gap;

// "box: control lacks path" for each gap, "!" after a required path.
std::vector<std::string> described(const std::vector<contract_gap>& gaps, bool required_only) {
    // Keeps the order of the check, so the expected lists depend on order too. With required_only,
    // missing optional boxes are dropped.
    std::vector<std::string> out;
    for (const contract_gap& g : gaps)
        if (!required_only || g.missing.required)
            out.push_back(g.box + ": " + g.control + " lacks " + g.missing.path +
                          (g.missing.required ? "!" : ""));
    return out;
}

// The layouts of every skin under resources/: loose .bcf files and the
// .bcf entries of .zip archives, by name.
std::vector<std::pair<std::string, std::string>> skin_layouts() {
    // Pairs of a name and the layout's text. The name appears in failure messages, and for an
    // archive it is the archive's path, a colon and the entry's name.
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path root = fs::path(test_paths::source_dir()) / "resources";
    // Without the folder the list is empty and the test that uses it skips; the directory iterator
    // would throw on a missing path.
    if (!fs::exists(root))
        return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& p = entry.path();
        if (p.extension() == ".bcf") {
            out.emplace_back(p.string(), test_fixtures::read_file(p));
        } else if (p.extension() == ".zip") {
            // The archive stays open while its entries are read, as each file handle is opened
            // from it.
            tb::fzip zip(p.string());
            for (int i = 0; i < zip.count(); ++i) {
                const std::string name = zip.name(i);
                if (fs::path(name).extension() != ".bcf")
                    continue;
                tb::fzip::file file(zip, name);
                std::string text;
                char buffer[4096];
                // zip_fread returns the bytes read, 0 at the end and a negative number on an
                // error. The count must stay signed until that is checked: cast first, -1 would
                // become a huge length for append. An entry of 5000 bytes takes at least two
                // rounds, as the buffer holds 4096.
                for (zip_int64_t n; (n = zip_fread(file.handle, buffer, sizeof buffer)) != 0;) {
                    if (n < 0)
                        file.throw_read_error();
                    text.append(buffer, static_cast<std::size_t>(n));
                }
                out.emplace_back(p.string() + ":" + name, text);
            }
        }
    }
    return out;
}

using contracts = stage;

// Optional gaps are listed too, so this fixes exactly what the two layouts leave out: nothing in
// the first, the end caps of both bars in the second.
TEST_F(contracts, FixtureLayoutsGiveEveryControlWhatItNeeds) {
    load("controls.bcf");
    EXPECT_EQ(described(check_layout_contracts(document), false), std::vector<std::string>{});
    load("pane.bcf");
    // The pane's bars have no end caps: their thumbs have no minimum length.
    const std::vector<std::string> optional{
        "browser/body/vscroll_bar/vscroll: vscroll lacks bottom",
        "browser/body/vscroll_bar/vscroll: vscroll lacks top",
        "browser/body/hscroll_bar/hscroll: hscroll lacks start",
        "browser/body/hscroll_bar/hscroll: hscroll lacks end"};
    EXPECT_EQ(described(check_layout_contracts(document), false), optional);
}

TEST_F(contracts, BrokenLayoutsAreListed) {
    // Two faults are planted: a bar box without its bar, and a slider with "thumb" and "pos" but
    // no "range". The layout has no hscroll_bar either, which the list of required boxes does not
    // mention.
    load_text("<box id=\"browser\"><content>"
              "<box id=\"html\" type=\"web\"/>"
              "<box id=\"vscroll_bar\"/>"
              "<box id=\"zoom_control\"><content><box id=\"slider\"><content>"
              "<box id=\"thumb\"/><box id=\"pos\"/></content></box></content></box>"
              "</content></box>");
    EXPECT_EQ(described(check_layout_contracts(document), true),
              (std::vector<std::string>{"browser: browser lacks vscroll_bar/vscroll!",
                                        "browser/zoom_control/slider: slider lacks range!"}));
    // A contract can also be checked against a box picked by hand. The zoom control holds none of
    // a button's looks, so the three come back in the contract's order.
    const auto* button = bat::bc::find_contract("button");
    ASSERT_TRUE(button);
    std::vector<std::string> looks;
    for (const auto& entry : bat::bc::missing_ids(*button, box("zoom_control")))
        looks.push_back(entry.path);
    EXPECT_EQ(looks, (std::vector<std::string>{"up", "down", "mouseover"}));
}

TEST_F(contracts, EverySkinInTheResourcesKeepsThem) {
    const auto layouts = skin_layouts();
    // Having no skins is not a failure, but the skip keeps the run from looking as if some had
    // been checked.
    if (layouts.empty())
        GTEST_SKIP() << "no skins in resources/ yet";
    for (const auto& [name, text] : layouts) {
        SCOPED_TRACE(name);
        std::istringstream in(text);
        // The text is already in memory, perhaps from an archive, so it is parsed here instead of
        // going through load().
        document = jj::xml::parse_layout(in);
        ASSERT_TRUE(document);
        // Just the required boxes count: a skin may leave out optional ones, as the pane fixture
        // does with the end caps.
        EXPECT_EQ(described(check_layout_contracts(document), true), std::vector<std::string>{});
    }
}

TEST_F(contracts, BuiltInStringsHoldTheStatusText) {
    std::ifstream in(fs::path(test_paths::source_dir()) / "resources" / "res" / "strings.rsd");
    // Starts false, so the check passes only if read() reports that it got through the whole file.
    bool complete = false;
    // read() hands the strings back for checking, so this test has no table to clear afterwards.
    const auto strings = vqm::string_table::read(in, &complete);
    EXPECT_TRUE(complete);
    // Asserted first because at() throws on a missing key. The text is the same "Working..." that
    // the pane shows before its page is set.
    ASSERT_EQ(strings.count("status:working"), 1u);
    EXPECT_EQ(strings.at("status:working"), "Working...");
}

} // namespace
