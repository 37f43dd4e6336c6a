// A root task queue with a worker thread of its own.
//
// The worker waits for items, drains the queue tree, runs due delayed calls
// and hands standard exceptions to the exception handler, until an exit item
// tells it to stop. Code running on the worker can wait for an answer from
// another queue without blocking its own: it runs a nested servicing loop
// (`run_nested`) until the nested-exit item of that very wait arrives.
//
// Lifetime: owners hold a queue thread through `tb::queue_thread_ptr`,
// whose deleter is `stop_and_delete`. A worker that overruns the stop bound,
// or a stop issued by the worker itself, never has its queue destroyed under
// it: the worker deletes the object when its loop has ended.
#pragma once

#include "core/tasks/aqueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tb {

struct queue_thread : aqueue {
    // True: go on servicing; false: the exception leaves the servicing loop.
    using exception_handler_t = std::function<bool(const std::exception&)>;

    // Starts the worker. Throws std::runtime_error("boost::thread_resource_error")
    // when no thread can be started.
    queue_thread(std::string name, exception_handler_t handler);
    ~queue_thread() override;

    bool on_exit(const exit_queue& item) override;

    // Queues a real exit and waits for the worker to end, at most the stop
    // bound. True when the worker has ended. Called on the worker itself it
    // only queues the exit and returns at once.
    bool stop();
    // stop(), then deletes the object, or, while the worker still runs, lets
    // the worker delete it once its loop has ended.
    static void stop_and_delete(queue_thread* thread);

    // Ends the nested wait `wait_id` (callable from any thread). An item for a
    // wait that is not running any more is ignored.
    void end_nested_loop(std::uint64_t wait_id);
    // Pushes an exit item into the thread's own FIFO.
    void post_exit(exit_queue item);

    // The servicing loop: the worker's loop, and the body of every nested wait.
    void run();
    // Runs a nested servicing loop on the worker until the nested exit of
    // `wait_id` has been processed (true) or the thread is being stopped
    // (false). Only on the worker thread.
    bool run_nested(std::uint64_t wait_id);
    // An identity for a new nested wait, never handed out twice.
    static std::uint64_t new_wait_id();

    bool on_worker_thread() const;
    // Runs `action` on the worker right after its loop has ended, or at once
    // when it has ended already.
    void when_ended(std::function<void()> action);

    // The bound of stop(): 3 seconds; tests scale it down.
    static std::chrono::milliseconds stop_bound();
    static void set_stop_bound(std::chrono::milliseconds bound);

    exception_handler_t exception_handler;
    int nesting_depth = 0;    // nested loops now running (worker only)
    bool nested_done = false; // how the last nested loop ended: by its answer (true) or a stop

private:
    struct wait_frame {
        std::uint64_t id;
        bool answered;
    };

    static void worker_main_(queue_thread* self);
    bool deliver_nested_(std::uint64_t wait_id);

    std::vector<wait_frame> waits_; // innermost last (worker only)

    mutable std::mutex life_mutex_;
    std::condition_variable life_changed_;
    std::thread thread_;
    std::thread::id worker_id_;
    bool ended_ = false;
    bool delete_on_end_ = false;
    std::vector<std::function<void()>> end_actions_;
};

struct queue_thread_deleter {
    void operator()(queue_thread* thread) const { queue_thread::stop_and_delete(thread); }
};

using queue_thread_ptr = std::shared_ptr<queue_thread>;

// A queue thread owned through a shared pointer whose deleter stops it.
queue_thread_ptr make_queue_thread(std::string name, queue_thread::exception_handler_t handler);

} // namespace tb
