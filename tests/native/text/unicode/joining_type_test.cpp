#include "text/unicode/joining_type.hpp"

#include <gtest/gtest.h>

namespace qv::text::unicode {
namespace {

TEST(JoiningTypeTable, CoversTheCodeSpaceWithoutGaps) {
    const auto ranges = joining_type_ranges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().last, 0x10FFFFu);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i].first, ranges[i].last) << i;
        EXPECT_LE(ranges[i].type, 5u) << i;
        if (i) {
            EXPECT_EQ(ranges[i].first, ranges[i - 1].last + 1) << i;
            // Neighbours of one value are merged.
            EXPECT_NE(ranges[i].type, ranges[i - 1].type) << i;
        }
    }
}

// The low code points' own table gives what the ranges say, every one of
// them and past the table's end.
TEST(JoiningTypeTable, EveryLowCodePointGivesItsRangesType) {
    const auto ranges = joining_type_ranges();
    std::size_t r = 0;
    for (std::uint32_t cp = 0; cp < 0x1100; ++cp) {
        while (ranges[r].last < cp) ++r;
        ASSERT_EQ(static_cast<int>(joining_type_of(cp)), static_cast<int>(ranges[r].type)) << std::hex << cp;
    }
}

TEST(JoiningTypeTable, ValueNumbers) {
    EXPECT_EQ(static_cast<int>(JoiningType::DualJoining), 0);
    EXPECT_EQ(static_cast<int>(JoiningType::JoinCausing), 1);
    EXPECT_EQ(static_cast<int>(JoiningType::LeftJoining), 2);
    EXPECT_EQ(static_cast<int>(JoiningType::NonJoining), 3);
    EXPECT_EQ(static_cast<int>(JoiningType::RightJoining), 4);
    EXPECT_EQ(static_cast<int>(JoiningType::Transparent), 5);
}

TEST(JoiningTypeTable, CodePoints) {
    struct Case {
        std::uint32_t first, last;
        JoiningType type;
    };
    const Case cases[] = {
        {0x0628, 0x0628, JoiningType::DualJoining},    // BEH
        {0x0640, 0x0640, JoiningType::JoinCausing},    // TATWEEL
        {0x07FA, 0x07FA, JoiningType::JoinCausing},
        {0x0883, 0x0885, JoiningType::JoinCausing},
        {0x180A, 0x180A, JoiningType::JoinCausing},
        {0x200D, 0x200D, JoiningType::JoinCausing},    // ZERO WIDTH JOINER
        {0xA872, 0xA872, JoiningType::LeftJoining},
        {0x10ACD, 0x10ACD, JoiningType::LeftJoining},
        {0x10AD7, 0x10AD7, JoiningType::LeftJoining},
        {0x10D00, 0x10D00, JoiningType::LeftJoining},
        {0x10FCB, 0x10FCB, JoiningType::LeftJoining},
        {0x0621, 0x0621, JoiningType::NonJoining},     // HAMZA
        {0x200C, 0x200C, JoiningType::NonJoining},     // ZERO WIDTH NON-JOINER
        {0x0020, 0x0020, JoiningType::NonJoining},
        {0x0041, 0x005A, JoiningType::NonJoining},
        {0x0061, 0x007A, JoiningType::NonJoining},
        {0x0627, 0x0627, JoiningType::RightJoining},   // ALEF
        {0x064B, 0x065F, JoiningType::Transparent},
        {0x00AD, 0x00AD, JoiningType::Transparent},    // SOFT HYPHEN, a format character
        {0x0300, 0x036F, JoiningType::Transparent},
        {0x10FFFF, 0x10FFFF, JoiningType::NonJoining},
        {0x110000, 0x110000, JoiningType::NonJoining},
        {0xFFFFFFFF, 0xFFFFFFFF, JoiningType::NonJoining},
    };
    for (const auto& c : cases) {
        for (std::uint32_t cp = c.first; cp <= c.last && cp >= c.first; ++cp) {
            EXPECT_EQ(joining_type_of(cp), c.type) << std::hex << cp;
            if (cp == 0xFFFFFFFF) break;
        }
    }
}

}  // namespace
}  // namespace qv::text::unicode
