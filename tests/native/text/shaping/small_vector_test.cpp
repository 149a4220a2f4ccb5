#include "text/shaping/small_vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qv::text::shaping {
namespace {

// Below, at and past the values kept in place: order, copies that share
// nothing, moves that leave the source empty, assignment and clearing.
TEST(SmallVector, KeepsEveryValueInOrderInPlaceAndOnTheHeap) {
    for (std::uint32_t n = 0; n <= 9; ++n) {
        SmallVector<std::uint32_t, 4> list;
        std::vector<std::uint32_t> model;
        for (std::uint32_t i = 0; i < n; ++i) {
            list.push_back(3 * i + 1);
            model.push_back(3 * i + 1);
        }
        EXPECT_EQ(list, model) << n;
        EXPECT_EQ(list.size(), n);
        EXPECT_EQ(list.empty(), n == 0);
        if (n > 0) {
            EXPECT_EQ(list.front(), model.front());
            EXPECT_EQ(list.back(), model.back());
        }
        SmallVector<std::uint32_t, 4> copy = list;
        copy.push_back(99);
        model.push_back(99);
        EXPECT_EQ(copy, model) << n;
        model.pop_back();
        EXPECT_EQ(list, model) << n << ": the copy shares nothing";
        SmallVector<std::uint32_t, 4> moved = std::move(list);
        EXPECT_EQ(moved, model) << n;
        EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
        moved = copy;
        EXPECT_EQ(moved, copy) << n;
        moved = {7, 8};
        EXPECT_EQ(moved, (std::vector<std::uint32_t>{7, 8}));
        moved.clear();
        EXPECT_TRUE(moved.empty());
        moved.push_back(5);
        EXPECT_EQ(moved, (std::vector<std::uint32_t>{5})) << "usable again after clearing";
    }
}

// A value with member defaults (as a rule record has) in a list that grows
// by one of its own values just as it leaves its place for the heap, is
// moved onto a list holding heap memory, and is reused after clearing.
struct Pair {
    std::uint32_t first = 1;
    std::uint32_t second = 2;
    bool operator==(const Pair&) const = default;
};

TEST(SmallVector, OwnValuesMovesOverHeapMemoryAndReuse) {
    SmallVector<Pair, 2> list{{3, 4}, {5, 6}};
    list.push_back(list[0]);  // the list moves to the heap while reading its own value
    EXPECT_EQ(list, (std::vector<Pair>{{3, 4}, {5, 6}, {3, 4}}));
    SmallVector<Pair, 2> spilled{{7, 8}, {9, 10}, {11, 12}, {13, 14}};
    spilled = std::move(list);  // the memory it held is given back, the source's taken
    EXPECT_EQ(spilled, (std::vector<Pair>{{3, 4}, {5, 6}, {3, 4}}));
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
    list.push_back(Pair{});
    EXPECT_EQ(list, (std::vector<Pair>{{1, 2}})) << "usable again after a move";
    spilled.clear();
    for (std::uint32_t i = 0; i < 5; ++i) spilled.push_back({i, i});
    EXPECT_EQ(spilled.size(), 5u);
    EXPECT_EQ(spilled.back(), (Pair{4, 4}));
}

}  // namespace
}  // namespace qv::text::shaping
