// The owner of the application controller and of its thread.
//
// `vqm::central_manager` owns the worker thread "central_manager", on which
// the controller (`vqm::central`), every data manager, connection and frame
// of the running user work as child queues: this one thread does all of the
// program's work apart from drawing. It
//  - starts the controller with the last user recorded in "app.cfg", else
//    with the built-in anonymous account;
//  - switches users: lets the old controller close, then builds the next;
//  - deletes the controller when it has closed for good and makes the UI
//    thread end the message loop;
//  - shows every standard exception that escapes a task of its thread in
//    the fatal-error box, captioned "quarlo".
//
// The run function makes the manager on the UI thread before the message
// loop and destroys it there after the loop, having stopped the thread;
// everything else runs on the thread. It takes no lock: other threads learn
// of the end only through the quit call it posts.
#pragma once

#include "core/tasks/queue_thread.h"
#include "core/xml/dom.h"
#include "data/manager/appdata_manager.h"
#include "layout/composer/root_layer.h"
#include "windowing/uiproxy/uiproxy.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace vqm {

struct central;

struct central_manager {
    // Starts the thread and posts the start to it; returns at once.
    explicit central_manager(bat::uiproxy& ui = bat::ui_proxy);
    central_manager(const central_manager&) = delete;
    central_manager& operator=(const central_manager&) = delete;
    // On the UI thread, after the thread was stopped: deletes the
    // controller still set, then lets the thread go.
    ~central_manager();

    // The first task: the controller for the last user, or the anonymous
    // account when "app.cfg" names none.
    void start_();
    // The thread's exception handler: the fatal-error box; the thread goes
    // on with its next item.
    bool on_exception(const std::exception& e);
    // Every controller's close callback: closes it for good.
    void close_central();
    // The program is asked to end from outside (a signal): the controller
    // closes as it does for the close button, and a user switch under way
    // ends there instead of starting the next user.
    void request_end();
    // The last step of the program's end: deletes the controller and ends
    // the message loop.
    void on_final();
    // Every controller's new-user callback; an empty name is the anonymous
    // account.
    void on_new_user(const std::string& user_name, const std::string& password);
    // The continuation of a user switch: the next controller.
    void new_central(const std::string& user_name, const std::string& password);
    std::function<void()> bind_new_central(const std::string& user_name,
                                           const std::string& password);

    tb::queue_thread_ptr thread;     // "central_manager"; its deleter stops it
    vqm::central* central = nullptr; // owned; null before the start and after the end
    bat::uiproxy& ui;
    bool end_requested = false; // by request_end

private:
    // A new controller in `central`, replacing the one there.
    void make_central_();
};

// The root of the plain XML file at `path` (no namespaces). Throws
// "unable to open the file: " + path when it cannot be opened; the root is
// null when the file holds no element.
std::shared_ptr<jj::xml::dom> load_xml_file(const std::string& path);

// The root layer of the current main window: the current manager's
// controller's main window's layout controller's; invalid when any of them
// is missing. The accessor the run function registers for the layout's
// `current_root_layer`; called on the controller's thread.
bc::root_layer_record main_window_root_layer();

// The process's manager while the run function holds one, else null.
// Written by the run function on the UI thread, read on the controller's.
central_manager* current_central_manager();
void set_current_central_manager(central_manager* manager);

} // namespace vqm
