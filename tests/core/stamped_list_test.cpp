#include "core/stamped_list.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

using namespace kivo;

TEST(StampedList, EveryWriteMovesTheStampAndACopyKeepsIt) {
    StampedList<int> list;
    EXPECT_EQ(list.stamp(), 0u);
    std::set<std::uint64_t> seen{list.stamp()};
    const auto moved = [&] { return seen.insert(list.stamp()).second; };

    list = std::vector<int>{1, 2, 3};
    EXPECT_TRUE(moved());
    // The same size and buffer, one value changed in place.
    const int *buffer = list.data();
    list.edit([](std::vector<int> &rows) { rows[1] = 5; });
    EXPECT_EQ(list.data(), buffer);
    EXPECT_TRUE(moved());
    EXPECT_EQ(list.items(), (std::vector<int>{1, 5, 3}));
    // Replaced by a list of the same size, copied into the same buffer.
    const std::vector<int> next{7, 8, 9};
    list.edit([&](std::vector<int> &rows) { rows = next; });
    EXPECT_EQ(list.data(), buffer);
    EXPECT_TRUE(moved());
    list = next;
    EXPECT_TRUE(moved());
    list = {7, 8, 9};
    EXPECT_TRUE(moved());
    list.push_back(4);
    EXPECT_TRUE(moved());
    // An edit that throws half-way still moves the stamp.
    EXPECT_THROW(list.edit([](std::vector<int> &rows) {
        rows[0] = 0;
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_TRUE(moved());

    const StampedList<int> copy = list;
    EXPECT_EQ(copy.stamp(), list.stamp());
    EXPECT_EQ(copy.items(), list.items());

    // Another list never takes a stamp seen before, nor does a list moved from.
    StampedList<int> other(std::vector<int>{7, 8, 9});
    EXPECT_TRUE(seen.insert(other.stamp()).second);
    StampedList<int> taken = std::move(other);
    EXPECT_TRUE(seen.insert(other.stamp()).second);
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(taken.size(), 3u);

    list.clear();
    EXPECT_TRUE(moved());
}
