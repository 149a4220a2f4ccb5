#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "foundation/math/perspective.hpp"

namespace qv::foundation::math {
namespace {

std::uint32_t projection_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Clip-space depth over w of a point at view-space depth z (z < 0 ahead).
float ndc_depth(const Mat4& p, float z) {
    const Vec4 clip = p * Vec4{0, 0, z, 1};
    return clip.z / clip.w;
}

TEST(MathPerspective, KnownMatricesForBothDepthRanges) {
    // near 1, far 3: every depth term is exact.
    const float fov = 2.0f * std::atan(0.5f);  // cotangent of half of it: 2
    const Mat4 webgpu = perspective(fov, 4.0f, 1.0f, 3.0f);
    EXPECT_NEAR(webgpu.at(1, 1), 2.0f, 1e-6f);
    EXPECT_EQ(webgpu.at(0, 0), webgpu.at(1, 1) / 4.0f);
    Mat4 expected = webgpu;  // sx and sy checked above
    expected.at(2, 2) = -1.5f;
    expected.at(2, 3) = -1.5f;
    expected.at(3, 2) = -1.0f;
    EXPECT_EQ(webgpu, expected);
    const Mat4 gl = perspective(fov, 4.0f, 1.0f, 3.0f, DepthRange::MinusOneToOne);
    expected.at(2, 2) = -2.0f;
    expected.at(2, 3) = -3.0f;
    EXPECT_EQ(gl, expected);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(webgpu.m[i], 0.0f) << i;
}

struct RangeCase {
    DepthRange range;
    float at_near, at_far;
};

class MathPerspectiveRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MathPerspectiveRange, MapsTheNearPlaneAndTheFarPlaneToTheEndsOfItsRange) {
    const RangeCase c = GetParam();
    const Mat4 p = perspective(0.9f, 1.5f, 0.1f, 100.0f, c.range);
    EXPECT_NEAR(ndc_depth(p, -0.1f), c.at_near, 1e-6f);
    EXPECT_NEAR(ndc_depth(p, -100.0f), c.at_far, 1e-5f);
    // Depth grows away from the camera, which looks along -Z: w = -z.
    EXPECT_LT(ndc_depth(p, -1.0f), ndc_depth(p, -10.0f));
    EXPECT_EQ((p * Vec4{0, 0, -7, 1}).w, 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Ranges, MathPerspectiveRange,
                         ::testing::Values(RangeCase{DepthRange::ZeroToOne, 0.0f, 1.0f},
                                           RangeCase{DepthRange::MinusOneToOne, -1.0f, 1.0f},
                                           RangeCase{DepthRange::MinusOneToOneRemapped, 0.0f, 1.0f}));

TEST(MathPerspective, TheRemappedRangeGivesTheOpenGlDepthHalvedAndShifted) {
    // A point at distance d ahead, between near n and far f: the OpenGL
    // depth (over w) is ((f + n) d - 2 f n) / ((f - n) d); remapped to
    // [0, 1] by z' = 0.5 z + 0.5 it is f (d - n) / ((f - n) d), the depth of
    // the [0, 1] row.
    struct Case {
        double near_plane, far_plane, distance, depth;
    };
    const Case cases[] = {
        {1.0, 3.0, 1.0, 0.0},     {1.0, 3.0, 3.0, 1.0},         {1.0, 3.0, 2.0, 0.75},
        {1.0, 3.0, 1.5, 0.5},     {0.1, 100.0, 0.2, 0.5005005005}, {0.1, 100.0, 10.0, 0.990990990990991},
        {0.5, 1e6, 1e6, 1.0},     {0.5, 1e6, 1.0, 0.50000025},  {2.0, 4.0, 8.0 / 3.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("near " + std::to_string(c.near_plane) + ", far " + std::to_string(c.far_plane) + ", distance " +
                     std::to_string(c.distance));
        const double n = c.near_plane, f = c.far_plane, d = c.distance;
        const double opengl = ((f + n) * d - 2.0 * f * n) / ((f - n) * d);
        const double plain = f * (d - n) / ((f - n) * d);
        EXPECT_NEAR(0.5 * opengl + 0.5, plain, 1e-12);
        EXPECT_NEAR(plain, c.depth, 1e-7);
        const DMat4 p = perspective(1.0, 1.5, n, f, DepthRange::MinusOneToOneRemapped);
        const DVec4 clip = p * DVec4{0.0, 0.0, -d, 1.0};
        EXPECT_EQ(clip.w, d);
        EXPECT_NEAR(clip.z / clip.w, plain, 1e-12);
        const Mat4 single = perspective(1.0f, 1.5f, static_cast<float>(n), static_cast<float>(f),
                                        DepthRange::MinusOneToOneRemapped);
        EXPECT_NEAR(ndc_depth(single, static_cast<float>(-d)), plain, 2e-6);
    }
    // Near 1, far 3: the depth row is exactly that of the [0, 1] range.
    const Mat4 exact = perspective(2.0f * std::atan(0.5f), 4.0f, 1.0f, 3.0f, DepthRange::MinusOneToOneRemapped);
    EXPECT_EQ(exact.at(2, 2), -1.5f);
    EXPECT_EQ(exact.at(2, 3), -1.5f);
    EXPECT_EQ(exact.at(3, 2), -1.0f);
    EXPECT_EQ(exact.at(3, 3), 0.0f);
}

TEST(MathPerspective, TheCotangentIsTakenAsTheCallerNames) {
    const float fov = 1.1f;
    const Mat4 tangent = perspective(fov, 1.0f, 0.5f, 50.0f);
    const Mat4 cosine = perspective(fov, 1.0f, 0.5f, 50.0f, DepthRange::ZeroToOne,
                                    HalfAngleCotangent::CosineOverSine);
    EXPECT_EQ(projection_bits(tangent.at(1, 1)), projection_bits(1.0f / std::tan(fov * 0.5f)));
    EXPECT_EQ(projection_bits(cosine.at(1, 1)), projection_bits(std::cos(fov * 0.5f) / std::sin(fov * 0.5f)));
    EXPECT_NEAR(tangent.at(1, 1), cosine.at(1, 1), 1e-6f);
    // A point at the top of the field of view lands on y = 1.
    const Vec4 top = tangent * Vec4{0, std::tan(fov * 0.5f) * 2.0f, -2.0f, 1.0f};
    EXPECT_NEAR(top.y / top.w, 1.0f, 1e-6f);
}

TEST(MathPerspective, DoublePrecision) {
    const DMat4 p = perspective(1.0, 2.0, 0.5, 1e6, DepthRange::ZeroToOne);
    EXPECT_EQ(p.at(2, 2), 1e6 / (0.5 - 1e6));
    EXPECT_EQ(p.at(0, 0), (1.0 / std::tan(0.5)) / 2.0);
}

}  // namespace
}  // namespace qv::foundation::math
