/*
 * Checks instance_mesh, which writes one transformed copy of a base mesh per matrix into a single
 * output. The tests start from slanted_triangle, whose normal lies along no axis, so a normal
 * transformed the wrong way shows up under uneven scaling. The last test compares the output bit
 * for bit with RowMajorReference, which takes the same matrices listed by rows, so a change that
 * alters rounding fails it even when the values stay close.
 */
#include "mesh/instancing/cpu_instancing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/math/row_major.hpp"

namespace qv::mesh::instancing {
namespace {

using foundation::math::Mat4;
using foundation::math::Vec3;
using foundation::math::from_array;

constexpr Mat4 kIdentity = Mat4::identity();

Mat4 translated_x(float x) {
    Mat4 t = kIdentity;
    // at takes row, then column: the translation sits in the last column, so a point's x becomes x
    // + t.at(0, 3).
    t.at(0, 3) = x;
    return t;
}

Mat4 scaled(float sx, float sy, float sz) {
    Mat4 t = kIdentity;
    t.at(0, 0) = sx;
    t.at(1, 1) = sy;
    t.at(2, 2) = sz;
    return t;
}


// One triangle in the plane x + y = 1, with its normal, uvs and a tangent
// along the plane.
TriangleMesh slanted_triangle() {
    TriangleMesh mesh;
    // The edges from the first corner are (-1, 1, 0) and (0, 0, 1); the normal (s, s, 0) is
    // perpendicular to both.
    mesh.positions = {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}};
    const float s = 1.0f / std::sqrt(2.0f);
    mesh.normals = {{s, s, 0}, {s, s, 0}, {s, s, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    // The tangent follows the first edge at unit length. Its fourth component is -1 so that a sign
    // reset to +1 would be noticed.
    mesh.tangents = {{-s, s, 0, -1}, {-s, s, 0, -1}, {-s, s, 0, -1}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

TEST(CpuInstancing, CopiesEveryVertexAndShiftsEachCopysIndices) {
    const TriangleMesh base = slanted_triangle();
    const std::vector<Mat4> transforms = {kIdentity, translated_x(5), translated_x(-2)};
    const TriangleMesh out = instance_mesh(base, transforms);
    ASSERT_EQ(out.positions.size(), 9u);
    ASSERT_EQ(out.indices.size(), 9u);
    EXPECT_EQ(out.normals.size(), 9u);
    EXPECT_EQ(out.uvs.size(), 9u);
    EXPECT_EQ(out.tangents.size(), 9u);
    for (std::size_t copy = 0; copy < 3; ++copy)
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out.indices[copy * 3 + i], base.indices[i] + copy * 3);
}

TEST(CpuInstancing, TranslationMovesXAndKeepsNormals) {
    const TriangleMesh base = slanted_triangle();
    const std::vector<Mat4> transforms = {translated_x(5)};
    const TriangleMesh out = instance_mesh(base, transforms);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(out.positions[i][0], base.positions[i][0] + 5.0f);
        EXPECT_FLOAT_EQ(out.positions[i][1], base.positions[i][1]);
        EXPECT_FLOAT_EQ(out.positions[i][2], base.positions[i][2]);
        // A translation must not move a direction. The tolerance allows for the normal being
        // normalized again.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.normals[i][c], base.normals[i][c], 1e-6f);
        EXPECT_EQ(out.uvs[i], base.uvs[i]);
    }
}

TEST(CpuInstancing, NonUniformScaleKeepsNormalsPerpendicularAndTangentsInTheSurface) {
    const TriangleMesh base = slanted_triangle();
    const std::vector<Mat4> transforms = {scaled(3.0f, 1.0f, 0.5f)};
    const TriangleMesh out = instance_mesh(base, transforms);
    // The scaled corners are (3, 0, 0), (0, 1, 0) and (3, 0, 0.5), so edge1 is (-3, 1, 0) and
    // edge2 is (0, 0, 0.5).
    const Vec3 edge1 = from_array(out.positions[1]) - from_array(out.positions[0]);
    const Vec3 edge2 = from_array(out.positions[2]) - from_array(out.positions[0]);
    for (std::size_t i = 0; i < 3; ++i) {
        // By the inverse transpose, (s, s, 0) becomes (s/3, s, 0), about (0.316, 0.949, 0) at unit
        // length; its dot product with (-3, 1, 0) is 0.
        const Vec3 n = from_array(out.normals[i]);
        EXPECT_NEAR(dot(n, n), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(n, edge1), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(n, edge2), 0.0f, 1e-5f);
        // A tangent lies in the surface and so goes through the matrix itself: (-3s, s, 0) is
        // parallel to edge1.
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
    const TriangleMesh base = slanted_triangle();
    const std::vector<Mat4> transforms = {scaled(2, 2, 2)};
    const TriangleMesh out = instance_mesh(base, transforms);
    for (std::size_t i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out.positions[i][c], 2.0f * base.positions[i][c]);
        // The inverse transpose of this scale halves the normal, so unit length depends on
        // normalizing afterwards.
        EXPECT_NEAR(dot(from_array(out.normals[i]), from_array(out.normals[i])), 1.0f, 1e-6f);
    }
}

TEST(CpuInstancing, AllZeroTransformCollapsesPositionsAndZeroesNormals) {
    const TriangleMesh base = slanted_triangle();
    // With determinant 0 there is no inverse. The normals must come out as zeros, not as the
    // infinities or NaNs of a division by zero.
    const std::vector<Mat4> transforms = {Mat4{}};
    const TriangleMesh out = instance_mesh(base, transforms);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out.positions[i], (std::array<float, 3>{0, 0, 0}));
        EXPECT_EQ(out.normals[i], (std::array<float, 3>{0, 0, 0}));
    }
}

TEST(CpuInstancing, NoTransformsGiveAnEmptyMeshAndMismatchedAttributesAreDropped) {
    TriangleMesh base = slanted_triangle();
    // No transforms means no copies, not one untransformed copy.
    EXPECT_TRUE(instance_mesh(base, {}).positions.empty());
    EXPECT_TRUE(instance_mesh(base, {}).indices.empty());
    // Two normals and no uvs stand against three positions. An attribute of the wrong length is
    // dropped whole, while the three tangents are still copied twice.
    base.normals.pop_back();
    base.uvs.clear();
    const std::vector<Mat4> transforms = {kIdentity, kIdentity};
    const TriangleMesh out = instance_mesh(base, transforms);
    EXPECT_EQ(out.positions.size(), 6u);
    EXPECT_TRUE(out.normals.empty());
    EXPECT_TRUE(out.uvs.empty());
    EXPECT_EQ(out.tangents.size(), 6u);
}


// The instancing as it was written over transforms listed row by row: the
// engine now keeps column-major matrices, and every copy must keep its bits.
struct RowMajorReference {
    // Inverse transpose of the upper-left 3x3 part: the cofactors, left untransposed, over the
    // determinant. For a scale of (3, 1, 0.5) the diagonal cofactors are 0.5, 1.5 and 3 and the
    // determinant is 1.5, which gives 1/3, 1 and 2.
    static std::array<float, 9> normal_matrix(const std::array<float, 16>& t) {
        const float a = t[0], b = t[1], c = t[2];
        const float d = t[4], e = t[5], f = t[6];
        const float g = t[8], h = t[9], i = t[10];
        // The cofactor signs are folded into the operand order. Regrouping these terms could
        // change the rounding and so the bits compared.
        const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
        const float c10 = c * h - b * i, c11 = a * i - c * g, c12 = b * g - a * h;
        const float c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
        const float det = a * c00 + b * c01 + c * c02;
        const float inverse = 1.0f / det;
        // Catches a zero, NaN or vanishing determinant: 1e-20 on the diagonal multiplies to 1e-60,
        // which is 0 in a float. The zero matrix returned then leads to zero normals.
        if (!std::isfinite(inverse)) return {};
        return {c00 * inverse, c01 * inverse, c02 * inverse, c10 * inverse, c11 * inverse,
                c12 * inverse, c20 * inverse, c21 * inverse, c22 * inverse};
    }
    static std::array<float, 3> apply(const std::array<float, 9>& m, const std::array<float, 3>& v) {
        return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    }
    static std::array<float, 3> unit_or_zero(const std::array<float, 3>& v) {
        const float inverse = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector gives an infinite inverse, and one whose squared length overflows gives an
        // inverse of 0. Both end as zeros, as does NaN.
        if (!(std::isfinite(inverse) && inverse > 0.0f)) return {0.0f, 0.0f, 0.0f};
        return {v[0] * inverse, v[1] * inverse, v[2] * inverse};
    }
    // Builds one copy and leaves uvs and indices empty. The base needs a normal and a tangent for
    // every position, as all three are read with the same j.
    static TriangleMesh instance(const TriangleMesh& base, const std::array<float, 16>& t) {
        const std::array<float, 9> linear = {t[0], t[1], t[2], t[4], t[5], t[6], t[8], t[9], t[10]};
        const std::array<float, 9> normals = normal_matrix(t);
        TriangleMesh out;
        for (std::size_t j = 0; j < base.positions.size(); ++j) {
            const std::array<float, 3> p = apply(linear, base.positions[j]);
            // The translation is added after the three products are summed; another order could
            // round differently.
            out.positions.push_back({p[0] + t[3], p[1] + t[7], p[2] + t[11]});
            out.normals.push_back(unit_or_zero(apply(normals, base.normals[j])));
            const auto& tangent = base.tangents[j];
            const std::array<float, 3> rotated = unit_or_zero(apply(linear, {tangent[0], tangent[1], tangent[2]}));
            out.tangents.push_back({rotated[0], rotated[1], rotated[2], tangent[3]});
        }
        return out;
    }
};

template <class T, std::size_t N>
bool same_bits(const std::vector<std::array<T, N>>& a, const std::vector<std::array<T, N>>& b) {
    // Comparing bytes tells -0.0 from 0.0 and accepts NaNs with equal bits, neither of which ==
    // does. The empty check keeps null pointers away from memcmp.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

TEST(CpuInstancing, ColumnMajorTransformsGiveTheBitsOfTheRowMajorFormulas) {
    const TriangleMesh base = slanted_triangle();
    std::vector<std::array<float, 16>> rows = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
        {1, 2, 0, -0.0f, 0, 1, 0, 3, 0, 0, 1, -7.25f, 0, 0, 0, 1},                 // shear, moved
        {0.36f, 0.48f, -0.8f, 2, -0.8f, 0.6f, 0, 1, 0.48f, 0.64f, 0.6f, 5, 0, 0, 0, 1},  // rotation
        {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1},                       // anisotropic scale
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},                          // singular
        {1e-20f, 0, 0, 0, 0, 1e-20f, 0, 0, 0, 0, 1e-20f, 0, 0, 0, 0, 1},           // 1 / det overflows
    };
    // Uneven values, so that every product and sum rounds.
    std::uint32_t state = 12345u;
    for (int k = 0; k < 24; ++k) {
        std::array<float, 16> t{};
        // The last row is filled too. The reference never reads elements 12 to 15, so
        // instance_mesh must not let them affect its result either.
        for (float& v : t) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly; dividing by 2^24 gives [0, 1), which is then
            // stretched to [-3, 3).
            v = static_cast<float>(state >> 8) / 16777216.0f * 6.0f - 3.0f;
        }
        rows.push_back(t);
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::vector<Mat4> transform = {foundation::math::from_row_major(rows[k])};
        const TriangleMesh now = instance_mesh(base, transform);
        const TriangleMesh before = RowMajorReference::instance(base, rows[k]);
        EXPECT_TRUE(same_bits(now.positions, before.positions)) << k;
        EXPECT_TRUE(same_bits(now.normals, before.normals)) << k;
        EXPECT_TRUE(same_bits(now.tangents, before.tangents)) << k;
    }
}

}  // namespace
}  // namespace qv::mesh::instancing
