#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "foundation/math/inverse.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/normal_matrix.hpp"
#include "foundation/math/perspective_inverse.hpp"
#include "foundation/math/quaternion.hpp"
#include "foundation/math/row_major.hpp"
#include "foundation/math/vector.hpp"

namespace qv::foundation::math {
namespace {

// A matrix with distinct, exactly representable entries: row r, column c
// holds its own index so a layout mix-up shows at once.
constexpr Mat4 kNumbered = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};

TEST(MathLayout, ColumnMajorAsWgslReadsIt) {
    // WGSL's mat4x4<f32> is four vec4<f32> columns of 16 bytes each; the
    // element of row r and column c sits at byte 16 c + 4 r.
    EXPECT_EQ(sizeof(Mat4), 64u);
    EXPECT_EQ(kNumbered.at(1, 0), 1.0f);
    EXPECT_EQ(kNumbered.at(0, 1), 4.0f);
    EXPECT_EQ(kNumbered.at(3, 2), 11.0f);
    unsigned char bytes[64];
    std::memcpy(bytes, &kNumbered, sizeof bytes);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float value;
            std::memcpy(&value, bytes + 16 * c + 4 * r, 4);
            EXPECT_EQ(value, kNumbered.at(r, c)) << r << "," << c;
        }
    const Mat4 columns = Mat4::from_columns({0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15});
    EXPECT_EQ(columns, kNumbered);
    EXPECT_EQ(sizeof(Vec3), 12u);
    EXPECT_EQ(offsetof(Vec4, w), 12u);
    EXPECT_EQ(sizeof(DMat4), 128u);
}

TEST(MathOperations, HandComputedValues) {
    const Mat4 id = Mat4::identity();
    EXPECT_EQ(id * kNumbered, kNumbered);
    EXPECT_EQ(kNumbered * id, kNumbered);
    // Translation by (1, 2, 3) then a scale by 2: the point (1, 1, 1) goes
    // to (2, 3, 4) and then to (4, 6, 8).
    Mat4 translate = id;
    translate.at(0, 3) = 1;
    translate.at(1, 3) = 2;
    translate.at(2, 3) = 3;
    Mat4 scale = id;
    scale.at(0, 0) = scale.at(1, 1) = scale.at(2, 2) = 2;
    EXPECT_EQ((scale * translate) * Vec4({1, 1, 1, 1}), (Vec4{4, 6, 8, 1}));
    EXPECT_EQ(transform(scale * translate, Vec4({1, 1, 1, 1})), (Vec4{4, 6, 8, 1}));
    // kNumbered · kNumbered, element (0, 0): sum_k m(0, k) m(k, 0) = 0·0 + 4·1 + 8·2 + 12·3 = 56.
    const Mat4 square = kNumbered * kNumbered;
    EXPECT_EQ(square.at(0, 0), 56.0f);
    EXPECT_EQ(square.at(3, 3), 3 * 12 + 7 * 13 + 11 * 14 + 15 * 15.0f);
    EXPECT_EQ(transpose(kNumbered).at(1, 0), 4.0f);
    EXPECT_EQ(upper_left(kNumbered).at(2, 1), 6.0f);

    struct VectorCase {
        Vec3 a, b;
        float dot;
        Vec3 cross;
    };
    const VectorCase cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 0, {0, 0, 1}},
        {{1, 2, 3}, {4, 5, 6}, 32, {-3, 6, -3}},
        {{-1, 0.5f, 2}, {2, 2, -1}, -3, {-4.5f, 3, -3}},
    };
    for (const VectorCase& c : cases) {
        EXPECT_EQ(dot(c.a, c.b), c.dot);
        EXPECT_EQ(cross(c.a, c.b), c.cross);
    }
    EXPECT_EQ(length(Vec3{3, 4, 12}), 13.0f);
    EXPECT_EQ(normalize(Vec3{0, 0, 4}), (Vec3{0, 0, 1}));
    EXPECT_TRUE(std::isnan(normalize(Vec3{}).x));
    EXPECT_EQ((Vec3{1, 2, 3} - Vec3{3, 2, 1}), (Vec3{-2, 0, 2}));
    EXPECT_EQ((Vec3{1, 2, 3}[2]), 3.0f);
}

