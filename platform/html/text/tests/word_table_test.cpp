#include "platform/html/text/word_table.h"

#include <gtest/gtest.h>

#include <string>

using platform::html::word_metrics;
using platform::html::word_table;

namespace {

word_metrics metrics_of(int n) {
    return {n, -n, n + 1};
}

void expect_metrics(const word_table& table, std::string_view word, int n) {
    SCOPED_TRACE(std::string(word));
    const word_metrics* m = table.find(word);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->width, n);
    EXPECT_EQ(m->ink_top, -n);
    EXPECT_EQ(m->ink_bottom, n + 1);
}

} // namespace

TEST(word_table, finds_each_word_it_keeps_and_no_other) {
    using namespace std::string_literals;
    word_table table;
    EXPECT_EQ(table.find("whale"), nullptr);
    // Words that differ only in length, in a last byte, by a zero byte or
    // in letter case are different words; a word may be longer than the
    // blocks the table writes words into.
    const std::string words[] = {"whale",    "whales",
                                 "whal",     "Whale",
                                 "a",        " ",
                                 "wh\0ale"s, "\xC3\xA9t\xC3\xA9",
                                 "",         std::string(40000, 'x'),
                                 "b"};
    int n = 0;
    for (const auto& w : words)
        table.add(w, metrics_of(n++));
    EXPECT_EQ(table.size(), std::size(words));
    n = 0;
    for (const auto& w : words)
        expect_metrics(table, w, n++);
    EXPECT_EQ(table.find("wha"), nullptr);
    EXPECT_EQ(table.find("whale "), nullptr);
    EXPECT_EQ(table.find("wh"s + '\0'), nullptr);
}

TEST(word_table, keeps_every_word_as_it_grows_and_none_once_cleared) {
    // Far past the first size of the table, so that it grows many times
    // and words collide on their first slot.
    word_table table;
    const int count = 50000;
    for (int i = 0; i < count; ++i)
        table.add("w" + std::to_string(i), metrics_of(i));
    EXPECT_EQ(table.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        expect_metrics(table, "w" + std::to_string(i), i);
    EXPECT_EQ(table.find("w" + std::to_string(count)), nullptr);

    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find("w1"), nullptr);
    table.add("w1", metrics_of(5));
    expect_metrics(table, "w1", 5);
}
