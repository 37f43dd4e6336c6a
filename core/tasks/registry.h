// How a lower layer makes what a higher one implements.
//
// Where code needs an object whose implementation sits in a layer above it
// (the main window's reading frames, the page host of web boxes, the 3D
// module's scene loader), the lower layer declares a registry of that
// object's maker, the higher layer's maker is registered there, and the
// lower layer asks the registry. The program registers every maker at its
// start, in one place (app/registrations.cpp); tests register doubles.
//
// A registry is the one process-wide slot of a call signature, for example
// `tb::registry<std::unique_ptr<loader>(const std::shared_ptr<scene>&)>`,
// named by an alias beside the interface it makes. Any thread: the maker is
// copied out under the lock and called outside it, so a maker may take its
// time, and may itself register.
#pragma once

#include "core/tasks/guarded.h"

#include <functional>
#include <utility>

namespace tb {

template <class Signature> struct registry;

template <class R, class... A> struct registry<R(A...)> {
    using factory = std::function<R(A...)>;

    // Registers the maker (an empty one: none).
    static void set(factory make) { *slot_().lock() = std::move(make); }
    static bool registered() { return static_cast<bool>(*slot_().lock()); }
    // A copy of the registered maker; empty without one.
    static factory get() { return *slot_().lock(); }
    // What the registered maker makes; an empty R (null) without one. What
    // the maker throws reaches the caller.
    static R make(A... args) {
        const factory made = get();
        return made ? made(std::forward<A>(args)...) : R();
    }

private:
    static guarded<factory>& slot_() {
        static auto* slot = new guarded<factory>; // to the end of the process
        return *slot;
    }
};

} // namespace tb
