// Subdivision, welding, validation and simplification on the native mesh:
// the rules the Python tests do not reach, and arbitrary index soups
// (repeated corners, edges on many triangles) that must never produce an
// index past the vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mesh/simplify/simplify_mesh.hpp"
#include "mesh/topology/adaptive_subdivide.hpp"
#include "mesh/topology/subdivide.hpp"
#include "mesh/topology/validate.hpp"
#include "mesh/topology/weld.hpp"

namespace qv::mesh::topology {
namespace {

using P = std::array<float, 3>;

// Counts undirected edges by storing each as (smaller, larger). A triangle with a repeated corner
// adds an edge (a, a), which counts like any other; the soup test relies on this when it predicts
// the number of edge points.
std::size_t distinct_edges(const TriangleMesh& m) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::size_t t = 0; t < m.triangle_count(); ++t)
        for (int s = 0; s < 3; ++s) {
            const std::uint32_t a = m.indices[3 * t + s], b = m.indices[3 * t + (s + 1) % 3];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    return edges.size();
}

TEST(SubdivideTest, AnEdgeOnThreeTrianglesUsesTheOppositeVerticesOfTheFirstTwo) {
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}};
    // All three triangles contain the edge between 0 and 1; their opposite vertices are 2, 3 and
    // 4, in that order.
    m.indices = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    const auto out = subdivide_triangles_with_options(m, 1, {}, true);
    ASSERT_TRUE(out.ok()) << out.error().message();
    // Edge (0, 1) has the smallest key: the first edge point, index 5.
    const P e = out.value().positions[5];
    // The smooth edge rule is 0.375 * (p0 + p1) + 0.125 * (p2 + p3). In x only p1 contributes,
    // which gives 0.375.
    EXPECT_FLOAT_EQ(e[0], 0.375f);
    EXPECT_FLOAT_EQ(e[1], 0.125f);  // 0.125 * (p2 + p3): vertex 4 takes no part
    EXPECT_FLOAT_EQ(e[2], 0.125f);
}

TEST(SubdivideTest, ACreaseBetweenInteriorVerticesSharpensTheEdgeButNotItsEnds) {
    // A closed octahedron; the crease 0-2 names two vertices that no other
    // pair names, so both keep the smooth rule over their four neighbours.
    TriangleMesh m;
    m.positions = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    m.indices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    const CreasePair crease{0, 2};
    const auto smooth = subdivide_triangles_with_options(m, 1, {}, true);
    // The span only views the local crease, which has to outlive the call.
    const auto creased = subdivide_triangles_with_options(m, 1, std::span(&crease, 1), true);
    ASSERT_TRUE(smooth.ok() && creased.ok());
    EXPECT_EQ(smooth.value().positions[0], creased.value().positions[0]);
    EXPECT_EQ(smooth.value().positions[2], creased.value().positions[2]);
    // Loop's neighbour weight for four neighbours: the cosine of a quarter turn is 0, so beta =
    // (0.625 - 0.140625) / 4.
    const float beta = (0.625f - std::pow(0.375f + 0.25f * std::cos(6.2831855f / 4.0f), 2.0f)) / 4.0f;
    EXPECT_FLOAT_EQ(beta, 0.12109375f);
    // The vertex moves to (1 - 4 * beta) * p plus beta times the sum of its neighbours. Vertices 2
    // to 5 all have x = 0, so x becomes 0.515625.
    EXPECT_NEAR(creased.value().positions[0][0], 1.0f - 4.0f * beta, 1e-6f);  // neighbours sum to 0 in x
    // The crease edge's point is its midpoint (smooth, it would be at 0.375).
    bool midpoint_found = false;
    // The six original vertices keep their places and the edge points follow, so the search starts
    // at 6 and assumes no order among them. 0.5 is exact in binary, which makes == suitable.
    for (std::size_t v = 6; v < creased.value().positions.size(); ++v)
        midpoint_found |= creased.value().positions[v] == P{0.5f, 0.5f, 0.0f};
    EXPECT_TRUE(midpoint_found);
}

TEST(SubdivideTest, TheResultSizeIsCheckedBeforeAnyWork) {
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    const auto fits = subdivide_triangles_with_options(m, 1, {}, true);
    EXPECT_TRUE(fits.ok());
    // 4^15 triangles are 3 * 2^30 indices: just within 32 bits; 4^16 not.
    TriangleMesh bad = m;
    // The bad index shows which check runs first. At 16 levels the size is reported although the
    // index is wrong too. At 15 levels the size passes and the index is refused, so the test never
    // has to build 4^15 triangles.
    bad.indices = {0, 1, 9};
    const auto refused = subdivide_triangles_with_options(bad, 16, {}, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "subdivision result too large: 4294967296 triangles");
    const auto index = subdivide_triangles_with_options(bad, 15, {}, true);
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().message(), "index 9 out of range for 3 vertices");
}

