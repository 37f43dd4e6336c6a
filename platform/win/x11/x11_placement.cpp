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
    auto found = pending_.find(w);
    bool ours = false;
    bool latest = false;
    if (found != pending_.end()) {
        auto& q = found->second;
        auto it = std::find(q.begin(), q.end(), actual);
        if (it != q.end()) {
            ours = true;
            latest = it + 1 == q.end();
            q.erase(q.begin(), it + 1); // answered, and so is everything asked before it
        }
        if (q.empty())
            pending_.erase(found);
    }
    if (actual == believed)
        return false;
    // A late answer to an earlier request is not news; the answer to our
    // latest one that the desktop does not hold is (an outside change came
    // in between).
    return !ours || latest;
}

void placement_tracker::forget(std::uintptr_t w) {
    pending_.erase(w);
}

} // namespace platform::win::x11
