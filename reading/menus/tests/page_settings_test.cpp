// The page settings popup: the current settings marked in its page, and
// the changes its form sends, each passed on once, in the order layout,
// style, size, close.
#include "reading/menus/page_settings.h"
#include "reading/tests/reading_stage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using vqm::frame::page_settings;
using style = vqm::doc::book::page_style;
using fields = std::map<std::string, std::string>;

// Every handler the popup is given writes to `calls`, so one comparison checks the values and
// their order together. A setting that is not passed on leaves no entry at all.
struct page_settings_popup : reading_test::stage {
    // With `sizes` false, on_size stays empty, which stands for a caller that cannot take a page
    // size.
    std::shared_ptr<page_settings> make(bool single, style s, int size, bool sizes = true) {
        page_settings::params p;
        p.controller = controller.get();
        p.single_page = single;
        p.style = s;
        p.page_size = size;
        p.on_layout = [this](bool one) { calls.push_back(one ? "layout=1" : "layout=0"); };
        p.on_style = [this](style v) {
            calls.push_back("style=" + std::to_string(static_cast<int>(v)));
        };
        if (sizes)
            p.on_size = [this](std::int32_t v) { calls.push_back("size=" + std::to_string(v)); };
        auto popup =
            std::make_shared<page_settings>(recorder(), "page_settings", p, layout, document_box,
                                            [this] { calls.push_back("close"); });
        popups.push_back(popup);
        return popup;
    }
    // Submits the form as the page would: through the box's callback.
    void submit(const std::shared_ptr<page_settings>& popup, const fields& f) {
        const auto html = bat::bc::find_box(popup->element, "html");
        // In a helper a failed ASSERT returns from the helper only and the calling test goes on.
        // It also needs a void return type, which is why submit returns nothing.
        ASSERT_TRUE(html);
        // The URL is empty, so the choices can come from the fields alone. Links with a query are
        // tested separately.
        std::get<bat::node_state::navigate_slot>(html->tag.callbacks)("", f);
        drain();
    }
    static std::string page(const std::shared_ptr<page_settings>& popup) {
        // The box is used unchecked, so call this only for a popup whose skin has the "html" box.
        const auto html = bat::bc::find_box(popup->element, "html");
        return html->find_child(bat::bc::bcf_name("source"))->text();
    }
    void TearDown() override {
        // The popups hold a plain pointer to the stage's controller, so they have to go before the
        // stage is torn down.
        popups.clear();
        stage::TearDown();
    }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<page_settings>> popups;
};

