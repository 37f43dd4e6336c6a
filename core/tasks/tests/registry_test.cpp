/*
 * Exercises a registry that keeps one replaceable maker function for each signature and creates
 * objects through it. The tests register a maker, call make and check the object, the null result
 * without a maker, exceptions, replacement from inside a maker, and use from several threads.
 */
#include "core/tasks/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct widget {
    std::string name;
};
struct gadget {
    int size = 0;
};

using widget_registry = tb::registry<std::unique_ptr<widget>(const std::string& name)>;
using gadget_registry = tb::registry<std::shared_ptr<gadget>(int size)>;

// The registered makers are static state that outlives a test, so both slots are emptied
// afterwards; otherwise the next test's check for an unregistered slot could fail.
struct registry : ::testing::Test {
    void TearDown() override {
        widget_registry::set({});
        gadget_registry::set({});
    }
};

TEST_F(registry, makes_through_the_registered_maker_and_nothing_without_one) {
    EXPECT_FALSE(widget_registry::registered());
    EXPECT_EQ(widget_registry::make("a"), nullptr);
    widget_registry::set(
        [](const std::string& name) { return std::make_unique<widget>(widget{name}); });
    ASSERT_TRUE(widget_registry::registered());
    const auto made = widget_registry::make("a");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "a");
    // Each signature has a slot of its own.
    EXPECT_FALSE(gadget_registry::registered());
    widget_registry::set({});
    EXPECT_EQ(widget_registry::make("a"), nullptr);
}

TEST_F(registry, what_the_maker_throws_reaches_the_caller) {
    widget_registry::set(
        [](const std::string&) -> std::unique_ptr<widget> { throw std::runtime_error("no skin"); });
    EXPECT_THROW(widget_registry::make("a"), std::runtime_error);
}

TEST_F(registry, a_maker_may_register_while_it_makes) {
    // The maker replaces itself while running. The call in progress still finishes with the old
    // one and gives 3; the next call uses the replacement and gives -1.
    gadget_registry::set([](int size) {
        gadget_registry::set([](int) { return std::make_shared<gadget>(gadget{-1}); });
        return std::make_shared<gadget>(gadget{size});
    });
    EXPECT_EQ(gadget_registry::make(3)->size, 3);
    EXPECT_EQ(gadget_registry::make(3)->size, -1);
}

TEST_F(registry, registrations_and_makes_on_many_threads) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 500; ++i) {
                // Threads 0 and 2 register while 1 and 3 make. A make that comes before the first
                // registration returns null and is skipped, not counted as wrong.
                if (t % 2 == 0)
                    gadget_registry::set(
                        [](int size) { return std::make_shared<gadget>(gadget{size}); });
                else if (const auto g = gadget_registry::make(i))
                    wrong += g->size == i ? 0 : 1;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(gadget_registry::registered());
    EXPECT_EQ(gadget_registry::make(5)->size, 5);
}

} // namespace