TEST(MathOperations, TransformKeepsTheSignOfAZeroSumAndTheProductDoesNot) {
    // The two forms differ only here: the product's running sum starts at
    // +0, the transform's expression at its first product.
    const Mat4 id = Mat4::identity();
    const Vec4 negative_zero{-0.0f, -0.0f, -0.0f, -0.0f};
    EXPECT_TRUE(std::signbit(transform(id, negative_zero).x));
    EXPECT_FALSE(std::signbit((id * negative_zero).x));
}

// Bit patterns, so that a change of evaluation order cannot hide behind a
// tolerance.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(MathOperations, ProductSumsFromZeroInIncreasingK) {
    // 1e8 + 1 - 1e8 in f32 loses the 1 only when the large terms come
    // first; ((0 + 1e8) + 1) + (-1e8) = 0 in this order.
    Mat4 a{}, b{};
    a.at(0, 0) = 1e8f;
    a.at(0, 1) = 1.0f;
    a.at(0, 2) = -1e8f;
    b.at(0, 0) = b.at(1, 0) = b.at(2, 0) = 1.0f;
    EXPECT_EQ(bits((a * b).at(0, 0)), bits(0.0f));
    a.at(0, 0) = 1.0f;
    a.at(0, 1) = 1e8f;
    EXPECT_EQ((a * b).at(0, 0), 0.0f);
    a.at(0, 0) = -1e8f;
    a.at(0, 1) = 1e8f;
    a.at(0, 2) = 1.0f;
    EXPECT_EQ((a * b).at(0, 0), 1.0f);
}

TEST(MathVector, NormalizeByDivisionRoundsUnlikeTheReciprocalProduct) {
    // (3, 4, 5) / sqrt(50): z = 5 / 7.0710678 is 0.70710677 in f32, while
    // 5 * (1 / 7.0710678) rounds up to 0.7071068; frames built either way
    // keep their own bits.
    const Vec3 v{3.0f, 4.0f, 5.0f};
    const float len = std::sqrt(50.0f);
    const Vec3 divided = normalize_by_division(v);
    EXPECT_EQ(bits(divided.z), bits(5.0f / len));
    EXPECT_EQ(bits(normalize(v).z), bits(5.0f * (1.0f / len)));
    EXPECT_NE(bits(divided.z), bits(normalize(v).z));
    EXPECT_TRUE(std::isnan(normalize_by_division(Vec3{}).x));
    EXPECT_EQ(from_array(std::array<float, 3>{1, 2, 3}), (Vec3{1, 2, 3}));
    EXPECT_EQ(to_array(DVec3{1, 2, 3}), (std::array<double, 3>{1, 2, 3}));
}

TEST(MathVector, NormalizeOrKeepLeavesUndefinedDirectionsAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3 in;
        bool kept;
    };
    for (const Case& c : {Case{{3, 4, 5}, false}, Case{{0, 0, 0}, true}, Case{{-0.0f, 0, 0}, true},
                          Case{{nan, 1, 0}, true}, Case{{1e-30f, 0, 0}, true}}) {
        const Vec3 out = normalize_by_division_or_keep(c.in);
        if (c.kept) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(out[i]), bits(c.in[i])) << i;
        } else {
            const Vec3 divided = normalize_by_division(c.in);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(out[i]), bits(divided[i])) << i;
        }
    }
    // 1e-30 squared underflows to zero, so it has no direction either.
    EXPECT_TRUE(all_finite(Vec3{1, 2, 3}));
    EXPECT_FALSE(all_finite(DVec3{1, std::numeric_limits<double>::infinity(), 3}));
    EXPECT_FALSE(all_finite(Vec3{nan, 0, 0}));
}

