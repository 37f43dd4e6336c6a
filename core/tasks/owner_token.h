// Identity of a cancellable piece of pending work.
//
// An owner token names one pending delayed call (or a group of them) of an
// object, or one job it started in the download cache. Tokens are numbers
// drawn from a process-wide counter and never handed out twice, so a cancel
// request that is still on its way can never match work that was started
// later with a new token.
#pragma once

#include <cstdint>
#include <functional>

namespace tb {

struct owner_token {
    // 0 is "no owner"; every token from next() is above it.
    std::uint64_t id = 0;

    // A token never handed out before. Callable from any thread.
    static owner_token next();

    explicit operator bool() const { return id != 0; }
    friend bool operator==(owner_token a, owner_token b) { return a.id == b.id; }
    friend bool operator!=(owner_token a, owner_token b) { return a.id != b.id; }
    friend bool operator<(owner_token a, owner_token b) { return a.id < b.id; }
};

} // namespace tb

template <> struct std::hash<tb::owner_token> {
    std::size_t operator()(tb::owner_token t) const noexcept {
        return std::hash<std::uint64_t>()(t.id);
    }
};
