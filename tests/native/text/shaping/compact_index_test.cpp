#include "text/shaping/compact_index.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace qv::text::shaping {
namespace {

// Four bytes that read as std::optional<std::size_t> would, for every
// index a run or a chain can hold; a larger one stays past the end.
TEST(CompactIndex, ReadsAsAnOptionalIndex) {
    static_assert(sizeof(CompactIndex) == 4);
    constexpr std::size_t kTop = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::optional<std::size_t> written;
        std::optional<std::size_t> read;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {0, 0},
        {1, 1},
        {CompactIndex::kMax, CompactIndex::kMax},
        // past the largest kept: still past the end of any run, never none
        {kTop, CompactIndex::kMax},
        {std::size_t{1} << 40, CompactIndex::kMax},
        {std::numeric_limits<std::size_t>::max(), CompactIndex::kMax},
    };
    for (const Case& c : cases) {
        const CompactIndex index = c.written;
        EXPECT_EQ(index.has_value(), c.read.has_value());
        EXPECT_EQ(static_cast<bool>(index), c.read.has_value());
        EXPECT_EQ(std::optional<std::size_t>(index), c.read);
        EXPECT_TRUE(index == c.read);
        EXPECT_EQ(index == std::nullopt, !c.read);
        if (c.read) {
            EXPECT_EQ(*index, *c.read);
            EXPECT_TRUE(index == *c.read);
            EXPECT_FALSE(index == *c.read - 1);
            EXPECT_EQ(index.value_or(7), *c.read);
        } else {
            EXPECT_EQ(index.value_or(7), 7u);
            // none equals no index, 0 included
            EXPECT_FALSE(index == std::size_t{0});
            EXPECT_FALSE(index == CompactIndex(std::size_t{0}));
        }
    }
}

TEST(CompactIndex, AssignsAndResets) {
    CompactIndex index;
    EXPECT_FALSE(index);
    index = std::size_t{3};
    EXPECT_EQ(index, std::optional<std::size_t>(3));
    index = std::optional<std::size_t>{};
    EXPECT_FALSE(index);
    index = 0;
    EXPECT_TRUE(index);
    EXPECT_EQ(*index, 0u);
    index.reset();
    EXPECT_EQ(index, std::nullopt);
    EXPECT_EQ(index, CompactIndex());
}

}  // namespace
}  // namespace qv::text::shaping
