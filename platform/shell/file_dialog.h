// The desktop's open and save file choosers.
#pragma once

#include "platform/win/win_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::shell {

// Native window that owns a dialog; null for none.
using owner_window = platform::win::hwnd;

// Option bits of a dialog, with the values the Windows dialogs use.
enum : unsigned {
    ofn_overwrite_prompt = 0x2,
    ofn_path_must_exist = 0x800,
    ofn_file_must_exist = 0x1000,
};

enum class dialog_kind { open, save };

struct file_dialog_request {
    dialog_kind kind = dialog_kind::open;
    owner_window owner = nullptr;
    // {description, pattern}; a pattern may hold several globs split by ';'.
    std::vector<std::pair<std::string, std::string>> filters;
    unsigned filter_index = 1; // 1-based, the filter shown first
    std::string initial_folder;
    unsigned flags = 0;
    size_t max_path = 2048; // longest path the caller takes, terminator included
};

// Whether show_file_dialog can show anything: zenity on the X desktop;
// always on the headless one.
bool file_chooser_available();

// Shows the chooser and blocks until it is closed; the chosen UTF-8 path, or
// empty when the user cancelled, the path is longer than the caller takes,
// or no chooser is available. x11: zenity. Headless: the scripted responder
// answers.
std::string show_file_dialog(const file_dialog_request& request);

namespace headless_shell {

// Answers the dialogs of the headless desktop; without one they are
// cancelled. Every request is recorded.
void set_dialog_responder(std::function<std::string(const file_dialog_request&)> responder);
std::vector<file_dialog_request> dialog_requests();
void clear_dialog_requests();

} // namespace headless_shell

} // namespace platform::shell
