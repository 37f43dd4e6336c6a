// Reading and changing a layout document that lives on another queue.
//
// A layout document belongs to the queue of the frame that owns it. A
// background applet reaches it only through `bat::applet::dom_proxy`: each
// operation runs one step on the document's queue with `call_sync` while the
// applet waits (and keeps servicing its own queue). Reads hand back deep
// copies, so no live node is ever touched by two threads; changes take
// copies of what they are given, except the nodes handed over by
// `replace_with_children`, which belong to the document from then on.
//
// Every operation runs on the calling applet's own thread. One that returns
// bool returns whether the step ran; false means the applet is being stopped.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/tasks/applet_base.h"
#include "core/xml/dom_search.h"
#include "core/xml/layout_dom.h"

namespace bat::applet {

template <class Node> struct dom_proxy {
    using pointer = std::shared_ptr<Node>;
    using child_list = typename Node::child_list;

    // A deep copy of a live node with its subtree, for the applet to read,
    // and the live node itself, only to be handed back to later calls.
    struct node_info {
        Node copy;
        pointer node;
    };

    tb::aqueue* queue = nullptr; // the document's queue; not owned
    pointer root;                // keeps the document alive
    std::vector<pointer> list;   // carried for the proxy's creator; unused here

    // Copies of every node below the root listed under `name`, in document
    // order (depth first); empty when nothing matched or the step did not run.
    std::vector<node_info> select(tb::queue_thread& thread, const std::string& name) const {
        auto result = std::make_shared<std::vector<node_info>>();
        auto tree = root;
        const bool ran =
            call_sync(thread, *queue, [tree, name, result] { select_(tree, name, *result); });
        std::vector<node_info> out;
        if (ran)
            out.swap(*result);
        return out;
    }

    // Puts a deep copy of `replacement` in the place of `node`; nothing when
    // `node` is detached.
    bool replace(tb::queue_thread& thread, const pointer& node, const Node& replacement) const {
        auto copy = std::make_shared<const Node>(replacement);
        return call_sync(thread, *queue, [node, copy] { replace_(node, *copy); });
    }

    // Puts the listed nodes themselves in the place of `node`; nothing when
    // `node` is detached.
    bool replace_with_children(tb::queue_thread& thread, const pointer& node,
                               child_list children) const {
        return call_sync(thread, *queue, [node, children = std::move(children)] {
            replace_with_children_(node, children);
        });
    }

    // Attaches `image` to `node` and marks it loaded.
    bool set_image(tb::queue_thread& thread, const pointer& node,
                   std::shared_ptr<bat::image_proxy> image) const {
        return call_sync(thread, *queue, [node, image] { set_image_(node, image); });
    }

    // The root's "id" attribute into `id`; `id` stays as it was when the root
    // has none or the step did not run.
    void get_id(tb::queue_thread& thread, std::string& id) const {
        auto result = std::make_shared<std::string>(id);
        auto tree = root;
        if (call_sync(thread, *queue, [tree, result] { get_id_(tree, *result); }))
            id = *result;
    }

    // The root takes the node value, state and a deep copy of the children of
    // `source`; it stays the same object in the same place.
    bool assign(tb::queue_thread& thread, const pointer& source) const {
        auto tree = root;
        return call_sync(thread, *queue, [tree, source] { assign_(tree, source); });
    }

    // The steps, run on the document's queue.
    static void select_(const pointer& tree, const std::string& name, std::vector<node_info>& out) {
        if (!tree)
            return;
        const auto found = tree->select_descendants(name);
        out.reserve(found.size());
        for (const auto& n : found)
            out.push_back(node_info{Node(*n), n});
    }

    static void replace_(const pointer& node, const Node& replacement) {
        if (!node || !node->parent)
            return;
        auto fresh = std::make_shared<Node>(replacement);
        node->parent->replace_child(node, fresh);
    }

    static void replace_with_children_(const pointer& node, const child_list& children) {
        if (!node || !node->parent)
            return;
        node->parent->replace_child_with_list(node, children);
    }

    static void set_image_(const pointer& node, const std::shared_ptr<bat::image_proxy>& image) {
        if (!node)
            return;
        node->tag.image = image;
        node->tag.state = bat::node_state::ready;
    }

    static void get_id_(const pointer& tree, std::string& id) {
        if (const auto* a = bat::bc::get_attribute(tree, "id"))
            id = a->value;
    }

    static void assign_(const pointer& tree, const pointer& source) {
        if (!tree || !source)
            return;
        // A box that keeps its name stays the box its last composition made:
        // it keeps that composition's id, so that the change recomposes this
        // box alone and not the whole layout it sits in.
        std::string composed;
        const auto* before = bat::bc::get_attribute(tree, "id");
        const auto* after = bat::bc::get_attribute(source, "id");
        if (before && after && before->value == after->value)
            composed = tree->tag.id;
        tree->assign(*source);
        if (tree->tag.id.empty())
            tree->tag.id = std::move(composed);
    }
};

using layout_dom_proxy = dom_proxy<jj::xml::layout_node>;

} // namespace bat::applet
