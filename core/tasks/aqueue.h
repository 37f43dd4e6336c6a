// Named task queues.
//
// Every object that receives asynchronous work owns a `tb::aqueue`. Work is
// posted as function objects and run one at a time, in order, on the thread
// that services the queue's root. Queues form trees: a root is serviced by
// its own worker (`tb::queue_thread`), a child hangs under a parent and is
// serviced by the thread of its root. Besides immediate calls a queue holds
// delayed calls ordered by due time, which an owner can cancel as a group
// through an owner token. Results travel back to a queue through its
// `safe_reference`, which drops them once the queue is gone.
//
// Threads: post, post_delayed, cancel_delayed, wake, get_reference and the
// safe reference may be used from any thread. Everything else (processing,
// delayed calls, the child tree, creating and destroying child queues)
// belongs to the thread that services the root.
#pragma once

#include "core/tasks/owner_token.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace tb {

struct aqueue {
    // Ends the servicing loop of a queue thread (nested = false) or only the
    // nested wait named by wait_id (nested = true).
    struct exit_queue {
        std::function<void()> f; // run by a real exit before the thread ends; may be empty
        bool nested = false;
        std::uint64_t wait_id = 0; // the nested wait this item answers; 0 for a real exit
    };

    // A call to run after `delay` milliseconds; delay 0 runs it in FIFO order.
    struct delayed_call {
        std::int64_t delay = 0;
        std::function<void()> f;
        owner_token owner; // may be empty
    };

    // Removes every delayed call of `owner` from the queue's schedule.
    struct cancel_request {
        owner_token owner;
    };

    // Makes the root's servicing thread run a pass (posted for child queues).
    struct wake_up {};

    using item = std::variant<exit_queue, delayed_call, cancel_request, wake_up>;

    // The bounded FIFO of waiting items. Ordinary items beyond `capacity` are
    // discarded; exit items are always accepted, so that stopping a thread or
    // ending a nested wait cannot be lost to a flooded queue.
    struct item_queue {
        static constexpr std::size_t capacity = 2048;

        // Appends the item and wakes one waiter; false when it was discarded.
        // With `burst_started` given, it is set when this discard begins a
        // burst: the first post (a call or a cancel) lost since the FIFO last
        // had room, so that the owner reports each burst once.
        [[nodiscard]] bool push(item it, bool* burst_started = nullptr);
        // Waits without limit for an item and removes it.
        item pop();
        // Removes the front item into `out`; false when the FIFO is empty.
        bool try_pop(item& out);
        // Returns when an item waits, or after `ms` milliseconds (-1: no limit).
        void wait(int ms);
        // Destroys every waiting item without running it.
        void clear();
        std::size_t size() const;
        bool empty() const;

        std::deque<item> items;
        mutable std::mutex mutex;
        std::condition_variable arrived;
        bool discarding = false; // posts were discarded since the FIFO last had room
    };

    // Registration of a child in its parent. Shared, so that a parent walking
    // its children keeps every registration alive while a child unregisters.
    struct qitem {
        aqueue* queue = nullptr;
        bool active = true;
    };

    // Liveness token of a queue: posts through it reach the queue only while
    // the queue exists.
    struct safe_reference {
        explicit safe_reference(aqueue* q) : queue(q) {}

        void post(std::function<void()> f);
        void invalidate();
        bool is_valid() const;

        mutable std::mutex mutex;
        aqueue* queue;
        bool valid = true;
    };

    // An object's list of owner tokens of its pending delayed calls.
    struct delayed_owners {
        explicit delayed_owners(aqueue* q = nullptr) : queue(q) {}

        // A new token, kept in the list.
        owner_token add();
        // Forgets the token when it is in the list.
        void release(owner_token token);
        // Cancels the delayed calls of every token on the list's queue and
        // empties the list.
        void clear();

        aqueue* queue;
        std::vector<owner_token> tokens;
    };

    using exit_handler_t = std::function<bool(const exit_queue&)>;

    // The clock of due times: nanoseconds of the steady clock. Tests install
    // their own to control time; nullptr restores the steady clock.
    using clock_fn = std::int64_t (*)();
    static void set_clock(clock_fn now_ns);
    static std::int64_t now_ns();

    // A root queue.
    explicit aqueue(std::string name);
    // A child of `parent`, named by the parent's name, "/" and `name`.
    aqueue(const std::string& name, aqueue& parent);
    aqueue(const aqueue&) = delete;
    aqueue& operator=(const aqueue&) = delete;
    virtual ~aqueue();

    // What an exit item does to this queue when no exit handler is set:
    // plain queues ignore it (true: go on).
    virtual bool on_exit(const exit_queue& item);

    void post(std::function<void()> f);
    void post_delayed(delayed_call call);
    void cancel_delayed(owner_token owner);
    void wake();
    std::shared_ptr<safe_reference> get_reference() const { return reference; }

    // Drains this queue and its subtree once; 1 when the servicing loop must
    // end, else 0. `registration` is this queue's entry in its parent (none
    // for a root).
    int process(const std::shared_ptr<qitem>& registration);
    // Milliseconds until the earliest delayed call of the subtree, or -1.
    int next_timeout() const;
    void register_child(aqueue& child);
    void unregister_from_parent();

    std::string name;
    std::atomic<aqueue*> parent{nullptr};
    exit_handler_t exit_handler;
    item_queue items;
    int own_timeout = -1; // from the last delayed-call step to the earliest delayed call
    std::shared_ptr<safe_reference> reference;
    std::multimap<std::int64_t, delayed_call> delayed;
    std::vector<std::shared_ptr<qitem>> children;

private:
    void push_and_wake_(item it);
    bool handle_(item& it);
    void schedule_(delayed_call& call);
    bool run_due_(const std::shared_ptr<qitem>& registration);
};

} // namespace tb