TEST_F(page_settings_popup, ThePageMarksTheCurrentSettings) {
    // `checked` lists the keys that must hold "checked". The other keys looked at must be present
    // and hold an empty string.
    struct marks_case {
        const char* name;
        bool single;
        style s;
        int size;
        std::vector<std::string> checked;
    };
    const std::vector<marks_case> cases = {
        {"one page, magazine, 100",
         true,
         style::magazine,
         100,
         {"single_checked", "magazine_checked", "100checked"}},
        {"spreads, album, 80",
         false,
         style::album,
         80,
         {"double_checked", "album_checked", "80checked"}},
        {"landscape, 120",
         false,
         style::album_landscape,
         120,
         {"double_checked", "landscape_checked", "120checked"}},
        // The page offers no book landscape: no style is checked.
        {"book landscape", true, style::book_landscape, 90, {"single_checked", "90checked"}},
    };
    for (const marks_case& c : cases) {
        SCOPED_TRACE(c.name);
        page_settings::params p;
        p.single_page = c.single;
        p.style = c.s;
        p.page_size = c.size;
        // The map is made from the parameters alone, so these cases need no popup, controller or
        // layout.
        const auto m = page_settings::marker_map(p);
        for (const char* key : {"single_checked", "double_checked", "book_checked", "album_checked",
                                "magazine_checked", "landscape_checked"}) {
            // The list holds std::string, so find compares the text of the key and not its
            // pointer.
            const bool on = std::find(c.checked.begin(), c.checked.end(), key) != c.checked.end();
            // at() throws for a key that is not there, so an unmarked setting must still have an
            // entry. Without one its marker would have nothing to be replaced with.
            EXPECT_EQ(m.at(key), on ? "checked" : "") << key;
        }
        EXPECT_EQ(m.at(std::to_string(c.size) + "checked"), "checked");
        // Goes through 80, 90, 100, 110 and 120. With a current size of 100, the other four must
        // be empty; with 90, the same holds for 80, 100, 110 and 120.
        for (int size = 80; size <= 120; size += 10) {
            if (size != c.size) {
                EXPECT_EQ(m.at(std::to_string(size) + "checked"), "") << size;
            }
        }
    }

    // In the page: the choices of the settings carry the class, the others
    // none, and no marker of the map is left.
    const auto popup = make(true, style::magazine, 100);
    const std::string text = page(popup);
    EXPECT_NE(text.find("class=\"choice checked\" href=\"#event?layout=single_page\""),
              std::string::npos);
    // The marker of a choice that is not current is replaced by nothing, so the blank in front of
    // it stays and the class reads "choice " with a trailing space.
    EXPECT_NE(text.find("class=\"choice \" href=\"#event?layout=double_page\""), std::string::npos);
    EXPECT_NE(text.find("class=\"choice checked\" href=\"#event?style=magazine\""),
              std::string::npos);
    EXPECT_NE(text.find("class=\"size checked\" href=\"#event?size=100\""), std::string::npos);
    // Two searches are needed because the markers end differently: "album_checked" has an
    // underscore, while "100checked" has none and is caught by the zero its number ends in.
    EXPECT_EQ(text.find("_checked]"), std::string::npos);
    EXPECT_EQ(text.find("0checked]"), std::string::npos);
    // The labels are the string table's, filled when the page is shown.
    EXPECT_NE(text.find("[bc:name:page_style:magazine]"), std::string::npos);
}

TEST_F(page_settings_popup, EachChangeIsPostedOnceInTheOrderLayoutStyleSizeClose) {
    // The forms go one after another to the same popup, so a later form is compared with what the
    // earlier ones changed. `calls` is the complete record after the last of them.
    struct form_case {
        const char* name;
        bool single;
        style s;
        int size;
        std::vector<fields> forms;
        std::vector<std::string> calls;
    };
    // A value is passed on only if it differs from the current one. In the first case the second
    // "single_page" matches what the first one set and adds nothing. Text that is no number counts
    // as 100: it is a change at 80 but none at 100. Sizes from 50 to 150 are taken, ends included,
    // so 151 is dropped and 150 is not. An empty "done" still closes, since the field's presence
    // is what counts.
    const std::vector<form_case> cases = {
        {"one page twice, then spreads",
         false,
         style::book,
         100,
         {{{"layout", "single_page"}}, {{"layout", "single_page"}}, {{"layout", "double_page"}}},
         {"layout=1", "layout=0"}},
        {"album and done",
         false,
         style::book,
         100,
         {{{"style", "album"}, {"done", "1"}}},
         {"style=1", "close"}},
        {"everything at once",
         true,
         style::magazine,
         100,
         {{{"done", ""}, {"size", "90"}, {"style", "landscape"}, {"layout", "double_page"}}},
         {"layout=0", "style=4", "size=90", "close"}},
        {"the same values",
         true,
         style::magazine,
         100,
         {{{"layout", "single_page"}, {"style", "magazine"}, {"size", "100"}}},
         {}},
        {"unknown values",
         true,
         style::book,
         100,
         {{{"layout", "triple"}, {"style", "book_landscape"}, {"colour", "red"}}},
         {}},
        {"a size that is no number at 100", false, style::book, 100, {{{"size", "abc"}}}, {}},
        {"a size that is no number at 80",
         false,
         style::book,
         80,
         {{{"size", "abc"}}},
         {"size=100"}},
        // Stored as every book's default, such sizes would leave pages
        // blank or unusable.
        {"sizes out of range",
         false,
         style::book,
         100,
         {{{"size", "500"}}, {{"size", "0"}}, {{"size", "-20"}}, {{"size", "151"}}},
         {}},
        {"the range's ends",
         false,
         style::book,
         100,
         {{{"size", "50"}}, {{"size", "150"}}},
         {"size=50", "size=150"}},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record belongs to the fixture and would otherwise carry the calls of one case into
        // the next.
        calls.clear();
        // A new popup for each case starts from that case's settings and not from those the last
        // forms left behind.
        const auto popup = make(c.single, c.s, c.size);
        for (const fields& f : c.forms)
            submit(popup, f);
        // The fields lie in a map sorted by key, where "done" comes before "layout", "size" and
        // "style". The expected order therefore has to come from the popup and not from the form.
        EXPECT_EQ(calls, c.calls);
    }
}

