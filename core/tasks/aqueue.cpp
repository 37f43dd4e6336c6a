#include "core/tasks/aqueue.h"

#include "core/log/log.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tb {

namespace {

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<aqueue::clock_fn> current_clock{&steady_now_ns};

} // namespace

void aqueue::set_clock(clock_fn now) {
    current_clock.store(now ? now : &steady_now_ns);
}

std::int64_t aqueue::now_ns() {
    return current_clock.load()();
}

// ---- item_queue ----

bool aqueue::item_queue::push(item it, bool* burst_started) {
    std::lock_guard<std::mutex> lock(mutex);
    const bool full = items.size() >= capacity;
    // Room beyond the bound is kept for exit items: losing one would leave a
    // thread running after its stop, or a nested wait without its end.
    if (full && !std::holds_alternative<exit_queue>(it)) {
        // A lost wake-up is harmless (the waiting items wake the thread), so
        // only lost posts make a burst.
        if (std::holds_alternative<delayed_call>(it) ||
            std::holds_alternative<cancel_request>(it)) {
            if (burst_started)
                *burst_started = !discarding;
            discarding = true;
        }
        return false;
    }
    if (!full)
        discarding = false;
    items.push_back(std::move(it));
    // Notified under the lock: once the item is visible the queue may be
    // destroyed by it, and the poster must not touch the queue any more.
    arrived.notify_one();
    return true;
}

aqueue::item aqueue::item_queue::pop() {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [this] { return !items.empty(); });
    item it = std::move(items.front());
    items.pop_front();
    return it;
}

bool aqueue::item_queue::try_pop(item& out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.empty())
        return false;
    out = std::move(items.front());
    items.pop_front();
    return true;
}

void aqueue::item_queue::wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!items.empty())
        return;
    if (ms < 0)
        arrived.wait(lock, [this] { return !items.empty(); });
    else
        arrived.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !items.empty(); });
}

void aqueue::item_queue::clear() {
    std::deque<item> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(items);
    }
    // The items die outside the lock: their function objects may own
    // anything, including objects that post to this queue when destroyed.
}

std::size_t aqueue::item_queue::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return items.size();
}

bool aqueue::item_queue::empty() const {
    std::lock_guard<std::mutex> lock(mutex);
    return items.empty();
}

// ---- safe_reference ----

void aqueue::safe_reference::post(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mutex);
    if (valid)
        queue->post(std::move(f));
}

void aqueue::safe_reference::invalidate() {
    std::lock_guard<std::mutex> lock(mutex);
    valid = false;
}

bool aqueue::safe_reference::is_valid() const {
    std::lock_guard<std::mutex> lock(mutex);
    return valid;
}

// ---- delayed_owners ----

owner_token aqueue::delayed_owners::add() {
    owner_token token = owner_token::next();
    tokens.push_back(token);
    return token;
}

void aqueue::delayed_owners::release(owner_token token) {
    auto it = std::find(tokens.begin(), tokens.end(), token);
    if (it != tokens.end())
        tokens.erase(it);
}

void aqueue::delayed_owners::clear() {
    if (queue) {
        for (owner_token token : tokens)
            queue->cancel_delayed(token);
    }
    tokens.clear();
}

// ---- aqueue ----

aqueue::aqueue(std::string queue_name)
    : name(std::move(queue_name)), reference(std::make_shared<safe_reference>(this)) {
    log_line line("tb");
    line << "tb::aqueue::aqueue"
         << ": " << name;
    line.flush_debug();
}

aqueue::aqueue(const std::string& child_name, aqueue& parent_queue)
    : name(parent_queue.name + "/" + child_name),
      reference(std::make_shared<safe_reference>(this)) {
    log_line line("tb");
    line << "tb::aqueue::aqueue"
         << ": " << name;
    line.flush_debug();
    parent_queue.register_child(*this);
}

aqueue::~aqueue() {
    {
        log_line line("tb");
        line << "tb::aqueue::~aqueue"
             << ": " << name;
        line.flush_debug();
    }
    // Children must die before their parent. Any still registered are
    // detached, so that they never reach back into a parent that is gone.
    bool reported = false;
    for (auto& registration : children) {
        if (!registration->active)
            continue;
        if (!reported) {
            log_line line("tb");
            line << "tb::aqueue::~aqueue"
                 << ": unregistered, id=" << name << ", id=" << registration->queue->name;
            line.flush_error();
            reported = true;
        }
        registration->queue->parent.store(nullptr);
        registration->active = false;
    }
    reference->invalidate();
    unregister_from_parent();
    {
        log_line line("tb");
        line << "tb::aqueue::~aqueue"
             << ": exit, " << name;
        line.flush_debug();
    }
    children.clear();
    delayed.clear();
    reference.reset();
    items.clear();
}

