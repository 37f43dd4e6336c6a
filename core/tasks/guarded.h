// Data reachable only under its lock.
//
// A `guarded<T>` owns a T and the mutex that guards it. The T is reached
// only through `lock()`, whose handle holds the mutex for as long as it
// lives, so no code can touch the data and forget the lock. Keep a handle
// for as short as the work needs, and never call out to code that may take
// the same lock while holding one.
#pragma once

#include <mutex>
#include <utility>

namespace tb {

template <class T> class guarded {
public:
    // The data, with the mutex held until the handle goes.
    template <class U> class locked {
    public:
        U& operator*() const { return *value_; }
        U* operator->() const { return value_; }

    private:
        friend class guarded;
        locked(std::mutex& mutex, U& value) : hold_(mutex), value_(&value) {}

        std::unique_lock<std::mutex> hold_;
        U* value_;
    };

    template <class... A> explicit guarded(A&&... initial) : value_(std::forward<A>(initial)...) {}
    guarded(const guarded&) = delete;
    guarded& operator=(const guarded&) = delete;

    [[nodiscard]] locked<T> lock() { return locked<T>(mutex_, value_); }
    [[nodiscard]] locked<const T> lock() const { return locked<const T>(mutex_, value_); }

private:
    mutable std::mutex mutex_;
    T value_;
};

} // namespace tb
