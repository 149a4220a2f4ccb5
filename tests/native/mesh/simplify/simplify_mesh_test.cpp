/*
 * Drives simplify_mesh with small generated meshes and checks its refusals, the size of what it
 * returns and that the indices stay within the vertices. The last test goes below that and calls
 * compute_collapse_cost directly with hand-made quadrics, so that the cost can be followed by
 * hand. Flat grids serve as input because their triangle counts and their plane are known in
 * advance.
 */
#include "mesh/simplify/simplify_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace qv::mesh::simplify {
namespace {

// A flat n x n grid of quads in the xz plane, normals up.
TriangleMesh flat_grid(std::uint32_t n, bool normals) {
    // Vertices are stored row by row, (n + 1) per row, so the mesh has (n + 1)^2 vertices and 2 *
    // n * n triangles.
    TriangleMesh m;
    for (std::uint32_t z = 0; z <= n; ++z)
        for (std::uint32_t x = 0; x <= n; ++x) {
            m.positions.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
            if (normals) m.normals.push_back({0.0f, 1.0f, 0.0f});
        }
    for (std::uint32_t z = 0; z < n; ++z)
        for (std::uint32_t x = 0; x < n; ++x) {
            // For n = 2, z = 1, x = 0 the corners are a = 3, b = 4, c = 6, d = 7. The order a, c,
            // b goes first along +z and then along +x, whose cross product is +y, so the winding
            // agrees with the normals.
            const std::uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    return m;
}

TEST(SimplifyMeshTest, RatiosOutsideTheUnitIntervalAreRefusedByValue) {
    const TriangleMesh grid = flat_grid(2, true);
    struct Case {
        float ratio;
        const char* message;
    };
    const Case cases[] = {
        {0.0f, "target_ratio must be in (0.0, 1.0], got 0"},
        {1.5f, "target_ratio must be in (0.0, 1.0], got 1.5"},
        {-0.25f, "target_ratio must be in (0.0, 1.0], got -0.25"},
        {std::numeric_limits<float>::quiet_NaN(), "target_ratio must be in (0.0, 1.0], got NaN"},
    };
    // NaN compares false with both ends of the interval, so a check written as "ratio <= 0 or
    // ratio > 1" would let it through; the last case guards against that.
    for (const Case& c : cases) {
        const auto result = simplify_mesh(grid, c.ratio);
        ASSERT_FALSE(result.ok()) << c.ratio;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
    }
}

TEST(SimplifyMeshTest, AFlatGridCollapsesToAboutTheTargetAndKeepsValidIndices) {
    const TriangleMesh grid = flat_grid(16, true);
    const auto result = simplify_mesh(grid, 0.25f);
    ASSERT_TRUE(result.ok()) << result.error().message();
    const TriangleMesh& out = result.value();
    EXPECT_GT(out.indices.size(), 0u);
    EXPECT_EQ(out.indices.size() % 3, 0u);
    // The grid has 512 triangles, 1536 indices, so at most 384 indices or 128 triangles may
    // remain.
    EXPECT_LE(out.indices.size(), grid.indices.size() / 4);
    EXPECT_LT(out.positions.size(), grid.positions.size());
    ASSERT_EQ(out.normals.size(), out.positions.size());
    for (std::uint32_t i : out.indices) EXPECT_LT(i, out.positions.size());
    // An exact comparison is fine here: every input height is 0, and averaging zeros gives exactly
    // 0.
    for (const auto& p : out.positions) EXPECT_EQ(p[1], 0.0f);  // the plane stays a plane
    EXPECT_TRUE(out.uvs.empty());
    EXPECT_TRUE(out.tangents.empty());
}

TEST(SimplifyMeshTest, RatioOneKeepsEveryTriangleAndMissingNormalsStayMissing) {
    TriangleMesh tetra;
    tetra.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // A closed tetrahedron with 4 faces. At ratio 1 the target equals the input, so nothing may be
    // collapsed.
    tetra.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    const auto result = simplify_mesh(tetra, 1.0f);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().indices.size(), 12u);
    EXPECT_EQ(result.value().positions.size(), 4u);
    EXPECT_TRUE(result.value().normals.empty());
}

TEST(SimplifyMeshTest, IndicesBeyondTheVerticesAreRefusedAndNonFinitePositionsStayInBounds) {
    TriangleMesh bad = flat_grid(1, false);
    // A 1 x 1 grid has vertices 0 to 3 and six indices, so the bad one sits at position 5.
    bad.indices.back() = 9;
    auto result = simplify_mesh(bad, 0.5f);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "index 9 at position 5 is out of bounds for 4 vertices");

