#include "shell/run/run_program.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/shell/product_names.h"
#include "core/text/string_table.h"
#include "windowing/app/fatal_message.h"
#include "windowing/app/ui_call_queue.h"

#include <exception>

namespace vqm {

int run_program(const run_steps& steps) {
    int code = 0;
    try {
        steps.start();
        steps.message_loop();
    } catch (const std::exception& e) {
        log_error_line("run: " + std::string(e.what()), product_prefix);
        show_fatal_error(company_name, e.what());
        code = -1;
    } catch (...) {
        log_error_line("run: unknown error", product_prefix);
        show_fatal_error(company_name, "unknown error");
        code = -1;
    }
    // A fatal box ends the loop as a quit does; the program failed all the
    // same.
    if (fatal_message_shown)
        code = -1;
    // Whatever ended the loop, the controller's thread must not run on while
    // the process unwinds.
    try {
        steps.stop();
        string_table::clear();
    } catch (...) {
        log_caught("run: stopping the controller");
        return -2;
    }
    return code;
}

} // namespace vqm
