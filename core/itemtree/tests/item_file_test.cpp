/*
 * Checks that item lists survive being written as XML and read back, that nested items are found
 * and cloned at depth, and that a file on disk is replaced whole or left alone. The tests in
 * memory go through `to_text` and `from_text`, which also expect the call to succeed, so reads
 * meant to fail call `hicl::read` directly. `sample` supplies one tree with nested lists, a path
 * and a bare item to several tests. The disk tests work in a directory of their own, where the
 * count of entries shows whether a temporary file was left.
 */
#include "core/itemtree/item_file.h"

#include "core/xml/namespaces.h"

#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace pt = boost::posix_time;
using hicl::collection;
using hicl::item;

pt::ptime at(const char* text) {
    return pt::time_from_string(text);
}

std::string to_text(const collection& items) {
    std::ostringstream out;
    // ASSERT_TRUE cannot stand in a function that returns a value, so a failed write is reported
    // here and the text written so far is still returned.
    EXPECT_TRUE(hicl::write(items, out));
    return out.str();
}

collection from_text(const std::string& text) {
    collection items;
    std::istringstream in(text);
    EXPECT_TRUE(hicl::read(items, in));
    return items;
}

std::string doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><collection xmlns=\"" + hicl_namespace +
           "\">" + body + "</collection>";
}

// Two sample items: a note with everything set and a bare one.
collection sample() {
    auto note = std::make_shared<item>("note", "n1");
    note->created = at("2012-05-01 10:20:30.250000");
    auto& text = note->values["text"];
    text = item::value("a < b & \"c\"\n second line");
    text.mime = "text/plain";
    text.modified = at("2013-01-02 03:04:05");
    note->values["file"].content = item::value::path{"books/a b.epub", "/tmp/x", true};
    // operator[] alone adds the name with a value that holds nothing, which in memory differs from
    // one holding an empty text.
    note->values["empty"];

    auto folder = std::make_shared<item>("folder", "f1");
    auto inner = std::make_shared<collection>();
    auto child = std::make_shared<item>("folder", "f2");
    auto grandchildren = std::make_shared<collection>();
    grandchildren->push_back(std::make_shared<item>("book", "deep"));
    child->values["children"].content = grandchildren;
    inner->push_back(child);
    folder->values["children"].content = inner;

    auto bare = std::make_shared<item>("", "only-id");
    return {note, folder, bare};
}

TEST(ItemTreeFile, RoundTripKeepsItemsTimesAndNestedCollections) {
    const auto written = to_text(sample());
    // The search starts at "second", past the line break inside the note's own text, so a break
    // found later would come from the writer's formatting.
    EXPECT_EQ(written.find('\n', written.find("second")), std::string::npos)
        << "nothing but the text holds a line break";
    const auto back = from_text(written);
    ASSERT_EQ(back.size(), 3u);

    const auto& note = *back[0];
    EXPECT_EQ(note.type, "note");
    EXPECT_EQ(note.id, "n1");
    EXPECT_EQ(note.created, at("2012-05-01 10:20:30.250000"));
    const auto& text = note.values.at("text");
    EXPECT_EQ(item::value::text(text), "a < b & \"c\"\n second line");
    EXPECT_EQ(text.mime, "text/plain");
    EXPECT_TRUE(text.created.is_not_a_date_time());
    EXPECT_EQ(text.modified, at("2013-01-02 03:04:05"));
    const auto* path = std::get_if<item::value::path>(&note.values.at("file").content);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->path, "books/a b.epub");
    // `local_path` and `delete_local` are not part of the file, so what `sample` set does not come
    // back.
    EXPECT_EQ(path->local_path, "");
    EXPECT_FALSE(path->delete_local);
    // A value holding nothing reads back as the empty text.
    EXPECT_EQ(note.values.at("empty").content.index(), 1u);

    ASSERT_TRUE(hicl::find_item_recursive(back, "deep"));
    EXPECT_FALSE(hicl::find_item(back, "deep"));
    EXPECT_EQ(hicl::find_item(back, "f1"), back[1]);
    EXPECT_TRUE(back[2]->type.empty());
    EXPECT_TRUE(back[2]->values.empty());

    // The same offset in both texts means that everything written before the last item has kept
    // its length through a round trip.
    EXPECT_EQ(to_text(back).find("only-id"), written.find("only-id"));
}

TEST(ItemTreeFile, WritesAttributesOnlyWhenSetAndValuesInNameOrder) {
    auto i = std::make_shared<item>();
    i->values["b"] = item::value("2");
    i->values["a"] = item::value("1");
    EXPECT_EQ(to_text({i}),
              doc("<item><value name=\"a\">1</value><value name=\"b\">2</value></item>"));
}

TEST(ItemTreeFile, TimeTextHasFractionOnlyWhenNeeded) {
    EXPECT_EQ(hicl::time_text(at("2012-05-01 10:20:30")), "2012-05-01T10:20:30");
    EXPECT_EQ(hicl::time_text(at("2012-05-01 10:20:30.250000")), "2012-05-01T10:20:30.250000");
    EXPECT_EQ(hicl::time_text(pt::ptime()), "");
}

