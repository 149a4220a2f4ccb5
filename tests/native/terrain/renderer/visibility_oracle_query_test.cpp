// Which triangle of the CPU visibility oracle a pixel centre shows: the
// rasteriser's tie rules on shared and horizontal edges, the depth window,
// nearest first and the first of equals, and degenerate triangles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "terrain/renderer/inputs/visibility_oracle/oracle_geometry.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_query.hpp"

namespace qv::terrain::renderer {
namespace {

using render::picking::VisibilityIdentity;

struct ScreenTriangle {
    foundation::math::Vec3 a, b, c;
    VisibilityIdentity identity;
};

// An oracle over the given framebuffer triangles, with a real hierarchy.
CpuVisibilityOracle oracle_of(const std::vector<ScreenTriangle>& triangles) {
    CpuVisibilityOracle oracle;
    for (const ScreenTriangle& t : triangles) {
        const auto first = static_cast<std::uint32_t>(oracle.vertices.size());
        oracle.vertices.insert(oracle.vertices.end(), {t.a, t.b, t.c});
        oracle.triangles.push_back({first, first + 1, first + 2});
        oracle.identities.push_back(t.identity);
    }
    auto bvh = build_visibility_oracle_hierarchy(oracle);
    EXPECT_TRUE(bvh.ok());
    if (bvh.ok()) oracle.hierarchy = std::move(*bvh);
    return oracle;
}

// The same triangles in one leaf visited in the given order, so the test
// decides which triangle the query meets first.
CpuVisibilityOracle one_leaf_oracle(const std::vector<ScreenTriangle>& triangles,
                                    std::vector<std::uint32_t> visit_order) {
    CpuVisibilityOracle oracle = oracle_of(triangles);
    mesh::bvh::CpuBvhNode leaf;
    leaf.aabb_min = {-1e6f, -1e6f, -1e6f};
    leaf.aabb_max = {1e6f, 1e6f, 1e6f};
    leaf.left = 0;
    leaf.right = static_cast<std::uint32_t>(visit_order.size());
    leaf.flags = mesh::bvh::CpuBvhNode::kLeafFlag;
    oracle.hierarchy.nodes = {leaf};
    oracle.hierarchy.indices = std::move(visit_order);
    return oracle;
}

std::string text(const std::optional<VisibilityIdentity>& id) {
    return id ? "(" + std::to_string(id->tile_id) + ", " + std::to_string(id->triangle_id) + ")" : "None";
}

constexpr VisibilityIdentity kA{1, 10};
constexpr VisibilityIdentity kB{2, 20};

TEST(VisibilityOracleQueryTest, AnEdgeSharedByTwoTrianglesIsClaimedByExactlyOne) {
    // The square [0, 4]^2 split along its diagonal: the centres (k + 0.5,
    // k + 0.5) lie exactly on the shared edge. Each of the 16 centres
    // belongs to exactly one half, whichever way the halves are wound, and
    // the diagonal goes to the lower-right half, whose diagonal edge runs up
    // the screen (towards smaller y).
    for (const bool reversed : {false, true}) {
        const ScreenTriangle lower_right{{0, 0, 0.5f}, {4, 0, 0.5f}, {4, 4, 0.5f}, kA};
        const ScreenTriangle upper_left{{0, 0, 0.5f}, {4, 4, 0.5f}, {0, 4, 0.5f}, kB};
        const auto wound = [&](ScreenTriangle t) {
            if (reversed) std::swap(t.b, t.c);
            return t;
        };
        const CpuVisibilityOracle only_a = oracle_of({wound(lower_right)});
        const CpuVisibilityOracle only_b = oracle_of({wound(upper_left)});
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                const bool in_a = query_visibility_oracle(only_a, x, y).has_value();
                const bool in_b = query_visibility_oracle(only_b, x, y).has_value();
                EXPECT_NE(in_a, in_b) << "pixel " << x << "," << y << " reversed " << reversed;
                EXPECT_EQ(in_a, x >= y) << "pixel " << x << "," << y << " reversed " << reversed;
            }
        }
    }
}

TEST(VisibilityOracleQueryTest, AHorizontalEdgeTakesTheCentreOnlyWhenItRunsTowardsPlusX) {
    // Two triangles share the horizontal edge y = 2.5, on which the centres
    // of row 2 lie. Above it (smaller y) the shared edge runs towards -x once
    // the corners turn the common way; below it, towards +x.
    const ScreenTriangle above{{0, 2.5f, 0.5f}, {8, 2.5f, 0.5f}, {4, -4, 0.5f}, kA};
    const ScreenTriangle below{{0, 2.5f, 0.5f}, {8, 2.5f, 0.5f}, {4, 9, 0.5f}, kB};
    const CpuVisibilityOracle both = oracle_of({above, below});
    for (std::uint32_t x = 2; x < 6; ++x) {
        EXPECT_EQ(text(query_visibility_oracle(oracle_of({above}), x, 2)), "None") << x;
        EXPECT_EQ(text(query_visibility_oracle(oracle_of({below}), x, 2)), text(kB)) << x;
        EXPECT_EQ(text(query_visibility_oracle(both, x, 2)), text(kB)) << x;
        EXPECT_EQ(text(query_visibility_oracle(both, x, 1)), text(kA)) << x;
        EXPECT_EQ(text(query_visibility_oracle(both, x, 3)), text(kB)) << x;
    }
}

