#include "terrain/clipmap/ring.hpp"

#include <gtest/gtest.h>

#include "terrain/clipmap/support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qv::terrain::clipmap {
namespace {

using namespace test;


MeshPiece ring_or_fail(Result<MeshPiece> ring) {
    EXPECT_TRUE(ring.ok()) << (ring.ok() ? "" : ring.error().message());
    return ring.ok() ? std::move(ring).value() : MeshPiece{};
}

// Twice the signed area of a triangle in the plane: positive when
// counter-clockwise with x right and y up.
float signed_area(const MeshPiece& p, std::size_t t) {
    const auto& a = p.vertices[p.indices[t]].position;
    const auto& b = p.vertices[p.indices[t + 1]].position;
    const auto& c = p.vertices[p.indices[t + 2]].position;
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

TEST(AnchoredCoordinates, BoundariesOnGridLinesAppearOnce) {
    const std::vector<float> expected{-4, -3, -2, -1, 0, 1, 2, 3, 4};
    EXPECT_EQ(anchored_coordinates(false, -4, 4, -2, 2, 1), expected);
    EXPECT_EQ(anchored_coordinates(true, -4, 4, -2, 2, 1), expected);
}

TEST(AnchoredCoordinates, InteriorLinesStayOnWorldMultiples) {
    // A centre of 0.25 moves only the four boundaries.
    EXPECT_EQ(anchored_coordinates(true, -3.75f, 4.25f, -1.75f, 2.25f, 1),
              (std::vector<float>{-3.75f, -3, -2, -1.75f, -1, 0, 1, 2, 2.25f, 3, 4, 4.25f}));
}

TEST(AnchoredCoordinates, ExactBoundsKeepTheBoundaryOverACrowdingGridLine) {
    // 2.0000005 lies within 1e-6 of the grid line 2: without exact bounds
    // the grid line (below it) wins, with them the boundary does.
    const float b = 2.0000005f;
    ASSERT_NE(b, 2.0f);
    const auto loose = anchored_coordinates(false, -4, 4, -b, b, 1);
    const auto exact = anchored_coordinates(true, -4, 4, -b, b, 1);
    EXPECT_EQ(loose, (std::vector<float>{-4, -3, -b, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(exact, (std::vector<float>{-4, -3, -b, -1, 0, 1, b, 3, 4}));
}

TEST(RingMesh, GridHoleAndWinding) {
    // Half-extents 2 to 4, cell 1: a 9 x 9 grid whose central 4 x 4 cells
    // are the hole.
    const MeshPiece ring = ring_or_fail(make_ring_impl(3, 4, false, 2, 4, 0, 0, 100, 0.3f, 1));
    ASSERT_EQ(ring.vertices.size(), 81u);
    EXPECT_EQ(ring.indices.size(), (64u - 16u) * 6u);
    EXPECT_EQ(ring.vertices[0].position, (std::array<float, 3>{-4, -4, 0}));
    EXPECT_EQ(ring.vertices[1].position, (std::array<float, 3>{-3, -4, 0}));
    EXPECT_EQ(ring.vertices[9].position, (std::array<float, 3>{-4, -3, 0}));
    EXPECT_EQ(std::vector<std::uint32_t>(ring.indices.begin(), ring.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 1, 9, 1, 10, 9}));
    for (std::size_t t = 0; t < ring.indices.size(); t += 3) {
        EXPECT_GT(signed_area(ring, t), 0.0f) << "triangle " << t / 3;
        // No triangle covers the hole: the centroid lies on or outside the inner square.
        float cx = 0, cy = 0;
        for (int k = 0; k < 3; ++k) {
            cx += ring.vertices[ring.indices[t + k]].position[0] / 3;
            cy += ring.vertices[ring.indices[t + k]].position[1] / 3;
        }
        EXPECT_TRUE(std::fabs(cx) > 2 || std::fabs(cy) > 2) << "triangle " << t / 3 << " in the hole";
    }
    for (const ClipmapVertex& v : ring.vertices) {
        EXPECT_EQ(v.morph_data[1], 3.0f);
        EXPECT_EQ(v.normal_oct, (std::array<float, 2>{0, 0}));
        EXPECT_FLOAT_EQ(v.uv[0], (v.position[0] + 50) / 100);
        EXPECT_FLOAT_EQ(v.uv[1], (v.position[1] + 50) / 100);
    }
}

TEST(RingMesh, TextureCoordinatesClampOutsideTheTerrain) {
    // Terrain extent 4: positions run to +-4, twice the terrain's half width.
    const MeshPiece ring = ring_or_fail(make_ring_impl(0, 4, false, 2, 4, 0, 0, 4, 0, 1));
    EXPECT_EQ(ring.vertices.front().uv, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(ring.vertices.back().uv, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(ring.vertices[4].uv[0], 0.5f);  // x = 0
}

// The morph weight along the row y = 0 (the middle row) of a ring 2..4
// around the origin: x = 2, 3, 4 are the vertices at columns 6, 7, 8.
std::vector<float> morph_along_x(float morph_range) {
    const MeshPiece ring = ring_or_fail(make_ring_impl(0, 4, false, 2, 4, 0, 0, 100, morph_range, 1));
    std::vector<float> w;
    for (int col = 6; col <= 8; ++col) w.push_back(ring.vertices[4 * 9 + col].morph_data[0]);
    return w;
}

TEST(RingMesh, MorphWeightRisesOverTheOuterFraction) {
    for (float off : {0.0f, 1e-7f, -1.0f}) {
        for (const ClipmapVertex& v : ring_or_fail(make_ring_impl(0, 4, false, 2, 4, 0, 0, 100, off, 1)).vertices)
            EXPECT_EQ(v.morph_data[0], 0.0f) << "morph range " << off;
    }
    // Range 1: rises from the inner edge; t = 0.5 gives smoothstep(0.5) = 0.5.
    EXPECT_EQ(morph_along_x(1.0f), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(morph_along_x(7.0f), morph_along_x(1.0f)) << "a range above 1 acts as 1";
    // Range 0.5: zero up to the middle of the band, 1 at the outer edge.
    EXPECT_EQ(morph_along_x(0.5f), (std::vector<float>{0.0f, 0.0f, 1.0f}));
    // Range 0.75 at t = 0.5: s = 1/3, w = s^2 (3 - 2 s) = 7/27.
    EXPECT_NEAR(morph_along_x(0.75f)[1], 7.0f / 27.0f, 1e-6f);
}

TEST(RingMesh, RefusesBrokenPreconditionsWithoutAborting) {
    struct Case {
        std::uint32_t resolution;
        float inner, outer, cell;
        const char* message;
    };
    const Case cases[] = {
        {4, 4, 4, 1, "assertion failed: outer_extent > inner_extent"},
        {4, 4, 2, 1, "assertion failed: outer_extent > inner_extent"},
        {4, kNaN, 4, 1, "assertion failed: outer_extent > inner_extent"},
        {0, 2, 4, 1, "assertion failed: resolution > 0"},
        {4, 2, 4, 0, "assertion failed: cell_size.is_finite() && cell_size > 0.0"},
        {4, 2, 4, -1, "assertion failed: cell_size.is_finite() && cell_size > 0.0"},
        {4, 2, 4, kInf, "assertion failed: cell_size.is_finite() && cell_size > 0.0"},
        {4, 2, 4, kNaN, "assertion failed: cell_size.is_finite() && cell_size > 0.0"},
        // Far more lines than u32 indices can address.
        {4, 2, 4, 1e-6f, "clipmap ring vertex count is out of range"},
    };
    for (const Case& c : cases) {
        const auto ring = make_ring_impl(0, c.resolution, false, c.inner, c.outer, 0, 0, 100, 0.3f, c.cell);
        ASSERT_FALSE(ring.ok()) << c.message;
        EXPECT_EQ(ring.error().message(), c.message);
        EXPECT_EQ(ring.error().kind(), ErrorKind::InvalidArgument);
    }
}

TEST(CenterBlock, GridAroundTheCentre) {
    const auto block = make_center_block(2, 10, 20, 1, 100);
    ASSERT_TRUE(block.ok());
    ASSERT_EQ(block->vertices.size(), 9u);
    EXPECT_EQ(block->vertices[0].position, (std::array<float, 3>{9, 19, 0}));
    EXPECT_EQ(block->vertices[4].position, (std::array<float, 3>{10, 20, 0}));
    EXPECT_EQ(block->vertices[5].position, (std::array<float, 3>{11, 20, 0}));
    EXPECT_EQ(block->vertices[8].position, (std::array<float, 3>{11, 21, 0}));
    EXPECT_EQ(block->indices, (std::vector<std::uint32_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4,  //
                                                          3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7}));
    for (const ClipmapVertex& v : block->vertices) {
        EXPECT_EQ(v.morph_data, (std::array<float, 2>{0, 0}));
        EXPECT_FLOAT_EQ(v.uv[0], (v.position[0] + 50) / 100);
    }
    EXPECT_FALSE(make_center_block(65535, 0, 0, 1, 100).ok()) << "65536^2 vertices exceed u32 indices";
}

TEST(GlobeRingBounds, ExtentsAndRefusals) {
    // C = 64, R = 64, cell 1: ring k spans 32 + (2^k - 1) 64 to 32 + (2^(k+1) - 1) 64.
    const auto r0 = globe_ring_bounds(0, 64, 64, 1);
    const auto r2 = globe_ring_bounds(2, 64, 64, 1);
    ASSERT_TRUE(r0.ok() && r2.ok());
    EXPECT_EQ(r0->inner, 32.0f);
    EXPECT_EQ(r0->outer, 96.0f);
    EXPECT_EQ(r2->inner, 32.0f + 3 * 64.0f);
    EXPECT_EQ(r2->outer, 32.0f + 7 * 64.0f);

    struct Case {
        std::uint32_t ring;
        float cell;
        const char* message;
    };
    const Case cases[] = {
        {31, 1, "globe ring boundary scale overflow"},
        {32, 1, "globe ring boundary scale overflow"},
        {4000000000u, 1, "globe ring boundary scale overflow"},
        {0, 0, "globe ring boundary extent is invalid"},
        {0, kNaN, "globe ring boundary extent is invalid"},
        {31, 0, "globe ring boundary extent is invalid"},  // the inner extent is checked first
        {30, 1e30f, "globe ring boundary extent is invalid"},
    };
    for (const Case& c : cases) {
        const auto bounds = globe_ring_bounds(c.ring, 64, 64, c.cell);
        ASSERT_FALSE(bounds.ok()) << c.message;
        EXPECT_EQ(bounds.error().message(), c.message);
    }
}

}  // namespace
}  // namespace qv::terrain::clipmap
