/*
 * Hands the manager's notifications to its owner as items of the manager's queue, so a callback
 * runs later and not inside the code that reports. A call whose callback is empty ends without
 * queuing anything. Otherwise the callback and its argument are copied into the queued item, so an
 * owner that drops a callback afterwards does not disturb one already on its way.
 */
#include "data/manager/manager_notices.h"

#include "core/tasks/aqueue.h"

#include <utility>

namespace vqm {

notifier::notifier(tb::aqueue& queue, manager_callbacks callbacks)
    : queue_(queue), callbacks_(std::move(callbacks)) {}

void notifier::post(const std::function<void()>& f) const {
    if (f)
        queue_.post(f);
}

// The table goes as a shared pointer, so its text is not copied.
void notifier::strings_updated(std::shared_ptr<std::stringstream> table) const {
    if (!callbacks_.strings_updated)
        return;
    auto f = callbacks_.strings_updated;
    queue_.post([f, table] { f(table); });
}

void notifier::upload_error(const std::string& item) const {
    if (!callbacks_.upload_error)
        return;
    auto f = callbacks_.upload_error;
    queue_.post([f, item] { f(item); });
}

void notifier::deleted_elsewhere(const document_deleted& deleted) const {
    if (!callbacks_.deleted_elsewhere)
        return;
    auto f = callbacks_.deleted_elsewhere;
    queue_.post([f, deleted] { f(deleted); });
}

void notifier::trouble(const std::string& text) const {
    if (!callbacks_.trouble)
        return;
    auto f = callbacks_.trouble;
    queue_.post([f, text] { f(text); });
}

void notifier::unsaved(const std::string& text) const {
    if (!callbacks_.unsaved)
        return;
    auto f = callbacks_.unsaved;
    queue_.post([f, text] { f(text); });
}

void notifier::page_access_changed(const page_access& access) const {
    if (!callbacks_.page_access_changed)
        return;
    auto f = callbacks_.page_access_changed;
    queue_.post([f, access] { f(access); });
}

} // namespace vqm
