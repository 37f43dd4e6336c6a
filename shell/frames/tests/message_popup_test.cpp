/*
 * Checks the message box: which page its flags choose, how its text is escaped, where its answers
 * come from, how its height is fixed and how it times out. A test fills message::params, builds
 * the box in the client area or at the anchor, and then plays the UI side through the slots of the
 * page's node. Answers pass through the queue, so they show up in `answers` only after a drain;
 * the helpers drain by themselves, while direct calls to on_navigate need one after them.
 */
#include "shell/frames/message_popup.h"
#include "shell/frames/tests/popup_stage.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "platform/shell/launcher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using frames_test::main_layout;
using frames_test::message_definition;
using jj::xml::layout_pointer;
using vqm::frame::message;

struct message_stage : frames_test::popup_stage {
    void SetUp() override {
        popup_stage::SetUp();
        // With pixel units in the definition a reported height is written as it is; the size test
        // later loads the same definition without them.
        use_layout(main_layout(frames_test::anchor_sheet(), message_definition(" units=\"px\"")));
    }

    // The callback captures the stage, so a box made from this record must not outlive it.
    message::params record(std::int32_t flags, const std::string& text = "Remove it?") {
        message::params r;
        r.on_result = [this](const std::string& answer) { answers.push_back(answer); };
        r.text = text;
        r.flags = flags;
        return r;
    }
    std::shared_ptr<message> in_client_area(const message::params& r) {
        return std::make_shared<message>(&window, central, window.redraw(), window.layout,
                                         window.root_node(), r);
    }
    std::shared_ptr<message> anchored(const message::params& r) {
        return std::make_shared<message>(&window, central, window.redraw(), window.layout,
                                         box("anchor"), r, pui::world_point{100, 200});
    }
    // Null when the box has no page. follow() and report_height() use the result unchecked, so
    // they need a box with a page.
    layout_pointer page_of(const std::shared_ptr<message>& m) {
        return m->page ? m->page->node : nullptr;
    }
    // What the UI side reports for the page, through its slots.
    void follow(const std::shared_ptr<message>& m, const std::string& url) {
        std::get<bat::node_state::navigate_slot>(page_of(m)->tag.callbacks)(url, {});
        drain();
    }
    void report_height(const std::shared_ptr<message>& m, int height) {
        pui::extent_info e;
        e.content_height = height;
        std::get<bat::node_state::extent_slot>(page_of(m)->tag.callbacks)(e);
        drain();
    }
    // Looks the box up by id from the root, so it cannot tell two messages apart; the size test
    // drops each box before it makes the next.
    std::string extent_y() {
        // The copy placed under the root's content.
        const auto message_box = bat::bc::find_box(window.root_node(), "message");
        return bat::bc::find_corner_coord("top-right", "y",
                                          bat::bc::find_box(message_box, "extent"))
            ->text();
    }

    std::vector<std::string> answers;
};

TEST_F(message_stage, TheFlagsChooseThePageAndTheTextShowsAsText) {
    // The lowest bit is needed for anything but "static": 2 alone stays "static", 1 + 2 = 3 makes
    // "confirmation", and the further bit in 7 changes nothing.
    const std::vector<std::pair<std::int32_t, std::string>> kinds = {
        {0, "static"}, {1, "message"}, {2, "static"}, {3, "confirmation"}, {7, "confirmation"}};
    for (const auto& [flags, kind] : kinds) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(message::kind_name(flags), kind);
        // The text holds a link with a command the box understands. Were it not escaped, the text
        // itself could give the answer "ok".
        auto m = in_client_area(record(flags, "<a href=\"#event?act_=ok\">Tom</a> & Jerry"));
        const auto box = bat::bc::find_box(m->element, "message_box");
        EXPECT_EQ(box->tag.selector, kind);
        ASSERT_TRUE(page_of(m));
        EXPECT_EQ(bat::bc::get_attribute(page_of(m), "id")->value, "html_" + kind);
        EXPECT_EQ(page_of(m)->tag.state, bat::node_state::ready);
        const std::string source = page_of(m)->find_child(bat::bc::bcf_name("source"))->text();
        const std::string shown =
            "<p>&lt;a href=&quot;#event?act_=ok&quot;&gt;Tom&lt;/a&gt; &amp; Jerry</p>";
        // Only the start is compared, as the page's source may go on after the text.
        EXPECT_EQ(source.substr(0, shown.size()), shown);
        EXPECT_FALSE(bat::bc::is_visible(m->element)); // until its size is known
    }
}

