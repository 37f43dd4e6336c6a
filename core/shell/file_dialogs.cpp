/*
 * Shows the open, save and image dialogs and minimizes a layout's root window. The public dialog
 * functions differ only in kind, flags, default filters and the name used for logging;
 * show_dialog_ fills in one request for them and waits for the platform to return a path. The
 * owner window comes from the layout_windows object handed to register_layout_windows; until that
 * call no owner is looked up and minimizing does nothing.
 */
#include "core/shell/file_dialogs.h"

#include "core/log/log.h"
#include "core/shell/layout_windows.h"
#include "platform/shell/file_dialog.h"

#include <mutex>

namespace {

// Guards registered_windows only; it is not held while a dialog is open or while a caller uses the
// windows object.
std::mutex windows_lock;
std::shared_ptr<layout_windows> registered_windows;

// Hands out a copy of the pointer, so the object stays alive for the caller even if another one is
// registered meanwhile.
std::shared_ptr<layout_windows> windows_() {
    std::lock_guard<std::mutex> hold(windows_lock);
    return registered_windows;
}

// Longest path the dialogs hand back, terminator included.
const size_t max_path_length = 2048;

std::string show_dialog_(const char* name, platform::shell::dialog_kind kind, unsigned flags,
                         const std::shared_ptr<pui::notus_layout>& layout,
                         const std::string& owner_element, const file_filters& filters,
                         const file_filters& default_filters, const std::string& initial_folder) {
    platform::shell::file_dialog_request request;
    request.kind = kind;
    request.flags = flags;
    request.max_path = max_path_length;
    request.filter_index = 1;
    request.filters = filters.empty() ? default_filters : filters;
    request.initial_folder = initial_folder;
    if (auto windows = windows_())
        request.owner =
            windows->dialog_owner(layout, owner_element.empty() ? "$$root" : owner_element);
    // The caller gets the same empty path as after a cancel, so the log line alone tells the two
    // apart.
    if (!platform::shell::file_chooser_available()) {
        log_line line(product_prefix);
        line << name << ": no file chooser available";
        line.flush_error();
        return {};
    }
    return platform::shell::show_file_dialog(request);
}

const file_filters all_files{{"All (*.*)", "*.*"}};

} // namespace

// Replaces the former object; a null pointer switches owner lookup and minimizing off. If this was
// the last reference, the old object is destroyed while the lock is held, so its destructor must
// not call functions here that take the lock.
void register_layout_windows(std::shared_ptr<layout_windows> windows) {
    std::lock_guard<std::mutex> hold(windows_lock);
    registered_windows = std::move(windows);
}

void minimize_root_window(const std::shared_ptr<pui::notus_layout>& layout) {
    if (auto windows = windows_())
        windows->minimize_root(layout);
}

std::string show_open_file_dialog(const std::shared_ptr<pui::notus_layout>& layout,
                                  const std::string& owner_element, const file_filters& filters,
                                  const std::string& initial_folder) {
    return show_dialog_("show_open_file_dialog", platform::shell::dialog_kind::open,
                        platform::shell::ofn_path_must_exist | platform::shell::ofn_file_must_exist,
                        layout, owner_element, filters, all_files, initial_folder);
}

std::string show_save_file_dialog(const std::shared_ptr<pui::notus_layout>& layout,
                                  const std::string& owner_element, const file_filters& filters,
                                  const std::string& initial_folder) {
    // ofn_file_must_exist is left out, since the user may type the name of a new file;
    // ofn_overwrite_prompt covers an existing one.
    return show_dialog_("show_save_file_dialog", platform::shell::dialog_kind::save,
                        platform::shell::ofn_overwrite_prompt |
                            platform::shell::ofn_path_must_exist,
                        layout, owner_element, filters, all_files, initial_folder);
}

std::string show_open_image_dialog(const std::shared_ptr<pui::notus_layout>& layout,
                                   const std::string& owner_element, const file_filters& filters,
                                   const std::string& initial_folder) {
    static const file_filters image_files{
        {"Image Files (*.jpg;*.jpeg;*.png;*.gif;*.bmp)", "*.jpg;*.jpeg;*.png;*.gif;*.bmp"},
        {"All (*.*)", "*.*"}};
    return show_dialog_("show_open_image_dialog", platform::shell::dialog_kind::open,
                        platform::shell::ofn_path_must_exist | platform::shell::ofn_file_must_exist,
                        layout, owner_element, filters, image_files, initial_folder);
}
