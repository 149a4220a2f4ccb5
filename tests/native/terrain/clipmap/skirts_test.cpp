#include "terrain/clipmap/skirts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "terrain/clipmap/ring.hpp"

namespace qv::terrain::clipmap {
namespace {

ClipmapVertex at(float x, float y) {
    ClipmapVertex v;
    v.position = {x, y, 0};
    v.uv = {x / 10, y / 10};
    v.morph_data = {0.25f, 5};
    v.normal_oct = {0.5f, -0.5f};
    return v;
}

// One quad: 2 -- 3 over 0 -- 1, split along the 1-2 diagonal.
const std::vector<ClipmapVertex> kQuad{at(0, 0), at(1, 0), at(0, 1), at(1, 1)};
const std::vector<std::uint32_t> kQuadTriangles{0, 1, 2, 1, 3, 2};

TEST(RingSkirts, ClosedBoundaryOfFourEdges) {
    const auto skirts = make_ring_skirts(kQuad, kQuadTriangles, 7);
    ASSERT_TRUE(skirts.ok());
    // Four boundary edges: four skirt vertices and eight triangles; the shared
    // diagonal 1-2 gets none. Edges in key order (0,1), (0,2), (1,3), (2,3),
    // each with the winding of its triangle: 0->1, 2->0, 1->3, 3->2.
    ASSERT_EQ(skirts->vertices.size(), 4u);
    EXPECT_EQ(skirts->indices, (std::vector<std::uint32_t>{0, 1, 4, 1, 5, 4,  //
                                                           2, 0, 6, 0, 4, 6,  //
                                                           1, 3, 5, 3, 7, 5,  //
                                                           3, 2, 7, 2, 6, 7}));
    // Skirt vertex 4 is ring vertex 0 (the first edge's first end), and so on.
    const std::uint32_t source[] = {0, 1, 2, 3};
    for (std::size_t k = 0; k < 4; ++k) {
        const ClipmapVertex& s = skirts->vertices[k];
        const ClipmapVertex& r = kQuad[source[k]];
        EXPECT_EQ(s.position, r.position);
        EXPECT_EQ(s.uv, r.uv);
        EXPECT_EQ(s.normal_oct, r.normal_oct);
        EXPECT_EQ(s.morph_data, (std::array<float, 2>{-1.0f, 7.0f}));
    }
}

TEST(RingSkirts, IgnoresTrailingIndicesAndRefusesForeignOnes) {
    std::vector<std::uint32_t> trailing = kQuadTriangles;
    trailing.push_back(3);
    trailing.push_back(0);
    const auto skirts = make_ring_skirts(kQuad, trailing, 0);
    ASSERT_TRUE(skirts.ok());
    EXPECT_EQ(skirts->indices.size(), 24u);

    const auto foreign = make_ring_skirts(kQuad, std::vector<std::uint32_t>{0, 1, 4}, 0);
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().message(), "clipmap ring index 4 is outside the ring's 4 vertices");
}

TEST(RingSkirts, RingGetsSkirtsOnBothBoundaries) {
    // Ring 2..4 with cell 1: outer square of 32 edges, inner of 16.
    const auto ring = make_ring_impl(1, 4, false, 2, 4, 0, 0, 100, 0.3f, 1);
    ASSERT_TRUE(ring.ok());
    const auto skirts = make_ring_skirts(ring->vertices, ring->indices, 1);
    ASSERT_TRUE(skirts.ok());
    EXPECT_EQ(skirts->vertices.size(), 48u);
    EXPECT_EQ(skirts->indices.size(), 48u * 6u);
    std::set<float> radii;
    for (const ClipmapVertex& s : skirts->vertices) {
        radii.insert(std::max(std::fabs(s.position[0]), std::fabs(s.position[1])));
        EXPECT_EQ(s.morph_data, (std::array<float, 2>{-1.0f, 1.0f}));
    }
    EXPECT_EQ(radii, (std::set<float>{2.0f, 4.0f}));
    // The first skirt vertex belongs to the smallest edge key (0, 1): ring vertex 0.
    EXPECT_EQ(skirts->indices[2], ring->vertices.size());
    EXPECT_EQ(skirts->vertices[0].position, ring->vertices[0].position);
}

TEST(RingSkirts, AnEdgeOfThreeTrianglesKeepsTheLastWinding) {
    // Three triangles share edge 0-1, running 1->0, 0->1, 0->1: an odd count,
    // so it is a boundary, with the winding of the last.
    const std::vector<ClipmapVertex> fan{at(0, 0), at(1, 0), at(0.5f, 1), at(0.5f, -1), at(0.5f, 2)};
    const auto skirts = make_ring_skirts(fan, std::vector<std::uint32_t>{1, 0, 2, 0, 1, 3, 4, 0, 1}, 3);
    ASSERT_TRUE(skirts.ok());
    ASSERT_EQ(skirts->vertices.size(), 5u);
    EXPECT_EQ(skirts->indices, (std::vector<std::uint32_t>{0, 1, 5, 1, 6, 5,  // (0,1) as 0->1
                                                           0, 2, 5, 2, 7, 5,  // (0,2)
                                                           3, 0, 8, 0, 5, 8,  // (0,3)
                                                           4, 0, 9, 0, 5, 9,  // (0,4)
                                                           2, 1, 7, 1, 6, 7,  // (1,2)
                                                           1, 3, 6, 3, 8, 6,  // (1,3)
                                                           1, 4, 6, 4, 9, 6}));  // (1,4)
}

TEST(RingSkirts, MatchesEdgeTogglingOnCoarseRings) {
    // The boundary as an ordered map of toggled edges finds it, on rings of
    // several resolutions and cell sizes.
    for (const std::uint32_t resolution : {4u, 9u, 32u}) {
        const auto ring = make_ring_impl(2, resolution, false, 3, 7, 0.5f, -0.25f, 100, 0.3f, 0.75f);
        ASSERT_TRUE(ring.ok());
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>> toggled;
        for (std::size_t t = 0; t + 3 <= ring->indices.size(); t += 3) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = ring->indices[t + e], b = ring->indices[t + (e + 1) % 3];
                const std::pair key{std::min(a, b), std::max(a, b)};
                if (!toggled.erase(key)) toggled.emplace(key, std::pair{a, b});
            }
        }
        const auto skirts = make_ring_skirts(ring->vertices, ring->indices, 2);
        ASSERT_TRUE(skirts.ok());
        ASSERT_EQ(skirts->indices.size(), toggled.size() * 6) << resolution;
        std::size_t g = 0;
        for (const auto& [key, edge] : toggled) {
            EXPECT_EQ(skirts->indices[g], edge.first) << resolution << " quad " << g / 6;
            EXPECT_EQ(skirts->indices[g + 1], edge.second) << resolution << " quad " << g / 6;
            g += 6;
        }
    }
}

