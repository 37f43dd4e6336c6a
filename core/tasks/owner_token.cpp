/*
 * Hands out unique tokens from an atomic counter, the first being 1.
 */
#include "core/tasks/owner_token.h"

#include <atomic>

namespace tb {

owner_token owner_token::next() {
    static std::atomic<std::uint64_t> counter{0};
    return owner_token{counter.fetch_add(1, std::memory_order_relaxed) + 1};
}

} // namespace tb
