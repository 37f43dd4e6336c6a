/*
 * Funnels fatal errors onto the UI thread, where one flag lets a single message through.
 */
#include "windowing/app/fatal_message.h"

#include "platform/win/window_api.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/app/ui_thread.h"

void show_message(const std::string& caption, const std::string& text) {
    assert_ui_thread("show_message");
    if (fatal_message_shown)
        return;
    // Set before the box opens, because its modal loop can dispatch a second queued failure into
    // this function.
    fatal_message_shown = true;
    platform::win::message_box(nullptr, text, caption,
                               platform::win::mb_ok | platform::win::mb_taskmodal);
    platform::win::post_quit_message(0);
}

void show_fatal_error(const std::string& caption, const std::string& text) {
    post_ui_call(true, [caption, text] { show_message(caption, text); });
}
