#include "windowing/app/entry.h"

#include "core/log/log.h"
#include "core/shell/folders.h"
#include "core/shell/product_names.h"
#include "platform/shell/com.h"
#include "platform/shell/instance_lock.h"
#include "platform/win/window_api.h"
#include "windowing/app/process_globals.h"
#include "windowing/app/run.h"
#include "windowing/app/tool_window.h"

#include <boost/filesystem/operations.hpp>

namespace {

// The log goes to <local app data>/quarlo/log/log.txt. Nothing here may
// stop the program: without a log file it runs all the same.
void start_logging_() {
    try {
        const boost::filesystem::path folder = local_app_data_path(product_name) / "log";
        if (!boost::filesystem::exists(folder))
            boost::filesystem::create_directories(folder);
        init_logging((folder / "log.txt").string());
    } catch (...) {
        // Discarded: there is no log to write to, and the program runs
        // without one.
    }
}

} // namespace

int application_main() {
    start_logging_();
    int result = 0;
    {
        tool_window tool;
        // Without OpenGL the user has been told why and the quit message is
        // waiting: run's message loop ends at once and no queued call runs.
        const bool opengl_started = tool.surface_ready();
        result = run();
        if (!opengl_started)
            result = -1;
        // The page cache goes and the page workers end here, not among the
        // static destructors, where what they use may already be gone.
        run_web_page_cache_exit();
        shutdown_logging();
    }
    return result;
}

int WinMain(platform::win::hinstance, platform::win::hinstance, const char*, int) {
    // Taking the lock is one atomic step: two programs starting at the same
    // moment cannot both get it.
    platform::shell::instance_lock instance(instance_mutex_name);
    if (!instance.held()) {
        platform::win::message_box(nullptr, "This application is already running", product_name,
                                   platform::win::mb_ok);
        return -1;
    }
    platform::shell::ole_initialize();
    platform::shell::co_initialize();
    platform::shell::init_common_controls();
    platform::win::msg peeked;
    platform::win::peek_message(&peeked, nullptr, 0, 0, platform::win::pm_noremove);
    return application_main();
}
