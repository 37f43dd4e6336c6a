#include "windowing/app/process_globals.h"

#include "platform/shell/com.h"

#include <utility>

// Made in this order, destroyed in the reverse order after the entry
// function has returned. Being in one translation unit fixes the order.
const std::string instance_mutex_name = "5B1C7E0A93D24F68A0C4E2719B3D8F56";

namespace notus::impl::details {

app::~app() {
    platform::shell::co_uninitialize();
    platform::shell::ole_uninitialize();
}

} // namespace notus::impl::details

namespace {

notus::impl::details::app application_object;

// Made after the application object, so destroyed before it: the cache is
// emptied while COM and OLE still run. Constant-initialised, so a
// registration made before this file's globals are built still counts.
struct web_page_cache_exit {
    void (*empty_cache)() = nullptr;
    void run() {
        if (auto* step = std::exchange(empty_cache, nullptr))
            step();
    }
    ~web_page_cache_exit() { run(); }
};
web_page_cache_exit page_cache_exit;

} // namespace

void register_web_page_cache_exit(void (*empty_cache)()) {
    page_cache_exit.empty_cache = empty_cache;
}

void run_web_page_cache_exit() {
    page_cache_exit.run();
}
