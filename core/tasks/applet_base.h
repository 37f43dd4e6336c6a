// Base of background workers ("applets") and their synchronous calls.
//
// An applet owns a queue thread named after it and is written as
// straight-line code that waits for answers from other parts of the system:
// `call_sync` runs a function on another queue and waits for it,
// `get_path_sync` asks the download cache for a local copy and waits. While
// such a call waits, other items of the applet's own queue run, so the
// applet's state may change across the call. Every synchronous call returns
// false when the applet's thread is being stopped.
//
// Owners hold applets through `bat::applet::make` (deleter: `destroy`): the
// last owner letting go queues `destroy_` behind the applet's pending work,
// stops the thread and deletes the applet once nothing runs on it any more.
#pragma once

#include "core/tasks/queue_thread.h"
#include "core/tasks/storage_service.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace bat {
namespace applet {

struct base {
    // An empty handler is replaced by one that keeps the thread serving.
    base(std::string name, tb::queue_thread::exception_handler_t handler);
    base(const base&) = delete;
    base& operator=(const base&) = delete;
    virtual ~base();

    // The applet's last work item before its thread stops.
    virtual void destroy_();

    // The deleter of the owners' shared pointers; any thread.
    static void destroy(base* applet);

    // Asks `cache` for a local copy of `key` and waits. True: the cache
    // answered, with a path (stored in `out`) or with a failure (`out` left
    // as it was, the cache's reason in `failure` when given). False: the
    // thread is being stopped, and the cache job has been aborted. Only on
    // the applet's own thread.
    bool get_path_sync(std::string& out, const item_path& key, bool use_cached,
                       const std::shared_ptr<storage>& cache, storage::status* failure = nullptr);

    tb::queue_thread_ptr thread;
    std::string name;
    bool destroyed = false;
};

// Runs `f` on `target`'s thread while `waiting` (the calling thread) keeps
// servicing its own queue. True: f has run. False: `waiting` is being
// stopped; f may not have run and will not run any more.
bool call_sync(tb::queue_thread& waiting, tb::aqueue& target, std::function<void()> f);

struct deleter {
    void operator()(base* applet) const { base::destroy(applet); }
};

// An applet held the way its owners hold it.
template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
    return std::shared_ptr<T>(new T(std::forward<A>(args)...), deleter());
}

} // namespace applet
} // namespace bat
