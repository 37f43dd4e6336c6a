// quarlo-server: the stand-in for the maker's server, for tests and demos.
#include "server/services.h"
#include "server/stand_in_server.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// The server while it serves; the stopping threads reach it only through this.
std::mutex serving_mutex;
quarlo_server::stand_in_server* serving = nullptr;

// Stops the server and ends the process even when a worker does not let go
// within a few seconds.
void stop_and_guard() {
    {
        std::lock_guard<std::mutex> lock(serving_mutex);
        if (!serving)
            return;
        serving->stop();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    quarlo_server::options opts;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::cout << quarlo_server::usage_text;
            return 0;
        }
    }
    try {
        opts = quarlo_server::parse_options(std::vector<std::string>(argv + 1, argv + argc),
                                            quarlo_server::deployment_defaults());
    } catch (const std::exception& e) {
        std::cerr << "quarlo-server: " << e.what() << '\n' << quarlo_server::usage_text;
        return 2;
    }

    // Signals are taken by one waiting thread; the workers never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The store outlives the server whose workers use it.
    std::unique_ptr<quarlo_server::server_store> store;
    std::unique_ptr<quarlo_server::stand_in_server> server;
    int port = 0;
    try {
        store = std::make_unique<quarlo_server::server_store>(
            opts.store, opts.hash_rounds > 0 ? opts.hash_rounds
                                             : quarlo_server::server_store::default_hash_rounds);
        server = std::make_unique<quarlo_server::stand_in_server>(opts);
        if (!opts.anonymous_name.empty())
            store->set_user(opts.anonymous_name, opts.anonymous_password);
        quarlo_server::register_account_methods(*server, *store);
        quarlo_server::register_file_methods(*server, *store);
        quarlo_server::register_store_controls(*server, *store);
        port = server->bind();
    } catch (const std::exception& e) {
        std::cerr << "quarlo-server: " << e.what() << '\n';
        return 1;
    }
    std::cout << "quarlo-server listening on " << (opts.tls_cert.empty() ? "http" : "https")
              << "://" << opts.host << ":" << port << "/" << std::endl;

    {
        std::lock_guard<std::mutex> lock(serving_mutex);
        serving = server.get();
    }
    std::thread([signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        stop_and_guard();
    }).detach();
    if (opts.watch_stdin) {
        // The parent holds the other end of the pipe: when it goes, so do we.
        std::thread([] {
            char buf[256];
            while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
            }
            stop_and_guard();
        }).detach();
    }

    const bool served = server->run();
    {
        std::lock_guard<std::mutex> lock(serving_mutex);
        serving = nullptr;
    }
    return served ? 0 : 1;
}
