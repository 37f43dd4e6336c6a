#include "shell/frames/main_window.h"

#include <atomic>

namespace vqm::frame {

namespace {

// Set and read on the controller's thread; atomic so that a test or a late
// reader on another thread never sees a torn pointer.
std::atomic<main_window*> current{nullptr};

} // namespace

main_window* current_main_window() {
    return current.load();
}

void set_current_main_window(main_window* window) {
    current.store(window);
}

} // namespace vqm::frame