TEST(VisibilityOracleQueryTest, DepthWindowNearestAndFirstOfEquals) {
    const auto square_half = [](float depth, VisibilityIdentity id) {
        return ScreenTriangle{{-1, -1, depth}, {9, -1, depth}, {-1, 9, depth}, id};
    };
    struct Case {
        const char* name;
        std::vector<ScreenTriangle> triangles;
        std::vector<std::uint32_t> visit_order;
        std::optional<VisibilityIdentity> expected;
    };
    const Case cases[] = {
        {"depth below 0 is ignored", {square_half(-0.25f, kA)}, {0}, std::nullopt},
        {"depth at 1 is ignored", {square_half(1.0f, kA)}, {0}, std::nullopt},
        {"depth above 1 is ignored", {square_half(1.5f, kA)}, {0}, std::nullopt},
        {"depth 0 is seen", {square_half(0.0f, kA)}, {0}, kA},
        {"depth just below 1 is seen", {square_half(0.999f, kA)}, {0}, kA},
        {"nearer wins when met second", {square_half(0.6f, kA), square_half(0.3f, kB)}, {0, 1}, kB},
        {"nearer wins when met first", {square_half(0.6f, kA), square_half(0.3f, kB)}, {1, 0}, kB},
        {"equal depth keeps the first met", {square_half(0.5f, kA), square_half(0.5f, kB)}, {0, 1}, kA},
        {"equal depth keeps the first met, reversed", {square_half(0.5f, kA), square_half(0.5f, kB)}, {1, 0}, kB},
        {"behind the camera does not hide the seen", {square_half(-0.5f, kA), square_half(0.7f, kB)}, {0, 1}, kB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(query_visibility_oracle(one_leaf_oracle(c.triangles, c.visit_order), 2, 3)), text(c.expected))
            << c.name;
}

TEST(VisibilityOracleQueryTest, DepthIsInterpolatedAtThePixelCentre) {
    // Depth x / 8 on one triangle and x / 8 - 0.1 on the other: the lower
    // plane wins wherever it is not below 0 at the centre.
    const ScreenTriangle ramp{{0, -8, 0.0f}, {8, -8, 1.0f}, {0, 16, 0.0f}, kA};
    const ScreenTriangle lower{{0, -8, -0.1f}, {8, -8, 0.9f}, {0, 16, -0.1f}, kB};
    const CpuVisibilityOracle oracle = one_leaf_oracle({ramp, lower}, {0, 1});
    // Centre x = 0.5: the lower plane is at -0.0375 (refused), the ramp at
    // 0.0625.
    EXPECT_EQ(text(query_visibility_oracle(oracle, 0, 0)), text(kA));
    EXPECT_EQ(text(query_visibility_oracle(oracle, 3, 0)), text(kB));
}

TEST(VisibilityOracleQueryTest, DegenerateTrianglesNeverCover) {
    const std::vector<ScreenTriangle> degenerate = {
        {{0, 0, 0.5f}, {4, 4, 0.5f}, {8, 8, 0.5f}, kA},                    // collinear through pixel corners
        {{0.5f, 0.5f, 0.5f}, {4.5f, 4.5f, 0.5f}, {2.5f, 2.5f, 0.5f}, kA},  // collinear through centres
        {{2.5f, 2.5f, 0.5f}, {2.5f, 2.5f, 0.5f}, {2.5f, 2.5f, 0.5f}, kA},  // a point on a centre
    };
    for (std::size_t i = 0; i < degenerate.size(); ++i) {
        const CpuVisibilityOracle oracle = oracle_of({degenerate[i]});
        for (std::uint32_t y = 0; y < 9; ++y)
            for (std::uint32_t x = 0; x < 9; ++x)
                EXPECT_FALSE(query_visibility_oracle(oracle, x, y).has_value()) << i << " at " << x << "," << y;
    }
}

TEST(VisibilityOracleQueryTest, AnEmptyOracleAndABrokenHierarchyAnswerNone) {
    EXPECT_FALSE(query_visibility_oracle(CpuVisibilityOracle{}, 0, 0).has_value());
    CpuVisibilityOracle broken = one_leaf_oracle({{{-1, -1, 0.5f}, {9, -1, 0.5f}, {-1, 9, 0.5f}, kA}}, {0});
    EXPECT_EQ(text(query_visibility_oracle(broken, 1, 1)), text(kA));
    broken.hierarchy.indices = {7};  // names a triangle the oracle does not have
    EXPECT_FALSE(query_visibility_oracle(broken, 1, 1).has_value());
    // Pixels far outside the frame find nothing rather than failing.
    EXPECT_FALSE(query_visibility_oracle(oracle_of({{{0, 0, 0.5f}, {4, 0, 0.5f}, {0, 4, 0.5f}, kA}}), 4000000000u,
                                         4000000000u)
                     .has_value());
}

}  // namespace
}  // namespace qv::terrain::renderer
