/*
 * Gets a path from the user by running zenity as a child process, or on the headless desktop by
 * recording the request and calling a scripted responder. Both ways give one string, empty for a
 * cancelled dialog, which passes the same length check before it is returned. The responder and
 * the recorded requests are shared by the whole process under one mutex.
 */
#include "platform/shell/file_dialog.h"

#include "platform/shell/backend.h"
#include "platform/shell/child_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace platform::shell {

namespace {

std::mutex headless_lock;
std::function<std::string(const file_dialog_request&)> headless_responder;
std::vector<file_dialog_request> headless_requests;

bool zenity_available_() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/zenity").c_str(), X_OK) == 0)
            return true;
    return false;
}

// "desc | *.a *.b" from {desc, "*.a;*.b"}.
std::string zenity_filter_(const std::pair<std::string, std::string>& filter) {
    std::string patterns = filter.second;
    for (char& c : patterns)
        if (c == ';')
            c = ' ';
    return filter.first + " | " + patterns;
}

std::string run_zenity_(const file_dialog_request& request) {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    if (request.kind == dialog_kind::save) {
        argv.push_back("--save");
        if (request.flags & ofn_overwrite_prompt)
            argv.push_back("--confirm-overwrite");
    }
    if (!request.initial_folder.empty()) {
        std::string folder = request.initial_folder;
        if (folder.back() != '/')
            folder += '/';
        // The slash at the end makes zenity open the folder itself; without it the last part would
        // be taken for a file name.
        argv.push_back("--filename=" + folder);
    }
    // zenity shows the first filter first: put the chosen one in front.
    std::vector<std::pair<std::string, std::string>> filters = request.filters;
    // With filter_index 3, filters A, B, C, D become C, A, B, D: the others keep their order. An
    // index of 0 or past the end leaves the list alone.
    if (request.filter_index >= 1 && request.filter_index <= filters.size())
        std::rotate(filters.begin(), filters.begin() + (request.filter_index - 1),
                    filters.begin() + request.filter_index);
    for (const auto& filter : filters)
        argv.push_back("--file-filter=" + zenity_filter_(filter));

    // A cancelled zenity exits with a non-zero status, so it comes back as empty text here.
    std::string chosen = read_child_output(argv, false);
    while (!chosen.empty() && chosen.back() == '\n')
        chosen.pop_back();
    return chosen;
}

} // namespace

bool file_chooser_available() {
    return headless() || zenity_available_();
}

std::string show_file_dialog(const file_dialog_request& request) {
    std::string chosen;
    if (headless()) {
        std::function<std::string(const file_dialog_request&)> responder;
        {
            std::lock_guard<std::mutex> hold(headless_lock);
            headless_requests.push_back(request);
            // Copied under the lock and called after its release, so that a responder may itself
            // call dialog_requests or set_dialog_responder without a deadlock.
            responder = headless_responder;
        }
        if (responder)
            chosen = responder(request);
    } else if (zenity_available_()) {
        chosen = run_zenity_(request);
    } else {
        return {};
    }
    // A path that does not fit the caller's buffer is not returned cut short.
    if (chosen.size() + 1 > request.max_path)
        return {};
    return chosen;
}

namespace headless_shell {

void set_dialog_responder(std::function<std::string(const file_dialog_request&)> responder) {
    std::lock_guard<std::mutex> hold(headless_lock);
    headless_responder = std::move(responder);
}

std::vector<file_dialog_request> dialog_requests() {
    std::lock_guard<std::mutex> hold(headless_lock);
    return headless_requests;
}

void clear_dialog_requests() {
    std::lock_guard<std::mutex> hold(headless_lock);
    headless_requests.clear();
}

} // namespace headless_shell

} // namespace platform::shell
