// The shell's run function: the program's life on the UI thread.
#include "windowing/app/run.h"

#include "layout/composer/root_layer.h"
#include "shell/controller/central_manager.h"
#include "shell/run/run_program.h"
#include "windowing/notus/message_loop.h"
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
    // A signal that asks the program to end closes it as the close button
    // does, on the controller's thread.
    steps.message_loop = [&owner] {
        notus::impl::run_message_loop([&owner] {
            if (central_manager* manager = owner.get())
                manager->thread->post([manager] { manager->request_end(); });
        });
    };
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
