#include "shell/frames/main_window.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace vqm::frame {

namespace {

// Set and read on the controller's thread; atomic so that a test or a late
// reader on another thread never sees a torn pointer.
std::atomic<main_window*> current{nullptr};

// The texts told from other threads before there was a main window.
std::mutex early_lock;
std::vector<std::string> early_texts;

void tell_on_controller_(main_window& window, const std::string& text) {
    window.central_queue().post([text] {
        if (main_window* shown = current_main_window())
            shown->tell_user(text);
    });
}

} // namespace

main_window* current_main_window() {
    return current.load();
}

void set_current_main_window(main_window* window) {
    std::vector<std::string> waiting;
    {
        std::lock_guard<std::mutex> hold(early_lock);
        current.store(window);
        if (window)
            waiting.swap(early_texts);
    }
    for (const std::string& text : waiting)
        tell_on_controller_(*window, text);
}

void tell_user_from_any_thread(const std::string& text) {
    // Under the lock: the main window does not go meanwhile (it clears
    // itself under it).
    std::lock_guard<std::mutex> hold(early_lock);
    if (main_window* window = current.load())
        tell_on_controller_(*window, text);
    else
        early_texts.push_back(text);
}

} // namespace vqm::frame
