/*
 * Runs an applet's life and its blocking calls. The constructor starts a queue thread; destroy
 * posts destroy_ there, stops the thread and deletes the applet at once or when the thread has
 * ended. Both synchronous calls take a wait id, hand a loopback relay to the answering side,
 * service their own queue in run_nested, then detach.
 */
#include "core/tasks/applet_base.h"

#include "core/log/log.h"
#include "core/tasks/loopback.h"

#include <stdexcept>

namespace bat {
namespace applet {

namespace {

void info(const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << function << ": " << text;
    line.flush_info();
}

} // namespace

base::base(std::string applet_name, tb::queue_thread::exception_handler_t handler)
    : name(std::move(applet_name)) {
    if (!handler)
        handler = [](const std::exception&) { return true; };
    // thread is declared before name, so it is created here in the body, once name has its value.
    thread = tb::make_queue_thread(name, std::move(handler));
    info("bat::applet::base::base", name);
}

base::~base() {
    info("bat::applet::base::~base", name);
    thread.reset();
}

void base::destroy_() {
    info("bat::applet::base::destroy_", "enter, " + name);
    if (destroyed) {
        log_line line(product_prefix);
        line << "bat::applet::base::destroy_"
             << ": ***** destroyed: " << name;
        line.flush_error();
        return;
    }
    destroyed = true;
    info("bat::applet::base::destroy_", "exit, " + name);
}

void base::destroy(base* applet) {
    if (!applet)
        return;
    info("bat::applet::base::destroy", applet->name);
    tb::queue_thread* worker = applet->thread.get();
    // destroy_ is virtual: run as a work item, it reaches a derived override while the object is
    // still whole.
    worker->post([applet] { applet->destroy_(); });
    // The exit goes behind destroy_: everything already queued runs first.
    if (worker->stop()) {
        delete applet;
        return;
    }
    // Released on its own thread, or the thread overran the stop bound: the
    // applet may still be in use there, so it dies when the thread has ended.
    worker->when_ended([applet] { delete applet; });
}

bool base::get_path_sync(std::string& out, const item_path& key, bool use_cached,
                         const std::shared_ptr<storage>& cache, storage::status* failure) {
    if (!cache) {
        log_line line(product_prefix);
        line << "bat::applet::base::get_path_sync"
             << ": no cache, " << name;
        line.flush_error();
        return false;
    }
    if (!thread->on_worker_thread())
        throw std::logic_error("bat::applet::base::get_path_sync: not on the applet's thread");
    // Both answers end the same wait; whichever comes second is ignored.
    std::uint64_t wait = tb::queue_thread::new_wait_id();
    // Stays failed when only a path arrives or the thread is stopped, and failure receives it even
    // then.
    storage::status status = storage::status::failed;
    auto path_answer = std::make_shared<loopback<void(const std::string&)>>(
        thread.get(), wait, [&out](const std::string& path) { out = path; });
    auto status_answer = std::make_shared<loopback<void(storage::status)>>(
        thread.get(), wait, [&status](storage::status s) { status = s; });

    tb::owner_token job = tb::owner_token::next();
    storage::callbacks answer;
    answer.on_path = loopback_relay(path_answer);
    answer.on_status = loopback_relay(status_answer);
    cache->get(nullptr, key, answer, job, use_cached);

    bool answered = thread->run_nested(wait);
    // The stores write to out and status by reference. detach takes the mutex that call holds, so
    // no store can run once it returns.
    path_answer->detach();
    status_answer->detach();
    if (!answered)
        storage::abort(cache, job, {});
    if (failure)
        *failure = status;
    return answered;
}

bool call_sync(tb::queue_thread& waiting, tb::aqueue& target, std::function<void()> f) {
    if (!waiting.on_worker_thread())
        throw std::logic_error("bat::applet::call_sync: not on the waiting thread");
    auto done =
        std::make_shared<loopback<void()>>(&waiting, tb::queue_thread::new_wait_id(), std::move(f));
    target.post(loopback_relay(done));
    bool answered = waiting.run_nested(done->wait_id);
    // f is the loopback's store and runs under its mutex. If waiting is stopped while f runs, this
    // blocks until f returns, and the result is false although f has run.
    done->detach();
    return answered;
}

} // namespace applet
} // namespace bat