TEST(MathVector, ScalarFirstProductAndPlainArrays) {
    const DVec3 v{0.1, -0.3, 7.0};
    const DVec3 a = 3.3 * v, b = v * 3.3;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]));
    const std::array<float, 4> plain = Vec4{1, 2, 3, 4};
    EXPECT_EQ(plain, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ((Vec2{5, 6}), (std::array<float, 2>{5, 6}));
    EXPECT_EQ(from_array(std::array<float, 2>{5, 6}), (Vec2{5, 6}));
    EXPECT_EQ(from_array(std::array<double, 4>{1, 2, 3, 4}), (DVec4{1, 2, 3, 4}));
    EXPECT_NE((Vec3{1, 2, 3}), (std::array<float, 3>{1, 2, 4}));
}

TEST(MathMatrix, RowsAreReadAsPrinted) {
    const Mat4 rows = Mat4::from_rows({0, 4, 8, 12}, {1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15});
    EXPECT_EQ(rows, kNumbered);
    const DMat3 r3 = DMat3::from_rows({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    EXPECT_EQ(r3.at(0, 2), 3.0);
    EXPECT_EQ(r3.at(2, 0), 7.0);
    EXPECT_EQ(r3.m[1], 4.0);  // column-major: (1, 0) is the second element
    // (r3 · r3)(1, 2) = 4·3 + 5·6 + 6·9 = 96; r3 · (1, 0, -1) = (-2, -2, -2).
    EXPECT_EQ((r3 * r3).at(1, 2), 96.0);
    EXPECT_EQ(r3 * DVec3({1, 0, -1}), (DVec3{-2, -2, -2}));
}

TEST(MathMatrix, ThreeByThreeProductKeepsTheSignOfAZeroSum) {
    // Unlike the 4 x 4 product, no running sum from +0: three -0 products
    // add up to -0.
    DMat3 a = DMat3::identity(), b{};
    a.at(0, 0) = -1.0;
    b.at(1, 0) = b.at(2, 0) = -0.0;
    // Row 0: (-1)·0 + 0·(-0) + 0·(-0); row 1: 0·0 + 1·(-0) + 0·(-0).
    EXPECT_TRUE(std::signbit((a * b).at(0, 0)));
    EXPECT_FALSE(std::signbit((a * b).at(1, 0)));
}

TEST(MathInverse, RoundTripsInBothPrecisions) {
    // A rotation about z by 90 degrees, a scale and a translation.
    const Mat4 m = {{0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}};
    const Mat4 inv = inverse(m);
    const Mat4 expected = {{0, -1.0f / 3.0f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.25f, 0, -3, 5.0f / 3.0f, -1.75f, 1}};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(inv.m[i], expected.m[i], 1e-6f) << i;
    const Mat4 product = m * inv;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Mat4::identity().m[i], 1e-6f) << i;

    const DMat4 d = convert<double>(m);
    const auto dinv = invert(d);
    ASSERT_TRUE(dinv.has_value());
    const DMat4 dproduct = d * *dinv;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(dproduct.m[i], DMat4::identity().m[i], 1e-15) << i;
    EXPECT_EQ(inverse(DMat4::identity()), DMat4::identity());

    const auto pivoted = inverse_pivoted(m);
    ASSERT_TRUE(pivoted.has_value());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(pivoted->m[i], expected.m[i], 1e-6f) << i;
}

TEST(MathInverse, ReadsEitherLayout) {
    // (M^T)^-1 = (M^-1)^T with the very same operations: the transposed
    // input gives exactly the transposed inverse.
    const DMat4 m = {{2, 1, 0, 0.5, 0, 3, 1, 0, 1, 0, 4, 0, 0.25, 0, 0, 1}};
    EXPECT_EQ(inverse(transpose(m)), transpose(inverse(m)));
}

TEST(MathInverse, SingularMatrices) {
    const Mat4 singular = {{1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}};
    EXPECT_FALSE(std::isfinite(inverse(singular).m[0]));
    EXPECT_FALSE(invert(convert<double>(singular)).has_value());
    EXPECT_FALSE(inverse_pivoted(singular).has_value());
    DMat4 nan = DMat4::identity();
    nan.m[5] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(invert(nan).has_value());
    // Finite in f64 but beyond f32 once rounded.
    Mat4 tiny = Mat4::identity();
    tiny.m[0] = 1e-35f;
    EXPECT_FALSE(inverse_pivoted(tiny).has_value());
    // The double-precision cofactor inverse, rounded: nothing for a singular
    // matrix or one whose inverse leaves the float range.
    EXPECT_FALSE(invert_in_double(singular).has_value());
    Mat4 subnormal = Mat4::identity();
    subnormal.m[0] = 1e-39f;
    EXPECT_FALSE(invert_in_double(subnormal).has_value());
    EXPECT_FLOAT_EQ(invert_in_double(tiny)->m[0], 1e35f);
    const Mat4 m = {{0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}};
    EXPECT_EQ(*invert_in_double(m), convert<float>(*invert(convert<double>(m))));
}

TEST(MathInverse, DoublePathKeepsWhatSinglePrecisionLoses) {
    // A far plane 1e7 times the near plane: the f32 inverse's depth terms
    // lose digits the f64 one keeps.
    const double n = 0.1, f = 1e6;
    DMat4 proj{};
    proj.at(0, 0) = 1;
    proj.at(1, 1) = 1;
    proj.at(2, 2) = f / (n - f);
    proj.at(2, 3) = n * f / (n - f);
    proj.at(3, 2) = -1;
    const auto inv = invert(proj);
    ASSERT_TRUE(inv.has_value());
    EXPECT_NEAR(inv->at(3, 3), 1.0 / n, 1e-9);
    EXPECT_NEAR(inv->at(3, 2), (n - f) / (n * f), 1e-15);
}

TEST(MathInverse, NormalMatrixIsTheInverseTranspose) {
    // A shear: rows (1, 2, 0), (0, 1, 0), (0, 0, 1).
    Mat4 shear = Mat4::identity();
    shear.at(0, 1) = 2.0f;
    const Mat3 m = normal_matrix(shear);
    // inverse = rows (1, -2, 0), (0, 1, 0), (0, 0, 1); transposed:
    const std::array<float, 9> expected = {1, 0, 0, -2, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.at(i / 3, i % 3), expected[i], 1e-6f) << i;
    EXPECT_EQ(normal_matrix(Mat4{}), Mat3{});
}

TEST(MathMatrix, RowMajorListsAreReadRowByRow) {
    const Mat4 m = from_row_major({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(m, Mat4::from_rows({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}));
    EXPECT_EQ(m.at(0, 3), 4.0f);
    EXPECT_EQ(m.m[3], 13.0f);
}

TEST(MathInverse, PerspectiveInverseInClosedForm) {
    // sx 2, sy 4, a -1.25, b -0.5: every quotient is exact.
    Mat4 p{};
    p.at(0, 0) = 2.0f;
    p.at(1, 1) = 4.0f;
    p.at(2, 2) = -1.25f;
    p.at(2, 3) = -0.5f;
    p.at(3, 2) = -1.0f;
    const Mat4 inv = perspective_inverse(p);
    EXPECT_EQ(inv, Mat4::from_rows({0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0, -1}, {0, 0, -2.0f, 2.5f}));
    EXPECT_EQ(inv * p, Mat4::identity());
}

TEST(MathQuaternion, RotatesAsItsMatrix) {
    const float half_pi = 1.5707964f;
    const Quat q = Quat::from_axis_angle({0, 0, 1}, half_pi);
    const Vec3 x = rotate(q, Vec3{1, 0, 0});
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);
    const Vec4 y = to_matrix(q) * Vec4{1, 0, 0, 1};
    EXPECT_NEAR(y.y, 1.0f, 1e-6f);
    EXPECT_EQ(y.w, 1.0f);
    // Two quarter turns about z are a half turn; the identity does nothing.
    const DQuat d = DQuat::from_axis_angle({0, 0, 1}, 3.141592653589793 / 2);
    const DVec3 half = rotate(d * d, DVec3{1, 0, 0});
    EXPECT_NEAR(half.x, -1.0, 1e-15);
    EXPECT_NEAR(half.y, 0.0, 1e-15);
    EXPECT_EQ(rotate(DQuat{}, DVec3{1, 2, 3}), (DVec3{1, 2, 3}));
    const Quat scaled = normalize(Quat{0, 0, 2, 0});
    EXPECT_EQ(scaled, (Quat{0, 0, 1, 0}));
}

}  // namespace
}  // namespace qv::foundation::math
