#include "text/shaping/cluster_list.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::text::shaping {
namespace {

TEST(ClusterList, KeepsEveryOffsetInOrderInlineAndSpilled) {
    for (std::size_t n = 0; n <= 6; ++n) {
        ClusterList list;
        std::vector<std::uint32_t> model;
        for (std::uint32_t i = 0; i < n; ++i) {
            list.push_back(10 * i + 7);
            model.push_back(10 * i + 7);
        }
        EXPECT_EQ(list, model) << n;
        EXPECT_EQ(list.size(), n);
        ClusterList copy = list;
        copy.append(model.begin(), model.end());
        std::vector<std::uint32_t> twice = model;
        twice.insert(twice.end(), model.begin(), model.end());
        EXPECT_EQ(copy, twice) << n;
        EXPECT_EQ(list, model) << n;  // the copy shares nothing
        ClusterList moved = std::move(copy);
        EXPECT_EQ(moved, twice) << n;
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
        moved = {4, 5};
        EXPECT_EQ(moved, (std::vector<std::uint32_t>{4, 5}));
        moved.clear();
        EXPECT_TRUE(moved.empty());
    }
}

}  // namespace
}  // namespace qv::text::shaping