TEST(OuterBoundarySkirts, OnlyTheOuterSquareIsDropped) {
    const auto ring = make_ring_impl(0, 4, true, 2, 4, 0, 0, 100, 0.3f, 1);
    ASSERT_TRUE(ring.ok());
    auto skirts = make_ring_skirts(ring->vertices, ring->indices, 0);
    ASSERT_TRUE(skirts.ok());
    std::vector<ClipmapVertex> all = ring->vertices;
    all.insert(all.end(), skirts->vertices.begin(), skirts->vertices.end());
    drop_outer_boundary_skirts(all, skirts->indices, 4, 1);
    ASSERT_EQ(skirts->indices.size(), 16u * 6u) << "the 16 inner-boundary quads remain";
    for (std::size_t g = 0; g < skirts->indices.size(); g += 6) {
        for (int k = 0; k < 2; ++k) {
            const auto& p = all[skirts->indices[g + k]].position;
            EXPECT_EQ(std::max(std::fabs(p[0]), std::fabs(p[1])), 2.0f);
        }
    }
}

TEST(OuterBoundarySkirts, TolerancesRemaindersAndForeignIndices) {
    // Vertices 0, 1 on the outer square (within 0.01 cell), 2 just inside it.
    const std::vector<ClipmapVertex> v{at(9.995f, 0), at(9.995f, 1), at(9.9f, 2)};
    std::vector<std::uint32_t> groups{0, 1, 9, 9, 9, 9,   // dropped
                                      0, 2, 9, 9, 9, 9,   // one end inside: kept
                                      0, 77, 9, 9, 9, 9,  // foreign index: kept
                                      0, 1, 2};           // remainder: dropped
    drop_outer_boundary_skirts(v, groups, 10, 1);
    EXPECT_EQ(groups, (std::vector<std::uint32_t>{0, 2, 9, 9, 9, 9, 0, 77, 9, 9, 9, 9}));

    // A tiny cell still gets a tolerance of 0.001.
    std::vector<std::uint32_t> tiny{0, 1, 9, 9, 9, 9};
    const std::vector<ClipmapVertex> near{at(9.9995f, 0), at(9.9995f, 1)};
    drop_outer_boundary_skirts(near, tiny, 10, 1e-6f);
    EXPECT_TRUE(tiny.empty());
}

}  // namespace
}  // namespace qv::terrain::clipmap
