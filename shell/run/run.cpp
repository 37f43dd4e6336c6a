// The shell's run function: the program's life on the UI thread.
#include "windowing/app/run.h"

#include "layout/composer/root_layer.h"
#include "shell/controller/central_manager.h"
#include "shell/run/run_program.h"
#include "windowing/notus/winobj.h"
#include "windowing/uiproxy/uiproxy.h"

#include <memory>

int run() {
    using vqm::central_manager;
    // Controls and frames find the live box tree of the current main window.
    vqm::set_root_layer_accessor(&vqm::main_window_root_layer);

    std::unique_ptr<central_manager> owner;
    vqm::run_steps steps;
    steps.start = [&owner] {
        vqm::set_current_central_manager(nullptr);
        owner = std::make_unique<central_manager>();
        vqm::set_current_central_manager(owner.get());
    };
    steps.message_loop = [] { notus::impl::message_loop(); };
    steps.stop = [&owner] {
        if (owner) {
            owner->thread->stop();
            vqm::set_current_central_manager(nullptr);
            owner.reset();
        }
        // The layout's windows go before the tool window does.
        bat::ui_proxy.delete_layout_();
    };
    const int code = vqm::run_program(steps);
    vqm::set_root_layer_accessor({});
    return code;
}