    // A NaN position makes its quadric NaN; its costs count as 0, so the
    // collapse still ends with a valid mesh.
    TriangleMesh nan = flat_grid(2, false);
    nan.positions[2][1] = std::numeric_limits<float>::quiet_NaN();
    result = simplify_mesh(nan, 0.5f);
    ASSERT_TRUE(result.ok()) << result.error().message();
    // The 2 x 2 grid has 8 triangles; half of them are 4.
    EXPECT_LE(result.value().triangle_count(), 4u);
    for (std::uint32_t i : result.value().indices) EXPECT_LT(i, result.value().positions.size());
}

TEST(SimplifyMeshTest, EmptyAndTriangleLessMeshesAreRefused) {
    TriangleMesh no_indices = flat_grid(1, false);
    no_indices.indices.clear();
    TriangleMesh two_indices = flat_grid(1, false);
    // Vertices and indices are both present, but two indices make no whole triangle, hence a
    // message of its own.
    two_indices.indices = {0, 1};
    TriangleMesh no_vertices;
    // With no vertices each of these indices is also out of range. Emptiness has to be tested
    // first for the expected message to appear.
    no_vertices.indices = {0, 1, 2};
    const std::pair<const TriangleMesh*, const char*> cases[] = {
        {&no_indices, "Cannot simplify an empty mesh"},
        {&no_vertices, "Cannot simplify an empty mesh"},
        {&two_indices, "Mesh has no triangles to simplify"},
    };
    for (const auto& [mesh, message] : cases) {
        const auto result = simplify_mesh(*mesh, 0.5f);
        ASSERT_FALSE(result.ok()) << message;
        EXPECT_EQ(result.error().message(), message);
    }
}

TEST(SimplifyMeshTest, CollapseCostIsTheMidpointErrorClampedAndTenfoldOnTheBoundary) {
    // Quadrics of the plane z = 0 (error z^2) on vertices 0 and 1: the
    // midpoint of 0 and 1 lies in the plane, the midpoint of 0 and the
    // lifted vertex 2 sits at z = 1 under both quadrics summed.
    const std::vector<std::array<double, 3>> positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}};
    Quadric plane{};
    plane[7] = 1.0;  // cc
    Quadric negative{};
    negative[9] = -5.0;  // dd below zero: an error that cannot be
    const std::vector<Quadric> quadrics = {plane, plane, negative};
    // The midpoint (0.5, 0, 0) has z = 0, so both plane quadrics give exactly 0.
    EXPECT_EQ(compute_collapse_cost(positions, quadrics, 0, 1, false), 0.0);
    EXPECT_DOUBLE_EQ(compute_collapse_cost(positions, quadrics, 0, 2, false), 0.0);  // 1 - 5 clamps to 0
    const std::vector<Quadric> lifted = {plane, plane, plane};
    // The midpoint of vertices 0 and 2 is (0, 0, 1). Each plane quadric contributes 1, so the sum
    // is 2, and the boundary flag in the next check multiplies it by 10.
    EXPECT_DOUBLE_EQ(compute_collapse_cost(positions, lifted, 0, 2, false), 2.0);
    EXPECT_DOUBLE_EQ(compute_collapse_cost(positions, lifted, 0, 2, true), 20.0);
}

}  // namespace
}  // namespace qv::mesh::simplify
