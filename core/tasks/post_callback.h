// A callback bound to a queue: calling it does not run the function but
// posts it, with copies of the arguments of the moment, to the queue behind
// a safe reference. The call runs on that queue's thread while the queue
// exists and is dropped, silently, once it is gone.
//
// This is how answers and events made on the UI thread travel back to the
// frame, control or applet that asked for them. Holding a post_callback keeps
// the queue's reference alive, not the queue.
#pragma once

#include "core/tasks/aqueue.h"

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace bat {

template <class F> struct post_callback;

template <class... A> struct post_callback<void(A...)> {
    using reference_ptr = std::shared_ptr<tb::aqueue::safe_reference>;
    using function_type = std::function<void(A...)>;

    post_callback() = default;
    post_callback(reference_ptr owner, function_type f)
        : reference(std::move(owner)), function(std::move(f)) {}
    post_callback(const post_callback&) = default;
    post_callback(post_callback&&) noexcept = default;
    post_callback& operator=(const post_callback&) = default;
    post_callback& operator=(post_callback&&) noexcept = default;
    // The function goes first: whatever it holds is released while the
    // reference, and so the queue's liveness token, is still held.
    ~post_callback() {
        function = nullptr;
        reference.reset();
    }

    // Posts the function bound to copies of the arguments. Does nothing
    // without a reference or a function.
    void operator()(A... args) const {
        if (!reference || !function)
            return;
        reference->post([f = function, bound = std::make_tuple(std::decay_t<A>(
                                           args)...)]() mutable { std::apply(f, bound); });
    }

    reference_ptr reference;
    function_type function;
};

} // namespace bat