// One input for `from_text` and the number of items it must give; a count of 0 is still a
// successful read.
struct read_case {
    const char* name;
    std::string text;
    std::size_t items;
};

TEST(ItemTreeFile, ReadsOnlyItemsOfItsNamespace) {
    // The namespace decides, not the name of the root: "list" in the right namespace yields its
    // two items, and the "other" element between them is passed over.
    const read_case cases[] = {
        {"no namespace", "<collection><item id=\"a\"/></collection>", 0},
        {"other namespace", "<collection xmlns=\"http://else/\"><item id=\"a\"/></collection>", 0},
        {"root of another name",
         "<list xmlns=\"" + hicl_namespace + "\"><item id=\"a\"/><other/><item/></list>", 2},
        {"empty stream", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(from_text(c.text).size(), c.items);
    }
}

TEST(ItemTreeFile, ValueRules) {
    const auto items =
        from_text(doc("<item id=\"x\">"
                      "<value name=\"v\" mime=\"a\" created=\"2012-01-01T00:00:00\">one</value>"
                      "<value name=\"v\" mime=\"b\">two</value>"
                      "<value>nameless</value><value name=\"\">empty name</value>"
                      "<value name=\"blank\">  \n </value><value name=\"spaced\"> x </value>"
                      "<value name=\"badtime\" modified=\"yesterday\">t</value>"
                      "</item>"));
    ASSERT_EQ(items.size(), 1u);
    const auto& values = items[0]->values;
    // Seven value elements leave four names: the two "v" fall into one, and the values with a
    // missing or empty name are dropped.
    EXPECT_EQ(values.size(), 4u);
    EXPECT_EQ(values.at("v").mime, "b");
    EXPECT_EQ(item::value::text(values.at("v")), "two");
    EXPECT_EQ(values.at("v").created, at("2012-01-01 00:00:00")) << "kept: not given again";
    EXPECT_EQ(item::value::text(values.at("blank")), "");
    EXPECT_EQ(item::value::text(values.at("spaced")), " x ");
    EXPECT_TRUE(values.at("badtime").modified.is_not_a_date_time());
    EXPECT_EQ(item::value::text(nullptr), "");
}

// A file damaged anywhere is a failed read that leaves the list as it was:
// the items before the fault are not taken for the whole file.
TEST(ItemTreeFile, DamagedFileIsAFailedRead) {
    std::string full;
    for (int i = 1; i <= 11; ++i)
        full += "<item id=\"" + std::to_string(i) + "\"><value name=\"a\">note " +
                std::to_string(i) + "</value></item>";
    full = doc(full);
    std::string bad_byte = full;
    // Two characters before "note 2" stands the closing quote of name="a"; a "<" there leaves the
    // attribute open, and XML allows no "<" in an attribute value.
    bad_byte[full.find("note 2") - 2] = '<';
    // The first case ends after "not" of item 3, with two whole items before it, and the third
    // lacks only the root's end tag, so no item may reach the caller's list before the whole
    // document has parsed.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut inside an item", full.substr(0, full.find("note 3") + 3)},
        {"one bad byte", bad_byte},
        {"no end tag", full.substr(0, full.size() - std::string("</collection>").size())},
        {"garbage", "\x01\x02 not xml at all"},
        {"no element", "<?xml version=\"1.0\"?>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        collection items{std::make_shared<item>("t", "held")};
        std::istringstream in(c.text);
        EXPECT_FALSE(hicl::read(items, in));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->id, "held");
    }
    EXPECT_EQ(from_text(full).size(), 11u);
    EXPECT_TRUE(from_text("").empty()) << "an empty copy is an empty list";
    EXPECT_TRUE(from_text(" \n").empty());
}

TEST(ItemTreeFile, ReadAppendsToExistingItems) {
    collection items{std::make_shared<item>("t", "old")};
    std::istringstream in(doc("<item id=\"new\"/>"));
    EXPECT_TRUE(hicl::read(items, in));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->id, "old");
    EXPECT_EQ(items[1]->id, "new");
}

TEST(ItemTree, CloneSharesNoItemAtAnyDepth) {
    const auto source = sample();
    const auto copy = hicl::clone_item(*source[1]);
    auto inner_source = source[1]->values.at("children").nested();
    auto inner_copy = copy->values.at("children").nested();
    ASSERT_TRUE(inner_copy);
    // Pointers are compared, not contents: the nested list, the item in it and the book below must
    // each be a new object, or a change to the copy would show in the source.
    EXPECT_NE(inner_source, inner_copy);
    EXPECT_NE((*inner_source)[0], (*inner_copy)[0]);
    EXPECT_NE(hicl::find_item_recursive(*inner_source, "deep"),
              hicl::find_item_recursive(*inner_copy, "deep"));
    ASSERT_TRUE(hicl::find_item_recursive(*inner_copy, "deep"));

    collection copies;
    hicl::copy_items(source, copies);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_NE(copies[0], source[0]);
    EXPECT_EQ(std::get<item::value::path>(copies[0]->values.at("file").content).local_path,
              "/tmp/x");
}

