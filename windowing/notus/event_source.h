// Event sources (a signal of function objects, called synchronously in the
// order they connected) and shared connections. The signal library stays in
// event_source.cpp; subscribers are stored type-erased.
#pragma once

#include <functional>
#include <memory>

namespace notus {

// A shared handle to one signal connection; the connection is cut when the
// last copy is destroyed.
class shared_connection {
public:
    struct holder;
    shared_connection() = default;
    explicit shared_connection(std::shared_ptr<holder> h) : holder_(std::move(h)) {}
    void disconnect();
    bool connected() const;
    explicit operator bool() const { return holder_ != nullptr; }

private:
    std::shared_ptr<holder> holder_;
};

namespace details {

class signal_base {
public:
    signal_base();
    ~signal_base();
    signal_base(const signal_base&) = delete;
    signal_base& operator=(const signal_base&) = delete;
    shared_connection connect(std::function<void(void*)> slot);
    void emit(void* arg);
    std::size_t subscribers() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace details

template <class E> class event_source {
public:
    using event_type = E;
    shared_connection connect(std::function<void(E&)> f) {
        return signal_.connect([f = std::move(f)](void* p) { f(*static_cast<E*>(p)); });
    }
    void emit(E& e) { signal_.emit(&e); }
    void emit(E&& e) { signal_.emit(&e); }
    std::size_t subscribers() const { return signal_.subscribers(); }

private:
    details::signal_base signal_;
};

} // namespace notus
