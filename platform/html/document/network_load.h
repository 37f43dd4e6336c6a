// Pages of the network loaded off the UI thread. A page at an http(s) URL,
// or HTML text whose base is one, makes transfers to hosts that may answer
// slowly or never; such a page is fetched, parsed and laid out (with every
// style sheet, picture and font it names) on a worker thread, and the
// document shows it once the UI thread gets it back. Each transfer and all
// the resources of one page together end within the time limits below.
//
// Without a way back to the UI thread (none registered, or none reachable
// when the page is asked for) pages load in place, as the rest of the
// document's work does.
#pragma once

#include <functional>

namespace platform::html {

// How a worker hands its page back to the UI thread.
struct ui_return {
    // True when a call posted now will run on the UI thread (asked on it).
    std::function<bool()> reachable;
    // Hands a call to the UI thread without waiting (any thread).
    std::function<void(std::function<void()>)> post;
};

// Registers the way back (empty members: none). Any thread.
void set_ui_return(ui_return way);

// The time one http(s) transfer may take, and the time all the resources of
// one page may take together, in milliseconds.
struct network_time_limits {
    long transfer_ms = 20000;
    long page_ms = 30000;
};
network_time_limits network_limits();
// Tests scale them down; any thread.
void set_network_limits(const network_time_limits& limits);

// Cancels the loads under way, ends the workers and forgets the way back
// (the program does so at exit, before the libraries the workers use go).
void stop_network_loads();

} // namespace platform::html
