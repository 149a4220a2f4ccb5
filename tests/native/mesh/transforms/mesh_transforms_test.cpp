// Whole-mesh transforms on the record itself: what a refusal leaves, the
// trailing indices no triangle owns, and attributes of other lengths.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/transforms/mesh_transforms.hpp"

namespace qv::mesh::transforms {
namespace {

// Returns a fresh copy on each call, so the tests also use it as the untouched state to compare a
// changed mesh with.
TriangleMesh two_triangles_and_a_tail() {
    TriangleMesh m;
    m.positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    m.normals = {{0, 0, 1}};  // not one per vertex: still transformed
    m.uvs = {{0.25f, 0.75f}, {0, 0}, {1, 1}};
    m.tangents = {{1, 0, 0, -1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    m.indices = {0, 1, 2, 2, 1, 0, 1, 2};  // two triangles and two loose indices
    return m;
}

TEST(MeshTransforms, MirroringRewindsWholeTrianglesOnly) {
    TriangleMesh m = two_triangles_and_a_tail();
    // One negative factor makes the determinant negative, which turns the surface inside out
    // unless the winding is reversed. The value in the Result tells whether that was done.
    const Result<bool> flipped = scale_about_pivot(m, {1, -1, 1}, {0, 0, 0});
    ASSERT_TRUE(flipped.ok());
    EXPECT_TRUE(*flipped);
    // In each whole triangle the second and third index trade places, so 2, 1, 0 becomes 2, 0, 1.
    // The loose 1, 2 at the end stay as they are.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1, 2, 0, 1, 1, 2}));
    TriangleMesh s = two_triangles_and_a_tail();
    // Exchanging two axes is also a reflection, so the same rewinding is expected.
    ASSERT_TRUE(swap_axes(s, 0, 1).ok());
    EXPECT_EQ(s.indices, m.indices);
}

TEST(MeshTransforms, TouchOnlyPositionsNormalsAndIndices) {
    TriangleMesh m = two_triangles_and_a_tail();
    ASSERT_TRUE(scale_about_pivot(m, {2, 4, -0.5f}, {1, 1, 1}).ok());
    // Each component is pivot + scale * (p - pivot): 1 + 2 * 0 = 1, 1 + 4 * 1 = 5 and 1 - 0.5 * 2
    // = 0.
    EXPECT_EQ(m.positions[0], (Axis3{1, 5, 0}));
    // Normals are divided by the scale and made unit again: 1 / -0.5 = -2, which normalises to -1.
    EXPECT_EQ(m.normals[0], (Axis3{0, 0, -1}));
    EXPECT_EQ(m.uvs, two_triangles_and_a_tail().uvs);
    EXPECT_EQ(m.tangents, two_triangles_and_a_tail().tangents);
}

TEST(MeshTransforms, ARefusedCallLeavesTheMeshAsItWas) {
    struct Case {
        Axis3 scale;
        const char* message;
    };
    // Both scales have a determinant of about 1e-9, yet the messages differ. 0.001 is accepted as
    // a single factor and only the product is refused, while 1e-9 is already refused as a
    // component, so the component check comes first.
    for (const Case& c : {Case{{0.001f, 0.001f, 0.001f}, "transform matrix must be non-singular for mesh operations"},
                          Case{{1, 1e-9f, 1}, "scale components must be non-zero for mesh scaling"}}) {
        TriangleMesh m = two_triangles_and_a_tail();
        const Result<bool> result = scale_about_pivot(m, c.scale, {5, 5, 5});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(m.positions, two_triangles_and_a_tail().positions);
    }
    const float nan = std::nanf(""), inf = INFINITY;
    // NaN compares false with any threshold, so a test for factors near zero would not catch it;
    // finiteness needs its own check.
    for (const float bad : {nan, inf, -inf}) {
        TriangleMesh m = two_triangles_and_a_tail();
        const Result<bool> scaled = scale_about_pivot(m, {1, bad, 1}, {0, 0, 0});
        ASSERT_FALSE(scaled.ok());
        EXPECT_EQ(scaled.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(scaled.error().message(), "scale components must be finite for mesh scaling");
        const Result<bool> pivoted = scale_about_pivot(m, {2, 2, 2}, {bad, 0, 0});
        ASSERT_FALSE(pivoted.ok());
        EXPECT_EQ(pivoted.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(pivoted.error().message(), "pivot components must be finite");
        EXPECT_EQ(m.positions, two_triangles_and_a_tail().positions);
        EXPECT_EQ(m.normals, two_triangles_and_a_tail().normals);
    }
    TriangleMesh m = two_triangles_and_a_tail();
    // Both calls would be reflections if they ran, so a partly applied one would show up as
    // rewound indices.
    EXPECT_EQ(flip_axis(m, 3).error().message(), "axis index must be 0 (x), 1 (y), or 2 (z)");
    EXPECT_EQ(swap_axes(m, 1, 7).error().message(), "axis index must be 0 (x), 1 (y), or 2 (z)");
    EXPECT_EQ(m.indices, two_triangles_and_a_tail().indices);
}

TEST(MeshTransforms, BoundsSkipNanAndCentringMovesOntoTheTarget) {
    TriangleMesh m;
    EXPECT_FALSE(mesh_bounds(m).has_value());
    EXPECT_EQ(center_mesh(m, {0, 0, 0}).error().message(), "mesh has no positions to center");
    const float nan = std::nanf("");
    // Each vertex has one NaN in a different component. Bounds skip that component, not the whole
    // vertex: x comes from 2 and 4, y from 1 and 3, z from 2 and 4.
    m.positions = {{nan, 1, 2}, {2, nan, 4}, {4, 3, nan}};
    const MeshBounds b = *mesh_bounds(m);
    EXPECT_EQ(b.min, (Axis3{2, 1, 2}));
    EXPECT_EQ(b.max, (Axis3{4, 3, 4}));
    const Result<Axis3> centre = center_mesh(m, {10, 0, 0});
    ASSERT_TRUE(centre.ok());
    // The centre returned is the one before the move. The shift is (10, 0, 0) - (3, 2, 3) = (7,
    // -2, -3), so x = 2 becomes 9 and y = 3 becomes 1.
    EXPECT_EQ(*centre, (Axis3{3, 2, 3}));
    EXPECT_EQ(m.positions[1][0], 9.0f);
    EXPECT_EQ(m.positions[2][2 - 1], 1.0f);
}

}  // namespace
}  // namespace qv::mesh::transforms
