/*
 * Builds dialogs from small form definitions and checks how values get into the form and how a
 * submission gets back to the creator. A submission enters through the navigate slot of the "html"
 * box, is relayed to `on_navigate`, and from there is posted to the result callback. Nothing
 * arrives before the queue is drained, and that delay is what lets a creator destroy the dialog
 * from inside its own callback.
 */
#include "shell/frames/dialog_frame.h"
#include "shell/frames/tests/frames_fixture.h"

#include "layout/bcf/bcf_names.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using fields = vqm::frame::dialog::fields;
using vqm::frame::dialog;

// A desk and the dialogs "name" (a form with a known and an unknown
// marker), "no_source" (an "html" box without `source`) and "no_html".
const char* const skin =
    "<content><base_layer id=\"main\"><content><box id=\"desk\"/></content></base_layer>"
    "</content><definitions>"
    "<box id=\"_name\"><content><box id=\"html\" type=\"web\"><source>"
    "&lt;form method=\"post\"&gt;&lt;input name=\"name\" value=\"[bc:name]\"/&gt;"
    "[bc:label:ok]&lt;/form&gt;</source></box></content></box>"
    "<box id=\"_no_source\"><content><box id=\"html\" type=\"web\"/></content></box>"
    "<box id=\"_no_html\"/>"
    "</definitions>";

struct dialog_stage : frames_test::stage {
    void SetUp() override {
        stage::SetUp();
        layout = frames_test::bcf(skin);
    }
    std::shared_ptr<dialog> make(const std::string& definition, const fields& values,
                                 dialog::result_callback result) {
        return std::make_shared<dialog>(recorder(), central, nullptr, "dlg", definition, values,
                                        std::move(result), layout, box("desk"));
    }
    // Null for a dialog whose definition has no "html" box; `submit` dereferences the result, so
    // it is only for dialogs with a form.
    jj::xml::layout_pointer html(const std::shared_ptr<dialog>& d) {
        return bat::bc::find_box(d->get_box(), "html");
    }
    // The page submits its form, as the UI side reports it.
    void submit(const std::shared_ptr<dialog>& d, const fields& posted) {
        std::get<bat::node_state::navigate_slot>(html(d)->tag.callbacks)("about:blank", posted);
    }
};

// The value lands inside a quoted attribute, so its double quotes must be escaped along with `&`
// and the angle brackets, or they would end the attribute early. `[bc:label:ok]` matches no field
// and stays as written.
TEST_F(dialog_stage, TheFormShowsTheValuesAsTextAndKeepsUnknownMarkers) {
    auto d = make("name", {{"name", "Tom \"&\" <Jerry>"}}, nullptr);
    EXPECT_EQ(html(d)->find_child(bat::bc::bcf_name("source"))->text(),
              "<form method=\"post\"><input name=\"name\" "
              "value=\"Tom &quot;&amp;&quot; &lt;Jerry&gt;\"/>[bc:label:ok]</form>");
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), d->get_box());
    EXPECT_NE(log().find("INFO  : quarlo:vqm::frame::dialog::dialog: dlg"), std::string::npos);
}

TEST_F(dialog_stage, EverySubmissionReachesTheCreatorLater) {
    std::vector<fields> results;
    auto d = make("name", {}, [&results](const fields& f) { results.push_back(f); });
    submit(d, {{"name", "one"}});
    submit(d, {{"name", "two"}, {"cancel", ""}});
    drain(); // the relay's turn: on_navigate posts the result
    // Calling `on_navigate` directly skips the relay and leaves a single posted step, so the count
    // must stay at 2 until the next drain.
    d->on_navigate("about:blank", {{"name", "three"}});
    EXPECT_EQ(results.size(), 2u); // never inside on_navigate
    drain();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], (fields{{"name", "one"}}));
    // A submission with "cancel" is passed on like the others, empty value included; telling a
    // cancel from an answer is left to the creator.
    EXPECT_EQ(results[1], (fields{{"cancel", ""}, {"name", "two"}}));
    EXPECT_EQ(results[2], (fields{{"name", "three"}}));
}

TEST_F(dialog_stage, ADialogWithoutItsFormNeverReports) {
    for (const char* definition : {"no_source", "no_html"}) {
        SCOPED_TRACE(definition);
        updates.clear();
        int results = 0;
        auto d = make(definition, {{"name", "x"}}, [&results](const fields&) { ++results; });
        // Even the redraw that a complete dialog asks for is missing when there is no source to
        // fill in.
        EXPECT_TRUE(updates.empty());
        // Only "no_source" gets in here: its "html" box exists, but its navigate slot must stay
        // empty. For "no_html" there is no box to look at.
        if (auto page = html(d)) {
            EXPECT_FALSE(std::get<bat::node_state::navigate_slot>(page->tag.callbacks));
        }
        drain();
        EXPECT_EQ(results, 0);
    }
}

TEST_F(dialog_stage, ACreatorMayRemoveTheDialogInItsResultCallback) {
    // The creator removes the dialog and then reads what its callback
    // holds: under the address checker this shows the callback outlived the
    // dialog.
    std::map<std::string, std::shared_ptr<dialog>> open;
    std::vector<std::string> heard;
    const std::string name = "dlg";
    // `name` is captured by value, so it lives in the callback itself, and reading it after the
    // erase is the actual check. The posted fields `f` are read after the erase too, so they must
    // not live in the dialog either.
    open[name] = make("name", {}, [&open, &heard, name](const fields& f) {
        open.erase(name);
        heard.push_back(name + ":" + f.at("name"));
    });
    // The submission only queues work, so the map entry is still there when `submit` returns; the
    // erase happens during the drain.
    submit(open[name], {{"name", "one"}});
    drain();
    EXPECT_EQ(heard, std::vector<std::string>{"dlg:one"});
    EXPECT_TRUE(open.empty());
}

} // namespace