TEST(AdaptiveSubdivideTest, AFoldAcrossAnOverflowingRatioAsksForTheLargestCount) {
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}};
    m.indices = {0, 1, 2};
    AdaptiveSubdivision options;
    // The literal rounds to the smallest positive float, about 1.4e-45, so the quotient lies far
    // above the float maximum of about 3.4e38.
    options.edge_length_limit = 1e-45f;  // 2 / 1e-45 overflows to infinity
    const auto levels = choose_subdivision_levels(m, options);
    ASSERT_TRUE(levels.ok());
    // Converting an infinite float to an integer is undefined in C++, so the largest 32-bit count
    // has to be chosen before any cast.
    EXPECT_EQ(levels.value(), 4294967295u);
}

// Random soups: indices in range but otherwise arbitrary.
TriangleMesh random_soup(std::mt19937& rng, std::uint32_t vertices, std::uint32_t triangles) {
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    // Needs at least one vertex: with 0 the upper bound would wrap to 4294967295.
    std::uniform_int_distribution<std::uint32_t> index(0, vertices - 1);
    TriangleMesh m;
    for (std::uint32_t v = 0; v < vertices; ++v) {
        // Braced initialisers are evaluated left to right, so the order of the draws, and with it
        // the mesh for a given seed, is fixed within one standard library.
        m.positions.push_back({coordinate(rng), coordinate(rng), coordinate(rng)});
        m.uvs.push_back({coordinate(rng), coordinate(rng)});
    }
    for (std::uint32_t i = 0; i < 3 * triangles; ++i) m.indices.push_back(index(rng));
    return m;
}

TEST(TopologyRobustnessTest, ArbitrarySoupsGiveValidMeshesEveryWay) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(20251230u);
    for (int round = 0; round < 60; ++round) {
        // Vertex counts cycle through 1 to 9 and triangle counts through 1 to 13. The two cycles
        // share no factor, so no pair of counts repeats within the 60 rounds. With a single vertex
        // every triangle is 0, 0, 0.
        const std::uint32_t vertices = 1 + round % 9;
        const TriangleMesh soup = random_soup(rng, vertices, 1 + round % 13);

        const auto one = subdivide_triangles_with_options(soup, 1, {}, round % 2 == 0);
        ASSERT_TRUE(one.ok()) << one.error().message();
        // One new point for each distinct edge, degenerate edges (a, a) included, and below, four
        // triangles for each old one, even if it has no area.
        EXPECT_EQ(one.value().positions.size(), soup.positions.size() + distinct_edges(soup));
        EXPECT_EQ(one.value().triangle_count(), 4 * soup.triangle_count());
        EXPECT_EQ(one.value().uvs.size(), one.value().positions.size());
        for (std::uint32_t i : one.value().indices) ASSERT_LT(i, one.value().positions.size());

        const auto welded = weld_mesh(soup.positions, soup.indices, soup.uvs, WeldOptions{0.5f, 0.5f});
        ASSERT_TRUE(welded.ok()) << welded.error().message();
        // Each input vertex is either kept or counted as collapsed, so the two numbers must add up
        // to the input.
        EXPECT_EQ(welded.value().collapsed + welded.value().mesh.positions.size(), soup.positions.size());
        for (std::uint32_t i : welded.value().mesh.indices) ASSERT_LT(i, welded.value().mesh.positions.size());

        const MeshValidationReport report = validate_mesh(soup);
        EXPECT_EQ(report.ok, report.issues.empty());

        const auto reduced = simplify::simplify_mesh(soup, 0.3f);
        ASSERT_TRUE(reduced.ok()) << reduced.error().message();
        const TriangleMesh& r = reduced.value();
        for (std::uint32_t i : r.indices) ASSERT_LT(i, r.positions.size());
        EXPECT_EQ(r.normals.size(), r.positions.size());
        EXPECT_EQ(r.uvs.size(), r.positions.size());
        // Soups contain triangles with repeated corners from the start, so simplification has to
        // drop those as well as the ones its own collapses produce. In round 0 the only triangle
        // is 0, 0, 0, and a successful result therefore has none left.
        for (std::size_t t = 0; t < r.triangle_count(); ++t) {
            EXPECT_NE(r.indices[3 * t], r.indices[3 * t + 1]);
            EXPECT_NE(r.indices[3 * t + 1], r.indices[3 * t + 2]);
            EXPECT_NE(r.indices[3 * t], r.indices[3 * t + 2]);
        }
    }
}

}  // namespace
}  // namespace qv::mesh::topology
