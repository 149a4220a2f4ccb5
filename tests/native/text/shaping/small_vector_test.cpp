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

}  // namespace
}  // namespace qv::text::shaping
