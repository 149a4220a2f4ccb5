// The CPU prism of one ring: what it makes of rings that lose points to the
// merge (nothing rather than a failure), the order and facing of its parts,
// and the uvs of the caps and walls.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mesh/extrusion/prism_extrusion.hpp"

namespace qv::mesh::extrusion {
namespace {

using Ring = std::vector<std::array<float, 2>>;

bool empty(const PrismArrays& p) {
    return p.positions.empty() && p.indices.empty() && p.normals.empty() && p.uvs.empty();
}

TEST(PrismExtrusion, RingsWithoutAreaGiveFourEmptyArrays) {
    const Ring cases[] = {
        {},
        {{0, 0}, {1, 0}},
        {{0, 0}, {1, 0}, {1, 5e-7f}},          // the last point merges into the one before
        {{0, 0}, {1, 0}, {2, 0}},              // collinear: the fill makes no triangle
        {{0, 0}, {1, 0}, {0, 0}},              // the closing point is dropped
    };
    for (const Ring& ring : cases) EXPECT_TRUE(empty(extrude_polygon(ring, 1.0f))) << ring.size();
}

TEST(PrismExtrusion, ClockwiseRingIsTurnedRoundSoWallsFaceOutwards) {
    const Ring clockwise{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
    const PrismArrays p = extrude_polygon(clockwise, 3.0f);
    ASSERT_EQ(p.positions.size(), 4u + 4u + 16u);
    // Each wall's normal points away from the square's centre (1, *, 1).
    for (std::size_t w = 8; w < p.positions.size(); w += 4) {
        const auto& a = p.positions[w];
        const auto& b = p.positions[w + 1];
        const float mid_x = (a[0] + b[0]) / 2 - 1, mid_z = (a[2] + b[2]) / 2 - 1;
        EXPECT_GT(mid_x * p.normals[w][0] + mid_z * p.normals[w][2], 0.0f);
        EXPECT_EQ(p.normals[w][1], 0.0f);
        EXPECT_EQ(p.positions[w + 2][1], 3.0f);
    }
}

TEST(PrismExtrusion, WallUvsRunAlongThePerimeterAndCapUvsSpanTheBox) {
    const Ring ring{{0, 0}, {3, 0}, {3, 1}, {0, 1}};  // perimeter 8
    const PrismArrays p = extrude_polygon(ring, 1.0f);
    ASSERT_EQ(p.uvs.size(), 24u);
    for (std::size_t v = 0; v < 8; ++v) {
        EXPECT_FLOAT_EQ(p.uvs[v][0], p.positions[v][0] / 3.0f);
        EXPECT_FLOAT_EQ(p.uvs[v][1], p.positions[v][2] / 1.0f);
    }
    // The last ring point's u is 1, not 7/8: the third wall runs to 1 and
    // the closing one spans nothing.
    const float starts[] = {0.0f, 3.0f / 8, 4.0f / 8, 1.0f};
    const float ends[] = {3.0f / 8, 4.0f / 8, 1.0f, 1.0f};
    for (std::size_t w = 0; w < 4; ++w) {
        const std::size_t first = 8 + 4 * w;
        EXPECT_FLOAT_EQ(p.uvs[first][0], starts[w]);
        EXPECT_FLOAT_EQ(p.uvs[first + 1][0], ends[w]);
        EXPECT_EQ(p.uvs[first][1], 0.0f);
        EXPECT_EQ(p.uvs[first + 3][1], 1.0f);
    }
}

TEST(PrismExtrusion, WallTrianglesAreTheTwoHalvesOfTheirQuad) {
    const PrismArrays p = extrude_polygon(Ring{{0, 0}, {1, 0}, {0, 1}}, 1.0f);
    ASSERT_EQ(p.indices.size(), 24u);
    const std::vector<std::uint32_t> first_wall(p.indices.begin() + 6, p.indices.begin() + 12);
    EXPECT_EQ(first_wall, (std::vector<std::uint32_t>{6, 8, 7, 8, 9, 7}));
}

}  // namespace
}  // namespace qv::mesh::extrusion
