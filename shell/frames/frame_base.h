// The root of every UI frame.
//
// A frame is a named node of the tree of frames that makes up the screens:
// it owns its child frames (by name), the layout controls it has bound and
// a task queue of its own, a child of its parent's queue. Every callback
// that reaches a frame is posted to that queue, so all of a frame's work
// runs on the one thread that services the root queue, and nothing here
// takes a lock.
//
// Frames are made with `new` and held by shared pointers; the entry in the
// parent's `children` is normally the only lasting owner, so removing that
// entry is how a frame is closed.
#pragma once

#include "core/tasks/aqueue.h"
#include "layout/controls/control.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace vqm::frame {

struct active;
struct document;

struct base {
    // A child frame as its parent holds it. The kind is fixed by the static
    // type of the shared pointer stored: a frame that owns no layout
    // element, an active frame (one element of the skin), or a document
    // frame; all three are frames, reachable through get().
    struct child {
        enum kind_index : std::size_t { plain = 0, active = 1, document = 2 };
        using held_frame = std::variant<std::shared_ptr<base>, std::shared_ptr<frame::active>,
                                        std::shared_ptr<frame::document>>;

        child() = default;
        // Stored as the most derived of the three kinds that F is.
        template <class F> child(std::shared_ptr<F> f) : frame_(f.get()) {
            static_assert(std::is_base_of_v<base, F>, "a child is a frame");
            if constexpr (std::is_base_of_v<frame::document, F>)
                held.template emplace<document>(std::move(f));
            else if constexpr (std::is_base_of_v<frame::active, F>)
                held.template emplace<active>(std::move(f));
            else
                held.template emplace<plain>(std::move(f));
        }

        std::size_t kind() const { return held.index(); }
        // The frame, whatever its kind; null for an empty entry.
        base* get() const { return frame_; }
        // The active frame of an entry of that kind, else null.
        const std::shared_ptr<frame::active>* as_active() const {
            return std::get_if<active>(&held);
        }

        held_frame held;

    private:
        base* frame_ = nullptr; // the frame that `held` owns
    };

    // The frame's queue is `name` below `parent`.
    base(const std::string& name, tb::aqueue& parent);
    base(const base&) = delete;
    base& operator=(const base&) = delete;
    virtual ~base();

    // Passes a layout change on to every child, over a copy of the children:
    // a child removed meanwhile still gets this pass, one added does not.
    virtual void update(const bat::update_info& info);
    // Erases the named child, if any; it is destroyed here unless someone
    // else still holds it.
    virtual void remove_child(const std::string& name);

    // The child of that name, or null. Not an owner: valid only while the
    // child stays in the map, so callers use it at once.
    base* find_child(const std::string& name) const;
    // The child of that name as a T, or null. A caller that counts on the
    // child gets an ERROR naming this frame, the child and T when there is
    // no such child or it is not a T, so a wrong name or type shows in the
    // log instead of quietly doing nothing.
    template <class T> T* find_child(const std::string& name) const {
        return typed_child_<T>(name, true);
    }
    // The same for a child that is absent by design (made on demand, closed
    // by the user meanwhile): no line when it is missing, the ERROR still
    // when it is there but not a T.
    template <class T> T* find_optional_child(const std::string& name) const {
        return typed_child_<T>(name, false);
    }
    // The liveness token of the frame's queue, for relays and posts that may
    // arrive after the frame is gone.
    std::shared_ptr<tb::aqueue::safe_reference> queue_reference() const;

    std::string name;
    // Children by name, in byte order. Assigning to an entry adds a child or
    // replaces the one of the same name.
    std::map<std::string, child> children;
    std::vector<std::shared_ptr<bat::bc::control>> controls; // kept for the frame's life
    tb::aqueue queue;
    tb::aqueue::delayed_owners delayed; // owner tokens of the frame's delayed posts

private:
    template <class T> T* typed_child_(const std::string& child_name, bool required) const {
        base* child = find_child(child_name);
        if (T* typed = dynamic_cast<T*>(child))
            return typed;
        if (child || required)
            log_wrong_child_(child_name, child, typeid(T));
        return nullptr;
    }
    void log_wrong_child_(const std::string& child_name, const base* child,
                          const std::type_info& expected) const;
};

} // namespace vqm::frame