// The choices are links without a state of their own: the page marks a
// choice once it is passed on.
TEST_F(page_settings_popup, ThePageMarksEachChoicePassedOn) {
    const auto popup = make(false, style::book, 100);
    // Changes two of the three settings, so the checks below cover a new mark, a removed mark and
    // a mark that must stay.
    submit(popup, {{"style", "album"}, {"size", "80"}});
    const std::string text = page(popup);
    EXPECT_NE(text.find("class=\"choice checked\" href=\"#event?style=album\""), std::string::npos);
    EXPECT_NE(text.find("class=\"choice \" href=\"#event?style=book\""), std::string::npos);
    EXPECT_NE(text.find("class=\"size checked\" href=\"#event?size=80\""), std::string::npos);
    EXPECT_NE(text.find("class=\"size \" href=\"#event?size=100\""), std::string::npos);
    // The form had no layout field, so the spreads the popup started with keep their mark.
    EXPECT_NE(text.find("class=\"choice checked\" href=\"#event?layout=double_page\""),
              std::string::npos);
}

TEST_F(page_settings_popup, ALinksQueryCarriesTheChoiceAndAPostedFieldWins) {
    const auto popup = make(false, style::book, 100);
    const auto html = bat::bc::find_box(popup->element, "html");
    // The callback is called directly here because submit passes an empty URL, and these cases
    // depend on the URL.
    const auto& navigate = std::get<bat::node_state::navigate_slot>(html->tag.callbacks);
    // The style is read from the link's query. The mouse position posted with it is no setting and
    // has no effect.
    navigate("#event?style=album", {{"mouse.screen_pos.x", "3"}});
    // What stands before the fragment does not matter, and one link can carry a size and the
    // closing together.
    navigate("file:///x/page.html#event?size=90&done=done", {});
    // The link says magazine and the field says book; the record shows style=0, the field's value.
    // Book counts as a change here only because the first link had moved the popup from book to
    // album.
    navigate("#event?style=magazine", {{"style", "book"}});
    drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"style=1", "size=90", "close", "style=0"}));
}

TEST_F(page_settings_popup, WithoutASizeHandlerASizeChangesNothing) {
    const auto popup = make(false, style::book, 100, false);
    submit(popup, {{"size", "90"}});
    EXPECT_TRUE(calls.empty());
    // The setting keeps its old value too, so the popup does not hold a size that nobody was told
    // about.
    EXPECT_EQ(popup->settings.page_size, 100);
}

TEST_F(page_settings_popup, ASkinWithoutThePageLeavesAnInertPopup) {
    // The box is renamed before the popup is made, because the popup is built from this layout.
    reading_test::rename_box(bat::bc::find_box(layout, "_popup_page_settings"), "html", "page");
    const auto popup = make(false, style::book, 100);
    EXPECT_FALSE(bat::bc::find_box(popup->element, "html"));
    // Draining before the check makes sure that nothing was left waiting in the queue by the
    // construction.
    drain();
    EXPECT_TRUE(calls.empty());
}

} // namespace
