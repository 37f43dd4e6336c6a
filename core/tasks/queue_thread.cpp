#include "core/tasks/queue_thread.h"

#include "core/log/log.h"

#include <log4cpp/NDC.hh>

#include <atomic>
#include <stdexcept>
#include <system_error>

namespace tb {

namespace {

std::atomic<long long> stop_bound_ms{3000};

void log_tb_error(const char* function, const std::string& text) {
    log_line line("tb");
    line << function << ": " << text;
    line.flush_error();
}

} // namespace

std::chrono::milliseconds queue_thread::stop_bound() {
    return std::chrono::milliseconds(stop_bound_ms.load());
}

void queue_thread::set_stop_bound(std::chrono::milliseconds bound) {
    stop_bound_ms.store(bound.count());
}

std::uint64_t queue_thread::new_wait_id() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

queue_thread::queue_thread(std::string name, exception_handler_t handler)
    : aqueue(std::move(name)), exception_handler(std::move(handler)) {
    std::lock_guard<std::mutex> lock(life_mutex_);
    try {
        thread_ = std::thread(&queue_thread::worker_main_, this);
    } catch (const std::system_error&) {
        throw std::runtime_error("boost::thread_resource_error");
    }
    worker_id_ = thread_.get_id();
}

queue_thread::~queue_thread() {
    {
        log_line line("tb");
        line << "tb::queue_thread::~queue_thread"
             << ": " << name;
        line.flush_debug();
    }
    reference->invalidate();
    // Deleted without stop_and_delete: the worker must be gone before the
    // queue it services is torn down.
    if (thread_.joinable()) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            log_tb_error("tb::queue_thread::~queue_thread", "deleted on its own thread, " + name);
            thread_.detach();
        } else {
            post_exit(exit_queue{});
            thread_.join();
        }
    }
    exception_handler = nullptr;
}

void queue_thread::worker_main_(queue_thread* self) {
    try {
        self->run();
    } catch (const std::exception& e) {
        log_tb_error("tb::queue_thread::run",
                     std::string("unhandled exception, ") + self->name + ", " + e.what());
    } catch (...) {
        log_tb_error("tb::queue_thread::run", "unhandled exception, " + self->name);
    }
    // log4cpp keeps a diagnostic context per thread, created on demand; it
    // is emptied here and freed by the library when the thread exits.
    log4cpp::NDC::clear();

    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> lock(self->life_mutex_);
        self->ended_ = true;
        actions.swap(self->end_actions_);
    }
    // Whoever sees ended_ deletes the object only after joining this thread
    // (or leaves it to this thread), so the object outlives this notify.
    self->life_changed_.notify_all();
    for (auto& action : actions) {
        try {
            action();
        } catch (const std::exception& e) {
            log_tb_error("tb::queue_thread::run", std::string("end action failed, ") + e.what());
        }
    }
    bool delete_now;
    {
        std::lock_guard<std::mutex> lock(self->life_mutex_);
        delete_now = self->delete_on_end_;
    }
    if (delete_now) {
        self->thread_.detach();
        delete self;
    }
}

bool queue_thread::on_worker_thread() const {
    std::lock_guard<std::mutex> lock(life_mutex_);
    return std::this_thread::get_id() == worker_id_;
}

void queue_thread::when_ended(std::function<void()> action) {
    {
        std::lock_guard<std::mutex> lock(life_mutex_);
        if (!ended_) {
            end_actions_.push_back(std::move(action));
            return;
        }
    }
    action();
}

void queue_thread::run() {
    bool pass_at_once = false;
    for (;;) {
        try {
            for (;;) {
                // An outer wait answered while an inner one ran ends as soon
                // as control is back in its own loop.
                if (!waits_.empty() && waits_.back().answered)
                    return;
                items.wait(pass_at_once ? 0 : next_timeout());
                pass_at_once = false;
                if (process(nullptr) == 1)
                    return;
            }
        } catch (const std::exception& e) {
            if (!exception_handler || !exception_handler(e))
                throw;
            // The pass was cut short: the timeouts of the queues it did not
            // reach are stale, and calls may be due. Pick the rest up now.
            pass_at_once = true;
        }
    }
}

bool queue_thread::run_nested(std::uint64_t wait_id) {
    if (!on_worker_thread())
        throw std::logic_error("tb::queue_thread::run_nested: not on the queue's own thread");
    waits_.push_back(wait_frame{wait_id, false});
    ++nesting_depth;
    struct unwind {
        queue_thread* self;
        ~unwind() {
            self->waits_.pop_back();
            --self->nesting_depth;
        }
    } guard{this};
    run();
    nested_done = waits_.back().answered;
    return nested_done;
}

bool queue_thread::deliver_nested_(std::uint64_t wait_id) {
    for (auto frame = waits_.rbegin(); frame != waits_.rend(); ++frame) {
        if (frame->id != wait_id)
            continue;
        frame->answered = true;
        // Only the innermost wait's loop is running; an outer one ends when
        // control comes back to it.
        return frame != waits_.rbegin();
    }
    return true; // late or foreign: ignored
}

bool queue_thread::on_exit(const exit_queue& item) {
    if (item.nested) {
        if (waits_.empty())
            return true; // no nested wait runs
        bool go_on = deliver_nested_(item.wait_id);
        if (!go_on)
            nested_done = true;
        return go_on;
    }
    if (!waits_.empty()) {
        // Unwind the nested loops one by one: each meets the exit again.
        nested_done = false;
        post_exit(item);
        return false;
    }
    if (item.f)
        item.f();
    items.clear();
    return false;
}

void queue_thread::post_exit(exit_queue item) {
    // Exit items are never discarded, however full the FIFO.
    static_cast<void>(items.push(std::move(item)));
}

void queue_thread::end_nested_loop(std::uint64_t wait_id) {
    post_exit(exit_queue{{}, true, wait_id});
}

bool queue_thread::stop() {
    post_exit(exit_queue{});
    std::unique_lock<std::mutex> lock(life_mutex_);
    if (std::this_thread::get_id() == worker_id_)
        return ended_; // a thread cannot wait for itself
    if (life_changed_.wait_for(lock, stop_bound(), [this] { return ended_; }))
        return true;
    lock.unlock();
    log_tb_error("tb::queue_thread::stop", "time-out, " + name);
    return false;
}

void queue_thread::stop_and_delete(queue_thread* thread) {
    if (!thread)
        return;
    thread->stop();
    {
        std::lock_guard<std::mutex> lock(thread->life_mutex_);
        bool own = std::this_thread::get_id() == thread->worker_id_;
        if (!thread->ended_ || own) {
            // The worker still uses the queue: it deletes the object itself
            // when its loop has ended. Results sent meanwhile are dropped.
            thread->delete_on_end_ = true;
            thread->reference->invalidate();
            return;
        }
    }
    thread->thread_.join();
    delete thread;
}

queue_thread_ptr make_queue_thread(std::string name, queue_thread::exception_handler_t handler) {
    return queue_thread_ptr(new queue_thread(std::move(name), std::move(handler)),
                            queue_thread_deleter());
}

} // namespace tb
