// upload-driver: a signed-in user's data manager writing files, for tests
// that end it at chosen moments and start it again.
//
//   upload-driver USER PASSWORD SPEED
//
// The manager serves USER (signing in with PASSWORD when no stored session
// holds) against the site of QUARLO_SITE_ROOT, with its data below
// XDG_DATA_HOME. Every delayed call of the process runs SPEED times sooner
// than asked (a queue clock that runs SPEED times as fast). Commands come
// one a line on the standard input:
//   write PATH CONTENT   writes CONTENT (the rest of the line) to the server
//                        path PATH
//   drain                ends the program once signed in, with every write
//                        answered and the upload queue empty
// and what happens goes to the standard output, one line each: "signed_in",
// "written PATH STATUS", "connection_lost", "token_expired",
// "upload_error PATH", "idle" and "exit".
//
// Only main() is left out of the test program, which links this file.
#include "core/log/log.h"
#include "core/sqlite/db.h"
#include "core/tasks/queue_thread.h"
#include "data/manager/appdata_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace upload_driver {

int run(int argc, char** argv);

namespace {

std::int64_t clock_start_ns = 0;
std::int64_t clock_speed = 1;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t sped_up_ns() {
    return clock_start_ns + (steady_ns() - clock_start_ns) * clock_speed;
}

void say(const std::string& line) {
    std::cout << line << std::endl;
}

// Everything here but `run` and the reader runs on the thread "central_manager".
struct driver {
    driver(tb::queue_thread& central, const vqm::appdata_manager::user_mode& mode)
        : central(central), mode(mode) {}

    void start() {
        vqm::appdata_manager::callbacks c;
        c.signed_in = [this] {
            signed_in = true;
            say("signed_in");
        };
        c.connection_lost = [] { say("connection_lost"); };
        c.token_expired = [] { say("token_expired"); };
        c.upload_error = [](const std::string& item) { say("upload_error " + item); };
        manager = std::make_unique<vqm::appdata_manager>(central, mode, true, c);
        connection = bat::data_manager::connection::create(manager.get(), "driver");
        check_();
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "write") {
            std::string path;
            in >> path;
            std::string content;
            std::getline(in >> std::ws, content);
            bat::data_manager::request w(
                bat::data_manager::request_path{bat::data_manager::request_path::server, path},
                path, "write_file", [this, path](const bat::data_manager::reply& answer) {
                    ++answered;
                    say("written " + path + " " + std::to_string(answer.status));
                });
            w.params["local_text"] = content;
            ++sent;
            connection->send(w);
        } else if (verb == "drain") {
            draining = true;
        }
    }

    bool queue_empty_() {
        if (!manager->store().user_db() || manager->uploads().upload_running())
            return false;
        tb::db::stm rows(*manager->store().user_db(), "SELECT COUNT(*) FROM upload_jobs");
        return rows.next_row() && rows.column_text(0) == "0";
    }

    // Looks every 20 ms (of the queue clock) whether the drain is done.
    void check_() {
        if (draining && signed_in && answered == sent && queue_empty_()) {
            say("idle");
            manager->shutdown([this] { finished.set_value(); }, false);
            return;
        }
        central.post_delayed({20, [this] { check_(); }, tb::owner_token()});
    }

    void stop() {
        if (connection)
            std::exchange(connection, nullptr)->close();
        manager.reset();
    }

    tb::queue_thread& central;
    vqm::appdata_manager::user_mode mode;
    std::unique_ptr<vqm::appdata_manager> manager;
    bat::data_manager::connection* connection = nullptr;
    bool signed_in = false;
    bool draining = false;
    int sent = 0;
    int answered = 0;
    std::promise<void> finished;
};

} // namespace

int run(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: upload-driver USER PASSWORD SPEED\n";
        return 2;
    }
    clock_speed = std::max<std::int64_t>(1, std::atoll(argv[3]));
    clock_start_ns = steady_ns();
    tb::aqueue::set_clock(&sped_up_ns);

    vqm::appdata_manager::user_mode mode;
    mode.mode = vqm::appdata_manager::user_mode::stored_user;
    mode.user_name = argv[1];
    mode.user_key = argv[1];
    mode.password = argv[2];

    tb::queue_thread_ptr central =
        tb::make_queue_thread("central_manager", [](const std::exception& e) {
            std::cerr << "upload-driver: " << e.what() << std::endl;
            return true;
        });
    auto d = std::make_shared<driver>(*central, mode);
    std::future<void> finished = d->finished.get_future();
    central->post([d] { d->start(); });
    // The reader may still wait for a line when the program ends.
    std::thread([d, reference = central->get_reference()] {
        for (std::string line; std::getline(std::cin, line);)
            reference->post([d, line] { d->command(line); });
    }).detach();
    finished.wait();
    std::promise<void> stopped;
    central->post([d, &stopped] {
        d->stop();
        stopped.set_value();
    });
    stopped.get_future().wait();
    central.reset();
    shutdown_logging();
    say("exit");
    std::cout.flush();
    // The reader thread holds the driver; nothing is left to clean up.
    std::_Exit(0);
}

} // namespace upload_driver

#ifdef QUARLO_UPLOAD_DRIVER_MAIN
int main(int argc, char** argv) {
    return upload_driver::run(argc, argv);
}
#endif
