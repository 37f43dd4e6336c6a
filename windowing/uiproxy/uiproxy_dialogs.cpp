// File dialogs and minimising the main window, run on the UI thread for
// queue threads; the chosen path goes back through the caller's callback,
// normally a relay to its own queue.
#include "windowing/uiproxy/uiproxy.h"

#include "core/shell/file_dialogs.h"
#include "core/shell/layout_windows.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/app/ui_thread.h"

namespace bat {

void uiproxy::select_image_file(const std::string& owner_element, const std::string& initial_folder,
                                path_callback callback) {
    // The caller returns before this runs, so the lambda owns copies of both strings and takes
    // over the callback. It holds the proxy only as a raw pointer, so the proxy has to outlive the
    // queued call.
    post_ui_call(false, [this, owner_element, initial_folder, callback = std::move(callback)] {
        select_image_file_(owner_element, initial_folder, callback);
    });
}

void uiproxy::post_open_file_dialog(const std::string& owner_element,
                                    const std::string& initial_folder, const file_filters& filters,
                                    path_callback callback) {
    // The filters are copied too, since the caller's vector may be gone by the time the UI thread
    // opens the dialog.
    post_ui_call(false,
                 [this, owner_element, initial_folder, filters, callback = std::move(callback)] {
                     open_file_(owner_element, initial_folder, filters, callback);
                 });
}

void uiproxy::post_save_file_dialog(const std::string& owner_element,
                                    const std::string& initial_folder, const file_filters& filters,
                                    path_callback callback) {
    post_ui_call(false,
                 [this, owner_element, initial_folder, filters, callback = std::move(callback)] {
                     save_file_(owner_element, initial_folder, filters, callback);
                 });
}

void uiproxy::minimize() {
    post_ui_call(false, [this] { minimize_(); });
}

void uiproxy::select_image_file_(const std::string& owner_element,
                                 const std::string& initial_folder, const path_callback& callback) {
    // Reads `layout`, which belongs to the UI thread, so these halves must be reached through the
    // queue and not called directly.
    assert_ui_thread("bat::uiproxy::select_image_file_");
    // No filters of our own: the dialog offers the image types.
    std::string path = show_open_image_dialog(layout, owner_element, {}, initial_folder);
    // Runs here on the UI thread, also after a cancelled dialog, with "". The callback is not
    // tested first: an empty boost::function would throw boost::bad_function_call, so callers must
    // pass a real one. Work meant for the asking thread has to be relayed by the callback itself.
    callback(path);
}

void uiproxy::open_file_(const std::string& owner_element, const std::string& initial_folder,
                         const file_filters& filters, const path_callback& callback) {
    assert_ui_thread("bat::uiproxy::open_file_");
    std::string path = show_open_file_dialog(layout, owner_element, filters, initial_folder);
    callback(path);
}

void uiproxy::save_file_(const std::string& owner_element, const std::string& initial_folder,
                         const file_filters& filters, const path_callback& callback) {
    assert_ui_thread("bat::uiproxy::save_file_");
    std::string path = show_save_file_dialog(layout, owner_element, filters, initial_folder);
    // As with opening, the path is only handed over; nothing is written to it here.
    callback(path);
}

void uiproxy::minimize_() {
    assert_ui_thread("bat::uiproxy::minimize_");
    // The layout is empty until the first install, and a request arriving then does nothing.
    if (layout)
        minimize_root_window(layout);
}

} // namespace bat
