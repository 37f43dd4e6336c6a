/*
 * Checks how frames own their children and their queues. The probe frame writes its updates and
 * its end into a journal, so a test can compare the exact order of events over a whole tree of
 * frames. Each frame's queue is made under the queue of its parent, which is why the order of
 * destruction matters: a child has to end while the parent's queue still exists. The tests cover
 * queue names, look-ups by name and type, changes to the children during an update, and work left
 * over when a frame ends.
 */
#include "shell/frames/active_frame.h"
#include "shell/frames/bcf_skin.h"
#include "shell/frames/fader.h"
#include "shell/frames/fragment.h"
#include "shell/frames/frame_base.h"
#include "shell/frames/tests/frames_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vqm::frame::base;
// A frame that writes down its updates and its end, and whether its
// parent's queue still existed when it ended.
struct probe : base {
    // Keeps a reference to the journal, which therefore has to be declared before the frames that
    // write to it. The parent's queue is held through its safe reference, which can still be asked
    // for validity after the queue has gone.
    probe(const std::string& name, tb::aqueue& parent, std::vector<std::string>& journal)
        : base(name, parent), seen(journal), parent_queue(parent.get_reference()) {}
    // This body runs before the base class is taken down, so a frame's own line comes before those
    // of the children it alone holds.
    ~probe() override {
        seen.push_back("~" + name);
        parent_queue_alive = parent_queue->is_valid();
        if (on_end)
            on_end(parent_queue_alive);
    }
    // The name is noted first, then the hook runs, and only then does the base version pass the
    // update to the children. The hook of a child thus runs in the middle of its parent's pass,
    // which lets a test change the parent's children at that point.
    void update(const bat::update_info& info) override {
        seen.push_back(name);
        if (during_update)
            during_update();
        base::update(info);
    }

    std::vector<std::string>& seen;
    std::shared_ptr<tb::aqueue::safe_reference> parent_queue;
    bool parent_queue_alive = false;
    std::function<void()> during_update;
    std::function<void(bool)> on_end;
};

// A controller that composes nothing.
struct idle_controller : vqm::bc::fragment {
    using fragment::fragment;
    void update(const bat::update_info&, bool) override {}
    void bind_layout(bool) override {}
    vqm::bc::root_layer_record root_layer() override { return {}; }
};

// A frame "parent" holding "plain", a probe, and "pane", an active frame of
// a box; the pane goes before its parent.
struct two_children {
    // Members are destroyed in reverse order, so pane has to stay below parent. Its queue lies
    // under the parent's queue and must not outlive it, even after the parent has dropped the pane
    // from its children.
    std::shared_ptr<probe> parent;
    std::shared_ptr<vqm::frame::active> pane;
};

struct frame_base : frames_test::stage {
    // The box layout is kept in the fixture's own member, and each child's queue is made under the
    // parent's queue.
    two_children parent_of_two(std::vector<std::string>& journal) {
        two_children out;
        out.parent = std::make_shared<probe>("parent", central, journal);
        layout = frames_test::bcf("<box id=\"pane\"/>");
        out.pane = std::make_shared<vqm::frame::active>(
            vqm::frame::active_for_box, nullptr, out.parent->queue, recorder(), "pane", layout);
        out.parent->children["plain"] =
            std::make_shared<probe>("plain", out.parent->queue, journal);
        out.parent->children["pane"] = out.pane;
        return out;
    }
};

TEST_F(frame_base, QueueNamesJoinTheParentsFullName) {
    std::vector<std::string> journal;
    auto library = std::make_shared<probe>("$$library_frame$$", central, journal);
    auto menu = std::make_shared<probe>("menu", library->queue, journal);
    vqm::frame::bcf_skin startup("startup_screen", central);
    startup.controller = std::make_shared<idle_controller>(startup.queue, nullptr, "");
    layout = frames_test::bcf("<box id=\"_note\"/><box id=\"desk\"/>");
    vqm::frame::active note(nullptr, "note", central, recorder(), "note", layout, box("desk"));
    // The last row reads note.fader, so a fade has to be started first.
    note.fade(100, 10, 0.f, nullptr, 1.f);

    const std::vector<std::pair<std::string, std::string>> rows = {
        {library->queue.name, "central/$$library_frame$$"},
        {menu->queue.name, "central/$$library_frame$$/menu"},
        {startup.queue.name, "central/startup_screen"},
        {startup.controller->queue.name, "central/startup_screen/fragment"},
        {note.fader->queue.name, "central/note/fader"},
    };
    for (const auto& [actual, expected] : rows)
        EXPECT_EQ(actual, expected);
}

TEST_F(frame_base, ChildrenByName) {
    std::vector<std::string> journal;
    auto [parent, pane] = parent_of_two(journal);

    // The kind follows from the pointer type that was assigned: a probe is held as plain, an
    // active frame as active.
    EXPECT_EQ(parent->children["plain"].kind(), base::child::plain);
    EXPECT_EQ(parent->children["pane"].kind(), base::child::active);
    EXPECT_EQ(parent->find_child("pane"), pane.get());
    EXPECT_TRUE(parent->find_child("plain"));
    EXPECT_FALSE(parent->find_child("Plain"));

    // Removing an unknown name changes nothing and ends no frame.
    parent->remove_child("nobody");
    EXPECT_EQ(parent->children.size(), 2u);
    EXPECT_TRUE(journal.empty());

    // A child replaced by name goes when nobody else holds it; one held
    // elsewhere only loses this owner.
    parent->children["plain"] = std::make_shared<probe>("plain", parent->queue, journal);
    EXPECT_EQ(journal, std::vector<std::string>{"~plain"});
    parent->children["pane"] = std::make_shared<probe>("pane", parent->queue, journal);
    // The one owner left is the local pane; the parent's share went with the replacement.
    EXPECT_EQ(pane.use_count(), 1);

    parent->remove_child("plain");
    // The first entry comes from the replacement above, the second from this removal.
    EXPECT_EQ(journal, (std::vector<std::string>{"~plain", "~plain"}));
    EXPECT_FALSE(parent->find_child("plain"));
}

