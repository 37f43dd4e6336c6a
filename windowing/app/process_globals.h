// Process-wide names and objects of the program, made before the entry
// function runs and destroyed after it returns.
#pragma once

#include <string>

// Name of the lock that admits one running instance: 32 upper-case hex
// digits, the same in every build that must exclude each other.
extern const std::string instance_mutex_name;

// The web page cache is kept by the page hosting, a layer above this one,
// which hands over here how it is emptied and its worker threads stopped.
// The entry function runs it once its message loop has ended, while every
// static the workers use still exists, and so does the tests' main once the
// tests have run; a process that never gets there (an exit from elsewhere)
// runs it first of the process globals' destructions, before COM and OLE
// end. It runs once. Registering again
// replaces the function; null removes it.
void register_web_page_cache_exit(void (*empty_cache)());

// Runs the registered exit step now, if it has not run yet.
void run_web_page_cache_exit();

namespace notus::impl::details {

// The application object: its destruction at exit ends COM and then OLE
// on the main thread, which the entry function started.
struct app {
    app() = default;
    app(const app&) = delete;
    app& operator=(const app&) = delete;
    virtual ~app();
};

} // namespace notus::impl::details
