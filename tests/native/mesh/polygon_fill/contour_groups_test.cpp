#include "mesh/polygon_fill/contour_groups.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::mesh::polygon_fill {
namespace {

using Groups = std::vector<std::vector<std::uint32_t>>;

TEST(MeetingBoxGroups, BoxesJoinWhenTheyMeetDirectlyOrThroughOthers) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        Groups groups;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{0, 0, 1, 1}}, {{0}}},
        {"apart", {{0, 0, 1, 1}, {2, 0, 3, 1}, {4, 0, 5, 1}}, {{0}, {1}, {2}}},
        // A glyph's hole lies inside its outline.
        {"inside", {{0, 0, 10, 10}, {20, 0, 30, 10}, {2, 2, 8, 8}}, {{0, 2}, {1}}},
        {"touching edges meet", {{0, 0, 1, 1}, {1, 0, 2, 1}}, {{0, 1}}},
        {"touching corners meet", {{0, 0, 1, 1}, {1, 1, 2, 2}}, {{0, 1}}},
        // 0 and 2 do not meet, but both meet 1: one set, in index order.
        {"through another", {{0, 0, 1, 1}, {5, 0, 6, 1}, {0.5f, 0.5f, 5.5f, 0.6f}}, {{0, 1, 2}}},
        {"sets ordered by their first member", {{10, 0, 11, 1}, {0, 0, 1, 1}, {10.5f, 0, 12, 1}, {0.5f, 0, 2, 1}},
         {{0, 2}, {1, 3}}},
        // Overlapping in x only, or in y only, is not meeting.
        {"one axis only", {{0, 0, 1, 1}, {0, 2, 1, 3}, {2, 0, 3, 1}}, {{0}, {1}, {2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(meeting_box_groups(c.boxes), c.groups) << c.name;
}

TEST(MeetingBoxGroups, AWideBoxJoinsEverythingItMeetsAcrossTheGrid) {
    // A row of small boxes a cell apart, and an underline spanning all of
    // them: far more cells than a box is entered in, so it is tested
    // against every box instead.
    std::vector<Box> boxes;
    for (int i = 0; i < 100; ++i) boxes.push_back({i * 2.0f, 0, i * 2.0f + 1, 1});
    boxes.push_back({0, 0.5f, 50, 2});
    const Groups groups = meeting_box_groups(boxes);
    ASSERT_EQ(groups.size(), 1u + 74u);
    EXPECT_EQ(groups[0].size(), 27u);  // boxes 0..25 start at or before x = 50, then the underline
    EXPECT_EQ(groups[0].back(), 100u);
    EXPECT_EQ(groups[1], (std::vector<std::uint32_t>{26}));
}

TEST(MeetingBoxGroups, FarApartAndHugeCoordinatesStayExact) {
    // Cells far beyond 32 bits are clamped together: they cost tests, and
    // still only boxes that meet are joined.
    const std::vector<Box> boxes = {{-3e38f, -3e38f, -2.9e38f, -2.9e38f}, {-2.95e38f, -2.95e38f, 1, 1},
                                    {3e38f, 3e38f, 3e38f, 3e38f}, {2e38f, 3e38f, 2.5e38f, 3e38f}};
    EXPECT_EQ(meeting_box_groups(boxes), (Groups{{0, 1}, {2}, {3}}));
}

}  // namespace
}  // namespace qv::mesh::polygon_fill
