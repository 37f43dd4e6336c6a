// Books read on the headless desktop with real pages: the default skin's
// reading frame in the main window's document area, each screen compared
// with an expected picture.
#include "reading/tests/reading_stage.h"

#include "layout/tests/expect_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct reading_screen : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        live = true;
        load_skin_resources();
        show();
        settle();
    }
    static std::filesystem::path fixtures() {
        return reading_test::source_dir() / "reading" / "tests" / "fixtures";
    }
    void expect_screen(const std::string& name) {
        screen_test::expect_screen(platform::win::headless::screen(), fixtures(), name,
                                   screen_test::match::text);
    }
};

TEST_F(reading_screen, MobyDicksFirstDoubleSpread) {
    auto f = open(reading_test::test_book("moby-dick.epub"));
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    settle();
    expect_screen("moby_dick_spread.png");
}

// A book whose pages progress right to left: its first page ("One") on the
// right with its page number 1, the page after it ("Two", its number
// estimated while its chapter is cut only so far) on the left; the left
// arrows lead on, and the first page has no right arrow.
TEST_F(reading_screen, ARightToLeftBooksFirstDoubleSpread) {
    auto f = open(reading_test::right_to_left_book(), "rtl");
    ASSERT_TRUE(run_until([&] { return gadget_made(f, "left_page"); }));
    settle();
    expect_screen("rtl_spread.png");
}

TEST_F(reading_screen, TheErrorLineOfAFileThatIsNoEpub) {
    const fs::path text = dir / "notes.txt";
    {
        std::ofstream out(text);
        out << "Plain text is no book.";
    }
    // Named as the library names its items, so that the screen does not
    // depend on the test's folder.
    auto f = open(text.string(), "notes.txt");
    ASSERT_TRUE(run_until([&] { return shows(f, "text_error"); }));
    settle();
    expect_screen("not_an_epub.png");
}

} // namespace
