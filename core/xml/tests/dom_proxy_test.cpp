/*
 * Exercises a proxy whose tree belongs to one queue thread while its callers run on another. The
 * fixture starts both queues and ties the proxy to the document queue and a small parsed tree. The
 * tests post their calls to the applet queue and block until the job is done, which is what lets
 * the lambdas capture test locals by reference. Changes are then checked on copies that were
 * handed back, or by a further trip to the document queue.
 */
#include "core/xml/dom_proxy.h"

#include "core/xml/tests/image_proxy_stand_in.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using jj::xml::layout_node;
using jj::xml::layout_pointer;
using proxy_t = bat::applet::layout_dom_proxy;

layout_pointer parse(const std::string& text) {
    std::istringstream in(text);
    return jj::xml::parse_layout(in);
}

// A document queue and an applet queue; `on_applet` runs code on the applet's
// thread and waits until it is done.
class DomProxy : public ::testing::Test {
protected:
    void SetUp() override {
        document = tb::make_queue_thread("document", nullptr);
        applet = tb::make_queue_thread("applet", nullptr);
        proxy.queue = document.get();
        proxy.root = parse("<r id=\"root-id\"><a><p/></a><b/><c><p/></c></r>");
    }
    void TearDown() override {
        // Jobs on the applet queue call into the document queue, so the applet side is let go
        // first.
        applet.reset();
        document.reset();
    }

    void on_applet(const std::function<void(tb::queue_thread&)>& work) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        applet->post([&] {
            work(*applet);
            // The lock is held through notify_all: the waiter cannot leave wait_for, and so
            // destroy the condition variable, until this job releases it.
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a job that finishes before the wait begins, and the time limit
        // turns a stuck queue into a failure instead of a hang.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    }

    // Runs `f` on the document's own thread and waits.
    void on_document(const std::function<void()>& f) {
        // The call hops through the applet queue because call_sync takes the calling queue as well
        // as the target. Do not use this from inside an applet job: that job would wait for a
        // second one queued behind it.
        on_applet(
            [&](tb::queue_thread& t) { ASSERT_TRUE(bat::applet::call_sync(t, *document, f)); });
    }

    std::vector<std::string> root_names() {
        std::vector<std::string> out;
        on_document([&] {
            // These are the names stored beside the nodes in the child list, which can differ from
            // a node's own name.
            for (const auto& c : proxy.root->children)
                out.push_back(c.first);
        });
        return out;
    }

    tb::queue_thread_ptr document;
    tb::queue_thread_ptr applet;
    proxy_t proxy;
};

TEST_F(DomProxy, SelectGivesCopiesIndependentOfLaterChanges) {
    std::vector<proxy_t::node_info> found;
    std::vector<proxy_t::node_info> none;
    on_applet([&](tb::queue_thread& t) {
        found = proxy.select(t, "p");
        none = proxy.select(t, "nowhere");
    });
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].node->parent, proxy.root->find_child("a").get());
    EXPECT_NE(&found[0].copy, found[0].node.get());
    EXPECT_EQ(found[0].copy.parent, nullptr);

    on_document([&] {
        // The live node is changed on the thread that owns it; the copy taken earlier must show
        // neither the new path nor the new child.
        found[0].node->tag.path = "/changed";
        found[0].node->add_element(jj::xml::event::start_element{"late", {}});
    });
    EXPECT_EQ(found[0].copy.tag.path, "");
    EXPECT_TRUE(found[0].copy.children.empty());
}

TEST_F(DomProxy, ReplaceTwiceChangesOnlyOnce) {
    auto b = proxy.root->find_child("b");
    auto replacement = parse("<x><y/></x>");
    bool first = false, second = false;
    on_applet([&](tb::queue_thread& t) {
        first = proxy.replace(t, b, *replacement);
        // By now `b` is out of the tree, so this changes nothing, yet it still returns true: the
        // result does not tell whether a node was replaced.
        second = proxy.replace(t, b, *parse("<z/>"));
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    // The slot keeps the name "b" although the node now in it is called "x".
    EXPECT_EQ(root_names(), (std::vector<std::string>{"a", "b", "c"}));
    layout_pointer placed;
    on_document([&] { placed = proxy.root->children[1].second; });
    EXPECT_EQ(placed->name(), "x");
    EXPECT_NE(placed, replacement) << "the document holds its own copy";
    EXPECT_EQ(b->parent, nullptr);
}

TEST_F(DomProxy, ReplaceWithChildrenHandsOverTheNodes) {
    auto b = proxy.root->find_child("b");
    layout_node::child_list list = {{"m", parse("<m/>")}, {"n", parse("<n/>")}};
    on_applet([&](tb::queue_thread& t) { EXPECT_TRUE(proxy.replace_with_children(t, b, list)); });
    EXPECT_EQ(root_names(), (std::vector<std::string>{"a", "m", "n", "c"}));
    on_document([&] { EXPECT_EQ(proxy.root->children[1].second, list[0].second); });
}

TEST_F(DomProxy, SetImageGetIdAndAssign) {
    auto image = std::make_shared<bat::image_proxy>();
    auto a = proxy.root->find_child("a");
    std::string id = "unchanged";
    on_applet([&](tb::queue_thread& t) {
        EXPECT_TRUE(proxy.set_image(t, a, image));
        proxy.get_id(t, id);
    });
    EXPECT_EQ(id, "root-id");
    on_document([&] {
        EXPECT_EQ(a->tag.state, 2);
        EXPECT_EQ(a->tag.image, image);
    });

    // The raw pointer is kept to show that assign fills the existing root in place, so pointers to
    // the root held elsewhere stay good.
    auto* root_object = proxy.root.get();
    auto source = parse("<s><t/></s>");
    std::string later_id = "kept";
    on_applet([&](tb::queue_thread& t) {
        EXPECT_TRUE(proxy.assign(t, source));
        proxy.get_id(t, later_id);
    });
    EXPECT_EQ(proxy.root.get(), root_object);
    EXPECT_EQ(root_names(), (std::vector<std::string>{"t"}));
    EXPECT_EQ(later_id, "kept") << "a root without id leaves the string alone";
}

// A box given new content under the same name stays the box its last
// composition made (so that only it is composed again); under another name
// it is a new box, to be composed anew.
TEST_F(DomProxy, AssignKeepsTheCompositionIdOfABoxThatKeepsItsName) {
    struct row {
        const char* source;
        const char* composed_after;
    };
    for (const row& r : {row{"<box id=\"html\"><visible>no</visible></box>", "/frame/html"},
                         row{"<box id=\"other\"/>", ""}, row{"<box/>", ""}}) {
        proxy.root = parse("<box id=\"html\"><visible>yes</visible></box>");
        // Set by hand, in place of a composition having run.
        proxy.root->tag.id = "/frame/html";
        auto source = parse(r.source);
        on_applet([&](tb::queue_thread& t) { EXPECT_TRUE(proxy.assign(t, source)); });
        // All three sources are `box` elements, so it is the id attribute that decides: "html"
        // matches and keeps "/frame/html", while "other" and a missing id both clear it.
        EXPECT_EQ(proxy.root->tag.id, r.composed_after) << r.source;
    }
}

} // namespace
