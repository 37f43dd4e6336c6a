/*
 * Checks that concurrent writers to a guarded vector lose no element and that a const reference
 * can be locked for reading.
 */
#include "core/tasks/guarded.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(guarded, writers_on_many_threads_lose_nothing) {
    tb::guarded<std::vector<int>> shared(std::size_t(1), 7);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&shared, t] {
            for (int i = 0; i < 1000; ++i)
                shared.lock()->push_back(t);
        });
    for (auto& w : writers)
        w.join();
    const tb::guarded<std::vector<int>>& reader = shared;
    auto data = reader.lock();
    // One initial element plus 4 threads times 1000 pushes gives 4001.
    EXPECT_EQ(data->size(), 4001u);
    EXPECT_EQ((*data)[0], 7);
}

} // namespace
