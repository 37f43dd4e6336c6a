// Until the application shell brings its own run function, the program
// runs the bare message loop: the tool window serves queued calls and the
// program ends on the quit message. Web boxes show their pages from the
// start.
#include "layout/web/web_page.h"
#include "windowing/app/run.h"
#include "windowing/notus/winobj.h"

int run() {
    pui::install_web_page_host();
    notus::impl::message_loop();
    return 0;
}
