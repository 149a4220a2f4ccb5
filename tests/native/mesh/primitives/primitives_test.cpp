// The plane and sphere generators: counts, corners, normals, uvs and the
// winding of their triangles.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/primitives/primitives.hpp"

namespace qv::mesh::primitives {
namespace {

using P = std::array<float, 3>;

// The normal of triangle t by its winding (not normalised).
P winding_normal(const mesh::TriangleMesh& m, std::size_t t) {
    const P& a = m.positions[m.indices[3 * t]];
    const P& b = m.positions[m.indices[3 * t + 1]];
    const P& c = m.positions[m.indices[3 * t + 2]];
    const P u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

TEST(Primitives, PlaneCountsAndClamps) {
    struct Case {
        std::uint32_t x, y;
        std::size_t vertices, triangles;
    };
    for (const Case& c : {Case{1, 1, 4, 2}, Case{0, 0, 4, 2}, Case{32, 32, 33 * 33, 2 * 32 * 32}, Case{3, 2, 12, 12}}) {
        const mesh::TriangleMesh m = generate_plane(c.x, c.y);
        EXPECT_EQ(m.vertex_count(), c.vertices) << c.x << "x" << c.y;
        EXPECT_EQ(m.normals.size(), c.vertices);
        EXPECT_EQ(m.uvs.size(), c.vertices);
        EXPECT_TRUE(m.tangents.empty());
        EXPECT_EQ(m.triangle_count(), c.triangles);
        for (std::uint32_t index : m.indices) EXPECT_LT(index, c.vertices);
    }
}

TEST(Primitives, PlaneSpansTheUnitSquareFacingPlusZ) {
    const mesh::TriangleMesh m = generate_plane(4, 2);
    // Row-major from the bottom-left corner: vertex (row, column) at row * 5 + column.
    EXPECT_EQ(m.positions[0], (P{-0.5f, -0.5f, 0.0f}));
    EXPECT_EQ(m.positions[4], (P{0.5f, -0.5f, 0.0f}));
    EXPECT_EQ(m.positions[7], (P{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m.positions[14], (P{0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(m.uvs[0], (std::array<float, 2>{0.0f, 1.0f}));
    EXPECT_EQ(m.uvs[14], (std::array<float, 2>{1.0f, 0.0f}));
    EXPECT_EQ(m.uvs[6], (std::array<float, 2>{0.25f, 0.5f}));
    for (const P& n : m.normals) EXPECT_EQ(n, (P{0.0f, 0.0f, 1.0f}));
    // The first cell's triangles are (0, 6, 5) and (0, 1, 6): both
    // counter-clockwise seen from +Z, the side the normals face.
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 6, 5, 0, 1, 6}));
    for (std::size_t t = 0; t < m.triangle_count(); ++t) EXPECT_GT(winding_normal(m, t)[2], 0.0f) << t;
}

TEST(Primitives, SphereCountsAndClamps) {
    struct Case {
        std::uint32_t rings, segments;
        std::size_t vertices, triangles;
    };
    for (const Case& c : {Case{48, 64, 49 * 65, 2 * 48 * 64}, Case{0, 0, 3 * 4, 2 * 2 * 3}, Case{2, 3, 12, 12}}) {
        const mesh::TriangleMesh m = generate_sphere(c.rings, c.segments, 1.0f);
        EXPECT_EQ(m.vertex_count(), c.vertices) << c.rings << "x" << c.segments;
        EXPECT_EQ(m.normals.size(), c.vertices);
        EXPECT_EQ(m.uvs.size(), c.vertices);
        EXPECT_EQ(m.triangle_count(), c.triangles);
        for (std::uint32_t index : m.indices) EXPECT_LT(index, c.vertices);
    }
}

TEST(Primitives, SphereVerticesLieOnItsSurface) {
    const float radius = 2.5f;
    const mesh::TriangleMesh m = generate_sphere(48, 64, radius);
    for (std::size_t i = 0; i < m.vertex_count(); ++i) {
        const P& p = m.positions[i];
        const P& n = m.normals[i];
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), radius, 1e-5f) << i;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(n[c], p[c] / radius, 1e-5f) << i;
    }
    // Ring 0 is the +Y pole, the last ring the -Y pole, the equator ring 24.
    EXPECT_NEAR(m.positions[0][1], radius, 1e-6f);
    EXPECT_NEAR(m.positions[48 * 65][1], -radius, 1e-6f);
    EXPECT_NEAR(m.positions[24 * 65][0], radius, 1e-5f);
    EXPECT_NEAR(m.positions[24 * 65 + 16][2], radius, 1e-5f);  // a quarter turn round
    // uv (segment / 64, 1 - ring / 48); the seam repeats the first column.
    EXPECT_EQ(m.uvs[24 * 65 + 16], (std::array<float, 2>{0.25f, 0.5f}));
    EXPECT_EQ(m.uvs[64], (std::array<float, 2>{1.0f, 1.0f}));
    EXPECT_NEAR(m.positions[24 * 65 + 64][0], m.positions[24 * 65][0], 1e-5f);
    EXPECT_NEAR(m.positions[24 * 65 + 64][2], m.positions[24 * 65][2], 1e-5f);
    // Every triangle of some area is counter-clockwise seen from outside,
    // as the plane's are seen from the side its normals face.
    std::size_t outward = 0;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const P w = winding_normal(m, t);
        const P& a = m.positions[m.indices[3 * t]];
        const float along = w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
        const float area = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (area > 1e-4f) outward += along > 0.0f;
    }
    EXPECT_EQ(outward, m.triangle_count() - 2 * 64);  // less the degenerate pole triangles
}

TEST(Primitives, ZeroRadiusSphereHasZeroNormals) {
    const mesh::TriangleMesh m = generate_sphere(4, 4, 0.0f);
    for (std::size_t i = 0; i < m.vertex_count(); ++i) {
        EXPECT_EQ(m.normals[i], (P{0.0f, 0.0f, 0.0f})) << i;
        EXPECT_EQ(std::fabs(m.positions[i][0]) + std::fabs(m.positions[i][1]) + std::fabs(m.positions[i][2]), 0.0f);
    }
}

}  // namespace
}  // namespace qv::mesh::primitives