TEST_F(frame_base, ATypedLookUpLogsAWrongNameOrTypeAndAnOptionalOneOnlyAWrongType) {
    std::vector<std::string> journal;
    const two_children family = parent_of_two(journal);
    const auto& parent = family.parent;
    const auto& pane = family.pane;
    const base* plain = parent->find_child("plain");
    using vqm::frame::active;

    struct row {
        const char* label;
        // Kept as a function so that the look-up runs inside the loop, where the log text it adds
        // can be told from that of the other rows.
        std::function<const base*()> look_up;
        const base* found;
        std::string error; // the ERROR line's text; "" for none
    };
    const std::string where = "ERROR  : quarlo:vqm::frame::base::find_child: parent: ";
    const std::vector<row> rows = {
        {"right one", [&] { return parent->find_child<probe>("plain"); }, plain, ""},
        {"right one through a base", [&] { return parent->find_child<base>("pane"); }, pane.get(),
         ""},
        {"wrong name", [&] { return parent->find_child<probe>("Plain"); }, nullptr,
         where + "no child \"Plain\" (a (anonymous namespace)::probe expected)"},
        {"wrong type", [&] { return parent->find_child<active>("plain"); }, nullptr,
         where + "child \"plain\" is a (anonymous namespace)::probe, not a vqm::frame::active"},
        {"optional, right one", [&] { return parent->find_optional_child<const active>("pane"); },
         pane.get(), ""},
        {"optional, absent", [&] { return parent->find_optional_child<probe>("Plain"); }, nullptr,
         ""},
        {"optional, wrong type", [&] { return parent->find_optional_child<active>("plain"); },
         nullptr,
         where + "child \"plain\" is a (anonymous namespace)::probe, not a vqm::frame::active"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::size_t before = log().size();
        EXPECT_EQ(r.look_up(), r.found);
        // Only what this row's look-up wrote. The line break added to the expected text below
        // makes sure that the message ends there.
        const std::string written = log().substr(before);
        if (r.error.empty())
            EXPECT_EQ(written.find("ERROR"), std::string::npos) << written;
        else
            EXPECT_NE(written.find(r.error + "\n"), std::string::npos) << written;
    }
}

TEST_F(frame_base, AnUpdateReachesTheChildrenThereWhenItStarted) {
    std::vector<std::string> journal;
    auto parent = std::make_shared<probe>("parent", central, journal);
    for (const char* name : {"a", "b", "c"})
        parent->children[name] = std::make_shared<probe>(name, parent->queue, journal);
    // "a" removes "c" and adds "d" while the update runs: "c" still gets
    // this pass, "d" only the next one, in which "a" replaces it by a new
    // "d" that waits in turn.
    static_cast<probe*>(parent->find_child("a"))->during_update = [&] {
        // In the second pass "c" is already gone, and this call does nothing.
        parent->remove_child("c");
        parent->children["d"] = std::make_shared<probe>("d", parent->queue, journal);
    };

    parent->update(bat::update_info{});
    // The parent's children were the only owner of "c", yet "~c" comes after its update: the pass
    // holds the children it started with until it is done with them. Going through the live
    // children instead would skip "c" or touch a frame already destroyed.
    EXPECT_EQ(journal, (std::vector<std::string>{"parent", "a", "b", "c", "~c"}));
    journal.clear();
    parent->update(bat::update_info{});
    // The "d" updated here is the one made in the first pass. It was replaced while "a" ran, so it
    // ends when the pass lets go of it, and the new "d" leaves no line yet.
    EXPECT_EQ(journal, (std::vector<std::string>{"parent", "a", "b", "d", "~d"}));
}

TEST_F(frame_base, AFrameEndsItsChildrenBeforeItsQueueAndItsDelayedCallsNeverRun) {
    std::vector<std::string> journal;
    auto parent = std::make_shared<probe>("parent", central, journal);
    auto child = std::make_shared<probe>("child", parent->queue, journal);
    auto grandchild = std::make_shared<probe>("grandchild", child->queue, journal);
    child->children["grandchild"] = grandchild;
    parent->children["child"] = child;
    bool child_saw_parent_queue = false;
    child->on_end = [&](bool alive) { child_saw_parent_queue = alive; };
    // With the local owners dropped, the tree is held by the parent alone, and its reset has to
    // end all three frames.
    grandchild.reset();
    child.reset();

    int ran = 0;
    // The entry from delayed.add() ties the call to the parent's life, so the 200 ms that pass
    // after the reset must not run it. The later post through the reference finds no queue and is
    // dropped too.
    parent->queue.post_delayed({100, [&] { ++ran; }, parent->delayed.add()});
    drain();
    const auto reference = parent->queue_reference();
    parent.reset();
    advance(200);
    reference->post([&] { ++ran; });
    drain();

    EXPECT_EQ(journal, (std::vector<std::string>{"~parent", "~child", "~grandchild"}));
    EXPECT_TRUE(child_saw_parent_queue);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(frames_test::child_queues(central), 0);
}

} // namespace