TEST(ItemTree, LatestTime) {
    item i;
    EXPECT_TRUE(item::latest_time(i.values, pt::ptime()).is_not_a_date_time());
    i.values["a"];
    i.values["b"];
    EXPECT_TRUE(item::latest_time(i.values, pt::ptime()).is_not_a_date_time());
    i.values["a"].created = at("2012-01-01 00:00:00");
    i.values["b"].created = at("2014-01-01 00:00:00");
    i.values["b"].modified = at("2013-01-01 00:00:00"); // modified wins over created
    // "b" counts with its modified time of 2013 although it was created in 2014, and 2013 beats
    // the 2012 of "a". The second argument, the item's own time, wins when it is later, as 2015
    // is.
    EXPECT_EQ(item::latest_time(i.values, pt::ptime()), at("2013-01-01 00:00:00"));
    EXPECT_EQ(item::latest_time(i.values, at("2015-01-01 00:00:00")), at("2015-01-01 00:00:00"));
}

// Gives each test an empty directory named after the run's random seed and the test, and removes
// it afterwards; `file` is a path in it that does not exist until a test writes it.
class ItemTreeFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("hcl_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Two runs may have the same seed, so what an aborted one left under this name is cleared
        // first; otherwise `entries` would count it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file = (dir / "notes.hcl").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string contents() const { return test_fixtures::read_file(file); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                      std::filesystem::directory_iterator()));
    }

    std::filesystem::path dir;
    std::string file;
};

TEST_F(ItemTreeFileOnDisk, WriteFileReplacesAndReadsBack) {
    ASSERT_TRUE(hicl::write_file(sample(), file));
    ASSERT_TRUE(hicl::write_file({std::make_shared<item>("t", "second")}, file));
    collection items;
    std::ifstream in(file);
    EXPECT_TRUE(hicl::read(items, in));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->id, "second");
    EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
}

TEST_F(ItemTreeFileOnDisk, InterruptedWriteLeavesOldFileIntact) {
    ASSERT_TRUE(hicl::write_file(sample(), file));
    const auto before = contents();

    // The writer fails part-way: the stream breaks after some output.
    EXPECT_FALSE(hicl::replace_file(file, [](std::ostream& out) {
        out << "<?xml version=\"1.0\"?><collection";
        // With badbit set, further output fails as on a full disk; `replace_file` must return
        // false and leave the target alone although some output was already made.
        out.setstate(std::ios::badbit);
        return hicl::write({}, out);
    }));
    EXPECT_EQ(contents(), before);

    // The writer throws part-way.
    EXPECT_FALSE(hicl::replace_file(file, [](std::ostream& out) -> bool {
        out << "<?xml";
        throw std::runtime_error("disk gone");
    }));
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(entries(), 1u);
}

// A killed write leaves its temporary file: its name is one the start-up
// sweep knows, and that no item file has.
TEST_F(ItemTreeFileOnDisk, TheTemporaryFileOfAWriteIsKnownByItsName) {
    std::vector<std::string> during;
    ASSERT_TRUE(hicl::replace_file(file, [&](std::ostream& out) {
        // Listing from inside the writer shows the directory while the write is under way. `file`
        // does not exist yet, so the single entry is the temporary file, which lies in the same
        // directory as its target.
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            during.push_back(entry.path().filename().string());
        out << "x";
        return true;
    }));
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(hicl::is_replace_temporary(during[0])) << during[0];
    // Near misses of ".hcl-abc123": an item file, a part after the dash one character too short or
    // too long, one with an underscore, and one with text before the dot.
    for (const char* name :
         {"notes.hcl", ".hcl-abc12", ".hcl-abc1234", ".hcl-abc_12", "x.hcl-abc123"})
        EXPECT_FALSE(hicl::is_replace_temporary(name)) << name;
}

TEST_F(ItemTreeFileOnDisk, DamagedFileIsKeptAsideBesideIt) {
    std::ofstream(file) << "<collection><item";
    // Each call makes a copy and leaves the original; a name already taken gets a number, so the
    // second copy does not overwrite the first.
    EXPECT_EQ(hicl::keep_aside(file), file + ".damaged");
    EXPECT_EQ(hicl::keep_aside(file), file + ".damaged-2");
    EXPECT_EQ(test_fixtures::read_file(file + ".damaged"), "<collection><item");
    EXPECT_EQ(contents(), "<collection><item");
}

TEST_F(ItemTreeFileOnDisk, UnwritableFolderIsReported) {
    // The folder "missing" does not exist, and the write returns false rather than making it.
    EXPECT_FALSE(hicl::write_file(sample(), (dir / "missing" / "x.hcl").string()));
}

} // namespace
