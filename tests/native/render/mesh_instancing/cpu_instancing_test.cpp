/*
 * Checks instance_mesh, which bakes one transformed copy of a mesh per matrix into a single mesh,
 * and normal_matrix_row_major, the matrix for carrying normals through a transform. Most cases
 * start from the same slanted triangle, whose normal has two nonzero components, so an uneven
 * scale visibly changes its direction. Matrices are row-major, with the translation in elements 3,
 * 7 and 11.
 */
#include "render/mesh_instancing/cpu_instancing.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::mesh {
namespace {

using Vec3 = std::array<float, 3>;

constexpr RowMajorTransform kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

RowMajorTransform translated_x(float x) {
    RowMajorTransform t = kIdentity;
    // Element 3 is the last of the first row, the x translation.
    t[3] = x;
    return t;
}

RowMajorTransform scaled(float sx, float sy, float sz) {
    RowMajorTransform t = kIdentity;
    t[0] = sx;
    t[5] = sy;
    t[10] = sz;
    return t;
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// One triangle in the plane x + y = 1, with its normal, uvs and a tangent
// along the plane.
MeshBuffers slanted_triangle() {
    MeshBuffers mesh;
    mesh.positions = {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}};
    // Makes the normal and tangent unit length. The triangle's edges from vertex 0 are (-1, 1, 0)
    // and (0, 0, 1), and both give 0 when dotted with (s, s, 0).
    const float s = 1.0f / std::sqrt(2.0f);
    mesh.normals = {{s, s, 0}, {s, s, 0}, {s, s, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    // The fourth component is -1 and not the more usual 1, so losing or resetting it shows.
    mesh.tangents = {{-s, s, 0, -1}, {-s, s, 0, -1}, {-s, s, 0, -1}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

TEST(CpuInstancing, CopiesEveryVertexAndShiftsEachCopysIndices) {
    const MeshBuffers base = slanted_triangle();
    const std::vector<RowMajorTransform> transforms = {kIdentity, translated_x(5), translated_x(-2)};
    const MeshBuffers out = instance_mesh(base, transforms);
    ASSERT_EQ(out.positions.size(), 9u);
    ASSERT_EQ(out.indices.size(), 9u);
    EXPECT_EQ(out.normals.size(), 9u);
    EXPECT_EQ(out.uvs.size(), 9u);
    EXPECT_EQ(out.tangents.size(), 9u);
    // Copies follow the order of the transforms, and each adds the vertices before it: the third
    // copy's indices are 6, 7 and 8.
    for (std::size_t copy = 0; copy < 3; ++copy)
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out.indices[copy * 3 + i], base.indices[i] + copy * 3);
}

TEST(CpuInstancing, RowMajorTranslationMovesXAndKeepsNormals) {
    const MeshBuffers base = slanted_triangle();
    // Read as column-major, the 5 would land in the bottom row and x would not move.
    const std::vector<RowMajorTransform> transforms = {translated_x(5)};
    const MeshBuffers out = instance_mesh(base, transforms);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(out.positions[i][0], base.positions[i][0] + 5.0f);
        EXPECT_FLOAT_EQ(out.positions[i][1], base.positions[i][1]);
        EXPECT_FLOAT_EQ(out.positions[i][2], base.positions[i][2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.normals[i][c], base.normals[i][c], 1e-6f);
        EXPECT_EQ(out.uvs[i], base.uvs[i]);
    }
}

TEST(CpuInstancing, NonUniformScaleKeepsNormalsPerpendicularAndTangentsInTheSurface) {
    const MeshBuffers base = slanted_triangle();
    // The normal (s, s, 0) is divided by the scale to (s/3, s, 0), which is (1, 3, 0)/sqrt 10 at
    // unit length. The scaled edge is (-3, 1, 0), and the dot product stays 0.
    const std::vector<RowMajorTransform> transforms = {scaled(3.0f, 1.0f, 0.5f)};
    const MeshBuffers out = instance_mesh(base, transforms);
    const Vec3 edge1 = sub(out.positions[1], out.positions[0]);
    const Vec3 edge2 = sub(out.positions[2], out.positions[0]);
    for (std::size_t i = 0; i < 3; ++i) {
        const Vec3& n = out.normals[i];
        EXPECT_NEAR(dot(n, n), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(n, edge1), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(n, edge2), 0.0f, 1e-5f);
        // Tangents follow the matrix itself, not its inverse transpose: (-s, s, 0) becomes (-3, 1,
        // 0)/sqrt 10, still along the scaled edge.
        const Vec3 t = {out.tangents[i][0], out.tangents[i][1], out.tangents[i][2]};
        EXPECT_NEAR(dot(t, t), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(t, n), 0.0f, 1e-5f);
        EXPECT_EQ(out.tangents[i][3], -1.0f);  // the bitangent sign stays
    }
    // Transforming the normal by the matrix itself would have tilted it off
    // the surface: (3s, s, 0) is not perpendicular to the scaled edge.
    EXPECT_GT(std::abs(dot(Vec3{3.0f, 1.0f, 0.0f}, edge1)), 0.1f);
}

TEST(CpuInstancing, UniformScaleDoublesPositionsAndKeepsUnitNormals) {
    const MeshBuffers base = slanted_triangle();
    const std::vector<RowMajorTransform> transforms = {scaled(2, 2, 2)};
    const MeshBuffers out = instance_mesh(base, transforms);
    for (std::size_t i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out.positions[i][c], 2.0f * base.positions[i][c]);
        // The inverse transpose of a scale by 2 halves the normal, so without renormalising this
        // would be 0.25.
        EXPECT_NEAR(dot(out.normals[i], out.normals[i]), 1.0f, 1e-6f);
    }
}

TEST(CpuInstancing, AllZeroTransformCollapsesPositionsAndZeroesNormals) {
    const MeshBuffers base = slanted_triangle();
    // The matrix has no inverse. Dividing by its zero determinant, or normalising a zero vector,
    // would give NaN, which fails the equality checks below.
    const std::vector<RowMajorTransform> transforms = {RowMajorTransform{}};
    const MeshBuffers out = instance_mesh(base, transforms);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out.positions[i], (Vec3{0, 0, 0}));
        EXPECT_EQ(out.normals[i], (Vec3{0, 0, 0}));
    }
}

TEST(CpuInstancing, NoTransformsGiveAnEmptyMeshAndMismatchedAttributesAreDropped) {
    MeshBuffers base = slanted_triangle();
    EXPECT_TRUE(instance_mesh(base, {}).positions.empty());
    EXPECT_TRUE(instance_mesh(base, {}).indices.empty());
    // Two normals for three positions cannot be matched to vertices, so the whole attribute is
    // left out. The tangents still number three and are copied twice.
    base.normals.pop_back();
    base.uvs.clear();
    const std::vector<RowMajorTransform> transforms = {kIdentity, kIdentity};
    const MeshBuffers out = instance_mesh(base, transforms);
    EXPECT_EQ(out.positions.size(), 6u);
    EXPECT_TRUE(out.normals.empty());
    EXPECT_TRUE(out.uvs.empty());
    EXPECT_EQ(out.tangents.size(), 6u);
}

TEST(CpuInstancing, NormalMatrixIsTheInverseTranspose) {
    // A shear: rows (1, 2, 0), (0, 1, 0), (0, 0, 1).
    RowMajorTransform shear = kIdentity;
    // Element 1 is row 0, column 1, so x gains 2y.
    shear[1] = 2.0f;
    const auto m = normal_matrix_row_major(shear);
    // inverse = rows (1, -2, 0), (0, 1, 0), (0, 0, 1); transposed:
    const std::array<float, 9> expected = {1, 0, 0, -2, 1, 0, 0, 0, 1};
    // The -2 belongs at index 3. An inverse left untransposed would have it at index 1.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
    // A matrix without an inverse gives nine zeros, which agrees with the zero normals of the
    // collapsed mesh above.
    EXPECT_EQ(normal_matrix_row_major(RowMajorTransform{}), (std::array<float, 9>{}));
}

}  // namespace
}  // namespace qv::mesh
