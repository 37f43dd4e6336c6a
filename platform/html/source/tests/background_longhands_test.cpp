#include "platform/html/source/background_longhands.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform::html;

TEST(background_longhands, a_shorthand_of_several_layers_is_written_as_longhands) {
    const std::string two =
        "background-color: #fff; background-image: url(a.png), url(b.png); "
        "background-position: right 10px top, 0; background-size: cover, 5px auto; "
        "background-repeat: no-repeat, repeat-x; background-attachment: scroll, scroll; "
        "background-origin: padding-box, content-box; background-clip: border-box, "
        "content-box";
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"two layers",
         "p { background: url(a.png) right 10px top / cover no-repeat, "
         "url(b.png) 0/5px auto repeat-x content-box #fff; color: red }",
         "p { " + two + "; color: red }"},
        {"important and no colour",
         "p{BACKGROUND:none,url(b.png) padding-box border-box!important}",
         "p{background-color: transparent !important; background-image: none, url(b.png) "
         "!important; background-position: 0% 0%, 0% 0% !important; background-size: auto, auto "
         "!important; background-repeat: repeat, repeat !important; background-attachment: "
         "scroll, scroll !important; background-origin: padding-box, padding-box !important; "
         "background-clip: border-box, border-box !important}"},
        {"a list of declarations", "color: red; background: url(a.png), url(b.png)",
         "color: red; background-color: transparent; background-image: url(a.png), url(b.png); "
         "background-position: 0% 0%, 0% 0%; background-size: auto, auto; background-repeat: "
         "repeat, repeat; background-attachment: scroll, scroll; background-origin: "
         "padding-box, padding-box; background-clip: border-box, border-box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(with_background_longhands(c.in), c.out);
    }
    // What is no shorthand of several layers stays as written.
    for (const char* same : {
             "p { background: url(a.png) no-repeat #fff }",
             "p { background: rgb(1, 2, 3) url('a,b.png') }",
             "p { background-image: url(a.png), url(b.png) }",
             "p { /* background: a, b */ color: red }",
             "p { content: 'background: a, b' }",
             "div.background, p { color: red }",
             "p { my-background: a, b }",
         }) {
        SCOPED_TRACE(same);
        EXPECT_EQ(with_background_longhands(same), same);
    }
}

// A sheet of nothing but short shorthands does not grow past its bound: the
// longhands are ten times as long as each. The text is read once.
TEST(background_longhands, the_longhands_grow_a_sheet_within_a_bound) {
    std::string sheet;
    for (int i = 0; i < 20000; ++i)
        sheet += "p{background:a,b}";
    const std::string out = with_background_longhands(sheet);
    EXPECT_LE(out.size(), 2 * sheet.size() + 64 * 1024);
    EXPECT_GT(out.size(), sheet.size());
    EXPECT_EQ(out.substr(out.size() - 17), "p{background:a,b}"); // the last stays
    // A value whose parenthesis never closes runs to the end of the text;
    // the scan goes on after it, not within it for the next declaration.
    std::string open;
    for (int i = 0; i < 100000; ++i)
        open += "background:(;";
    EXPECT_EQ(with_background_longhands(open), open);
}
