#include "data/jobs/hicl_jobs.h"

#include "core/log/log.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace vqm::applet {

namespace {

// A connection on its way to being closed on the data manager's thread.
// When the close never runs (the manager is gone), the connection dies
// with this.
struct closing {
    explicit closing(bat::data_manager::connection* c) : connection(c) {}
    closing(const closing&) = delete;
    closing& operator=(const closing&) = delete;
    ~closing() { delete connection; }

    bat::data_manager::connection* connection;
};

} // namespace

hicl_job::hicl_job(const char* name, bat::data_manager* manager, done_callback done_)
    : bat::applet::base(name, {}), done(std::move(done_)) {
    connection = bat::data_manager::connection::create(manager, name);
}

hicl_job::~hicl_job() {
    if (!connection)
        return;
    // Only the manager's thread touches a connection's pending requests;
    // a job may end on its own thread.
    auto guard = std::make_shared<closing>(std::exchange(connection, nullptr));
    const auto manager_queue = guard->connection->manager_reference;
    manager_queue->post([guard] { std::exchange(guard->connection, nullptr)->close(); });
    done = done_callback();
}

void hicl_job::start_() {
    thread->post([this] { run_(); });
}

void hicl_job::run_() {
    if (walk_())
        done();
}

bat::data_manager::reply_callback hicl_job::relay_(std::function<void(const reply&)> handler) {
    return [to = thread->get_reference(), handler = std::move(handler)](const reply& answer) {
        to->post([handler, answer] { handler(answer); });
    };
}

bool hicl_job::wait_for_(std::uint64_t wait) {
    waiting = wait;
    const bool answered = thread->run_nested(wait);
    waiting = 0;
    return answered;
}

bool hicl_job::end_wait_(std::uint64_t wait) {
    if (wait == 0 || wait != waiting)
        return false;
    waiting = 0;
    thread->end_nested_loop(wait);
    return true;
}

void hicl_job::pause_() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace vqm::applet
