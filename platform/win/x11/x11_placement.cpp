#include "platform/win/x11/x11_placement.h"

#include <algorithm>

namespace platform::win::x11 {
namespace {

// Requests that are never answered (a window manager that drops them) must
// not pile up.
constexpr std::size_t most_pending = 32;

} // namespace

void placement_tracker::requested(std::uintptr_t w, rect r) {
    auto& q = pending_[w];
    if (!q.empty() && q.back() == r)
        return;
    q.push_back(r);
    if (q.size() > most_pending)
        q.pop_front();
}

bool placement_tracker::outside_change(std::uintptr_t w, rect actual, rect believed) {
    bool ours = false;
    bool latest = false;
    if (auto found = pending_.find(w); found != pending_.end()) {
        auto& q = found->second;
        auto it = std::find(q.begin(), q.end(), actual);
        if (it != q.end()) {
            ours = true;
            latest = it + 1 == q.end();
            // Answered, and so is everything asked before it.
            auto& done = answered_[w];
            done.insert(done.end(), q.begin(), it + 1);
            while (done.size() > most_pending)
                done.pop_front();
            q.erase(q.begin(), it + 1);
        }
        if (q.empty())
            pending_.erase(found);
    }
    if (!ours) {
        if (auto done = answered_.find(w); done != answered_.end())
            ours =
                std::find(done->second.begin(), done->second.end(), actual) != done->second.end();
    }
    if (actual == believed)
        return false;
    // A late answer to an earlier request is not news; the answer to our
    // latest one that the desktop does not hold is (an outside change came
    // in between).
    if (!ours)
        answered_.erase(w); // moved from outside: what we asked before is history
    return !ours || latest;
}

void placement_tracker::forget(std::uintptr_t w) {
    pending_.erase(w);
    answered_.erase(w);
}

} // namespace platform::win::x11
