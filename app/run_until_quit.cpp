// Until the application shell brings its own run function, the program
// runs the bare message loop: the tool window serves queued calls and the
// program ends on the quit message.
#include "windowing/app/run.h"
#include "windowing/notus/winobj.h"

int run() {
    notus::impl::message_loop();
    return 0;
}