bool aqueue::on_exit(const exit_queue&) {
    return true;
}

void aqueue::push_and_wake_(item it) {
    // The servicing thread waits only on its root's FIFO. The parent is read
    // first: after the push this queue may already be gone.
    aqueue* p = parent.load();
    bool burst_started = false;
    if (!items.push(std::move(it), &burst_started) && burst_started) {
        // Nothing was queued, so the queue is as alive as before the push.
        // Discarding goes on; one line says when a burst of it begins.
        log_line line("tb");
        line << "tb::aqueue::post"
             << ": queue full, posts discarded, id=" << name;
        line.flush_warn();
    }
    if (p)
        p->wake();
}

void aqueue::post(std::function<void()> f) {
    post_delayed(delayed_call{0, std::move(f), owner_token{}});
}

void aqueue::post_delayed(delayed_call call) {
    if (!call.f) {
        log_line line("tb");
        line << "tb::aqueue::post"
             << ": id=" << name;
        line.flush_error();
    }
    push_and_wake_(std::move(call));
}

void aqueue::cancel_delayed(owner_token owner) {
    push_and_wake_(cancel_request{owner});
}

void aqueue::wake() {
    if (aqueue* p = parent.load())
        p->wake();
    else
        // A full FIFO discards the wake-up without harm: its waiting items
        // wake the thread anyway.
        static_cast<void>(items.push(wake_up{}));
}

void aqueue::schedule_(delayed_call& call) {
    if (call.delay == 0) {
        if (call.f)
            call.f();
        return;
    }
    std::int64_t due = now_ns() + call.delay * 1000000;
    // An equal key goes behind the entries already there.
    delayed.emplace(due, std::move(call));
}

bool aqueue::handle_(item& it) {
    switch (it.index()) {
    case 0: {
        const exit_queue& exit = std::get<exit_queue>(it);
        return exit_handler ? exit_handler(exit) : on_exit(exit);
    }
    case 1:
        schedule_(std::get<delayed_call>(it));
        return true;
    case 2: {
        owner_token owner = std::get<cancel_request>(it).owner;
        for (auto entry = delayed.begin(); entry != delayed.end();) {
            if (entry->second.owner == owner)
                entry = delayed.erase(entry);
            else
                ++entry;
        }
        return true;
    }
    default:
        return true;
    }
}

bool aqueue::run_due_(const std::shared_ptr<qitem>& registration) {
    std::int64_t now = now_ns();
    while (!delayed.empty() && delayed.begin()->first <= now) {
        std::function<void()> f = std::move(delayed.begin()->second.f);
        delayed.erase(delayed.begin());
        if (f)
            f();
        if (registration && !registration->active)
            return true; // this queue was destroyed by the call
    }
    if (delayed.empty()) {
        own_timeout = -1;
    } else {
        std::int64_t ms = (delayed.begin()->first - now) / 1000 / 1000;
        own_timeout = static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
    }
    return false;
}

int aqueue::process(const std::shared_ptr<qitem>& registration) {
    auto gone = [&registration] { return registration && !registration->active; };
    for (;;) {
        // A queue destroyed by one of its own items must not be touched again.
        if (gone())
            return 0;
        item it;
        if (!items.try_pop(it))
            break;
        bool outcome = handle_(it);
        if (gone())
            return 0;
        if (!outcome && !parent.load())
            return 1;
    }
    if (run_due_(registration))
        return 0;

    std::vector<std::shared_ptr<qitem>> snapshot = children;
    bool purge = false;
    for (const auto& child : snapshot) {
        if (gone())
            return 0;
        if (child->active)
            child->queue->process(child);
        if (gone())
            return 0;
        if (!child->active)
            purge = true;
    }
    if (purge) {
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [](const std::shared_ptr<qitem>& r) { return !r->active; }),
                       children.end());
    }
    return 0;
}

int aqueue::next_timeout() const {
    int result = own_timeout;
    for (const auto& child : children) {
        if (!child->active)
            continue;
        int a = child->queue->next_timeout();
        if ((a != -1 && a < result) || result == -1)
            result = a;
    }
    return result;
}

void aqueue::register_child(aqueue& child) {
    for (const auto& registration : children) {
        if (registration->active && registration->queue == &child)
            return;
    }
    child.parent.store(this);
    auto registration = std::make_shared<qitem>();
    registration->queue = &child;
    children.push_back(std::move(registration));
}

void aqueue::unregister_from_parent() {
    aqueue* p = parent.load();
    if (!p)
        return;
    for (auto& registration : p->children) {
        if (registration->active && registration->queue == this) {
            registration->queue->parent.store(nullptr);
            registration->active = false;
            break;
        }
    }
    parent.store(nullptr);
}

} // namespace tb