TEST_F(message_stage, AnswersComeFromLinksAndPressesOutside) {
    auto m = in_client_area(record(3));
    follow(m, "#event?act_=ok");
    EXPECT_EQ(answers, std::vector<std::string>{"ok"});
    EXPECT_NE(log().find("INFO  : quarlo:vqm::frame::message::on_navigate: cmd=ok"),
              std::string::npos);

    // The answer comes in a later turn of the box's queue.
    m->on_navigate("#event?act_=cancel", {});
    EXPECT_EQ(answers.size(), 1u);
    drain();
    EXPECT_EQ(answers.back(), "cancel");

    // A link without a command goes to the desktop and answers "".
    platform::shell::headless_shell::clear_launches();
    // The launches are recorded outside the stage, so they are emptied before being counted.
    m->on_navigate("https://example.com/help", {});
    drain();
    EXPECT_EQ(answers.back(), "");
    const auto launched = platform::shell::headless_shell::launches();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), "https://example.com/help");

    // A press outside answers "" and opens nothing.
    answers.clear();
    pui::mouse_event press;
    press.id = "/sheet/anchor";
    press.action = bat::bc::mouse::act_down;
    m->on_outside_mouse(press);
    drain();
    EXPECT_EQ(answers, std::vector<std::string>{""});
    EXPECT_EQ(platform::shell::headless_shell::launches().size(), 1u);

    // Without a result callback links are ignored.
    auto mute = in_client_area(message::params{nullptr, "x", 1});
    // The same address was launched above when a callback was set; here the count stays at 1, so
    // the missing callback stops the launch as well as the answer.
    mute->on_navigate("https://example.com/help", {});
    drain();
    EXPECT_EQ(platform::shell::headless_shell::launches().size(), 1u);
}

TEST_F(message_stage, TheFirstSizeReportFixesTheHeight) {
    // In the client area: shown at once with the text's height in pixels.
    auto m = in_client_area(record(1));
    drain();
    report_height(m, 57);
    EXPECT_EQ(extent_y(), "57");
    EXPECT_TRUE(bat::bc::is_visible(m->element));
    // A later report must not resize the box, so the height stays 57 and does not become 80.
    report_height(m, 80);
    EXPECT_EQ(extent_y(), "57");
    m.reset();

    // Anchored: placed again next to the anchor with its new height.
    auto a = anchored(record(1));
    drain();
    // An anchored box is visible once placed, before any size report, unlike the one in the client
    // area.
    EXPECT_TRUE(bat::bc::is_visible(a->element));
    report_height(a, 57);
    EXPECT_TRUE(bat::bc::is_visible(a->element));
    EXPECT_EQ(bat::bc::find_corner_coord("bottom-left", "y", bat::bc::find_box(a->element, "body"))
                  ->text(),
              "160");
    a.reset();

    // In layout units: 57 pixels at 1040 pixels a unit.
    use_layout(main_layout(frames_test::anchor_sheet(), message_definition("")));
    window.scale = [](float v) { return v * 1040.f; };
    auto u = in_client_area(record(1));
    report_height(u, 57);
    // 57 / 1040 = 0.05480769, written with six significant digits.
    EXPECT_EQ(extent_y(), "0.0548077");
}

TEST_F(message_stage, AnUnansweredMessageFadesOutAndAnswersAfter36Seconds) {
    auto m = in_client_area(record(1));
    drain();
    m->show_text();
    // The node is fetched once and read after the fade, so the test relies on the box changing
    // this node's text in place.
    const auto alpha =
        bat::bc::find_box(m->element, "body")->find_child(bat::bc::bcf_name("alpha"));
    ASSERT_TRUE(alpha);
    // 399 steps of 90 ms make 35,910 ms, just short of the limit. The queue runs after each step,
    // so that timed work which schedules its next turn gets it; one big jump would run the queue
    // at a single instant.
    for (int ms = 0; ms < 35'900; ms += 90)
        advance(90);
    EXPECT_TRUE(answers.empty());
    EXPECT_LT(vqm::frame::string_to_float(alpha->text()), 0.56f);
    // Five more steps add 450 ms, which brings the clock to 36,360 ms and past the limit.
    for (int ms = 0; ms < 400; ms += 90)
        advance(90);
    EXPECT_EQ(answers, std::vector<std::string>{""});
}

TEST_F(message_stage, ACreatorMayRemoveTheMessageInItsResultCallback) {
    // The creator removes the box and then reads what its callback holds:
    // under the address checker this shows the callback outlived the box.
    std::map<std::string, std::shared_ptr<message>> open;
    std::vector<std::string> heard;
    auto open_message = [&] {
        const std::string name = "closing";
        message::params r;
        // `name` is captured by value, as the local in open_message is gone by the time an answer
        // comes.
        r.on_result = [&open, &heard, name](const std::string& answer) {
            open.erase(name);
            heard.push_back(name + ":" + answer);
        };
        r.flags = 3;
        open[name] = in_client_area(r);
        drain();
    };
    // Nothing but the map holds the box while it answers.
    open_message();
    // This holds the page's node and not the message, so the map's reference remains the only one.
    const layout_pointer page = page_of(open["closing"]);
    std::get<bat::node_state::navigate_slot>(page->tag.callbacks)("#event?act_=ok", {});
    drain();
    open_message();
    open["closing"]->show_text();
    // 412 steps reach 37,080 ms, so the clock runs on for about a second after the box has
    // answered and been removed. A timer left behind would have its chance to answer twice.
    for (int ms = 0; ms < 37'000; ms += 90)
        advance(90);
    EXPECT_EQ(heard, (std::vector<std::string>{"closing:ok", "closing:"}));
    EXPECT_TRUE(open.empty());
}

} // namespace
