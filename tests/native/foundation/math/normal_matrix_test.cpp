#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/normal_matrix.hpp"

namespace qv::foundation::math {
namespace {

TEST(MathNormalMatrix, ANonUniformScaleScalesNormalsByItsReciprocals) {
    Mat4 scale = Mat4::identity();
    scale.at(0, 0) = 2.0f;
    scale.at(1, 1) = 4.0f;
    scale.at(2, 2) = 0.5f;
    scale.at(0, 3) = 7.0f;  // a translation does not enter
    EXPECT_EQ(normal_matrix(scale), Mat3::from_rows({0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 2.0f}));
    // The plane x + y = 0 scaled by (2, 1, 1): its tangent (1, -1, 0) goes to
    // (2, -1, 0), and the normal (1, 1, 0) must stay perpendicular to it.
    Mat4 stretch = Mat4::identity();
    stretch.at(0, 0) = 2.0f;
    const Vec3 normal = normal_matrix(stretch) * Vec3{1, 1, 0};
    EXPECT_EQ(dot(normal, Vec3{2, -1, 0}), 0.0f);
    EXPECT_NE(dot(Vec3{2, 1, 0}, Vec3{2, -1, 0}), 0.0f);  // the transform itself would tilt it
}

TEST(MathNormalMatrix, CofactorsAreTheDeterminantTimesTheNormalMatrix) {
    const Mat4 m = Mat4::from_rows({2, 1, 0, 5}, {0, 3, 1, 6}, {1, 0, 4, 7}, {0, 0, 0, 1});
    const Cofactors<float> c = cofactors(m);
    // det = 2 (12 - 0) - 1 (0 - 1) + 0 = 25.
    EXPECT_EQ(c.determinant, 25.0f);
    EXPECT_EQ(c.matrix, Mat3::from_rows({12, 1, -3}, {-4, 8, 1}, {1, -2, 6}));
    const Mat3 n = normal_matrix(m);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(n.m[i] * 25.0f, c.matrix.m[i]) << i;
    EXPECT_EQ(cofactors(convert<double>(m)).determinant, 25.0);
}

TEST(MathNormalMatrix, ASingularBlockGivesZeros) {
    Mat4 flat = Mat4::identity();
    flat.at(1, 1) = 0.0f;
    EXPECT_EQ(normal_matrix(flat), Mat3{});
    EXPECT_EQ(cofactors(flat).determinant, 0.0f);
}

// Built from the columns, divided by a2 . (a0 x a1): the same matrix as the
// cofactor form wherever the block is regular, and no zeros in place of a
// singular block's infinities.
TEST(MathNormalMatrix, FromColumnsIsTheCofactorFormDividedByTheDeterminant) {
    const Mat4 m = Mat4::from_rows({2, 1, 0, 5}, {0, 3, 1, 6}, {1, 0, 4, 7}, {0, 0, 0, 1});
    const Mat3 n = normal_matrix_from_columns(m);
    const Cofactors<float> c = cofactors(m);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(n.m[i], c.matrix.m[i] / 25.0f) << i;
    Mat4 flat = Mat4::identity();
    flat.at(1, 1) = 0.0f;
    const Mat3 singular = normal_matrix_from_columns(flat);
    EXPECT_TRUE(std::isnan(singular.at(0, 0)) && std::isinf(singular.at(1, 1)));
}

}  // namespace
}  // namespace qv::foundation::math
