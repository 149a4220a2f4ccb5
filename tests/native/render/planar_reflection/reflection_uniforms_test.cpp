// The reflection's qualities, its uniform block and the plane it mirrors in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/planar_reflection/reflection_quality.hpp"
#include "render/planar_reflection/reflection_uniforms.hpp"

namespace qv::render::planar_reflection {
namespace {

// Checks the path from a quality name to its settings, its uniform block and its cost, then the
// block's default bytes and the plane stored in it. The expected costs equal 0.25 ms times the
// kernel size at a 512 target, scaled by pixel count: high has 16 times the pixels, so 0.25 x 16 x
// 7 = 28. set_reflection_plane() fills in the plane, its matrix, centre and size together, and a
// refused plane must leave the whole block as it was.
TEST(ReflectionQuality, NamesGiveTargetBlurAndCost) {
    struct Case {
        const char* name;
        ReflectionQuality quality;
        std::uint32_t size, kernel;
        float radius, cost;
        bool fits;
    };
    // "medium" keeps the 512 target of "low" and only widens the blur.
    const Case cases[] = {{"low", ReflectionQuality::Low, 512, 3, 4.0f, 0.75f, true},
                          {"medium", ReflectionQuality::Medium, 512, 5, 8.0f, 1.25f, true},
                          {"high", ReflectionQuality::High, 2048, 7, 12.0f, 28.0f, false},
                          {"ultra", ReflectionQuality::Ultra, 4096, 9, 16.0f, 144.0f, false}};
    for (const Case& c : cases) {
        const auto quality = reflection_quality_from_name(c.name);
        ASSERT_TRUE(quality.has_value()) << c.name;
        EXPECT_EQ(*quality, c.quality);
        EXPECT_EQ(reflection_quality_name(*quality), c.name);
        const PlanarReflectionUniforms u = initial_reflection_uniforms(*quality);
        EXPECT_EQ(reflection_quality_settings(*quality).target_size, c.size) << c.name;
        EXPECT_EQ(u.reflection_resolution, float(c.size)) << c.name;
        EXPECT_EQ(u.blur_kernel_size, c.kernel) << c.name;
        EXPECT_EQ(u.max_blur_radius, c.radius) << c.name;
        const ReflectionCost cost = reflection_cost(*quality, u.blur_kernel_size);
        EXPECT_EQ(cost.milliseconds, c.cost) << c.name;
        EXPECT_EQ(cost.within_budget, c.fits) << c.name;
    }
    // Names must match exactly: a capital letter, a trailing space or a shortened form is refused,
    // not mapped to the nearest quality.
    for (const char* wrong : {"Medium", "ULTRA", "", "medium ", "mid"})
        EXPECT_FALSE(reflection_quality_from_name(wrong).has_value()) << '"' << wrong << '"';
}

TEST(ReflectionUniforms, NewBlockHoldsTheDefaultsAtTheirOffsets) {
    const PlanarReflectionUniforms u = initial_reflection_uniforms(ReflectionQuality::High);
    unsigned char bytes[320];
    std::memcpy(bytes, &u, sizeof bytes);
    // Reads through memcpy, because looking at the bytes through a float pointer would break C++
    // aliasing rules.
    auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    EXPECT_EQ(f32(4), 1.0f);                               // plane normal y
    EXPECT_EQ(f32(16), 1.0f);                              // reflection matrix (0, 0)
    // The matrix starts at byte 16 and is stored by columns, so element (1, 1) is the sixth float,
    // 20 bytes in.
    EXPECT_EQ(f32(16 + 20), 1.0f);                         // its (1, 1)
    EXPECT_EQ(f32(80 + 60), 1.0f);                         // reflection view (3, 3)
    EXPECT_EQ(f32(208 + 12), 1.0f);                        // plane centre w
    EXPECT_EQ(f32(224), 100.0f);                           // plane size
    EXPECT_EQ(u32(240), 1u);                               // main pass samples
    EXPECT_EQ(f32(244), 0.8f);
    EXPECT_EQ(f32(248), 5.0f);
    EXPECT_EQ(u32(252), 7u);
    EXPECT_EQ(f32(256), 12.0f);
    EXPECT_EQ(f32(260), 2048.0f);
    EXPECT_EQ(f32(264), 50.0f);
    EXPECT_EQ(f32(268), 200.0f);
    EXPECT_EQ(u32(272), 0u);
    EXPECT_EQ(f32(288 + 12), 1.0f);                        // camera position is a point
}

TEST(ReflectionUniforms, PlaneIsNormalisedAndMirrorsPoints) {
    PlanarReflectionUniforms u;
    ASSERT_TRUE(set_reflection_plane(u, {0, 2, 0}, {0, 3, 0}, {10, 20, 30}).ok());
    // The normal (0, 2, 0) shrinks to unit length, and the offset is minus its dot product with
    // the point: -(1 x 3) = -3.
    EXPECT_EQ(u.plane_equation, (Vec4{0, 1, 0, -3}));
    const render::camera::Mat4& m = u.reflection_matrix;
    // Second column, as stored.
    EXPECT_EQ((Vec4{m.m[4], m.m[5], m.m[6], m.m[7]}), (Vec4{0, -1, 0, 6}));
    EXPECT_EQ((Vec4{m.m[0], m.m[1], m.m[2], m.m[3]}), (Vec4{1, 0, 0, 0}));
    // The mirrored height is 6 - y, yet the 6 sits at the end of the second column and not in this
    // last one, so the matrix is stored transposed.
    EXPECT_EQ((Vec4{m.m[12], m.m[13], m.m[14], m.m[15]}), (Vec4{0, 0, 0, 1}));
    EXPECT_EQ(u.plane_center, (Vec4{0, 3, 0, 1}));
    // Only the first two components of the size are kept, and the 30 is dropped.
    EXPECT_EQ(u.plane_size, (Vec4{10, 20, 0, 0}));

    // A tilted plane: x = 1 after normalising (3, 0, 4)/5 through (5, 0, 0)
    // gives w = -3; the matrix's transpose maps a point to its mirror image.
    ASSERT_TRUE(set_reflection_plane(u, {3, 0, 4}, {5, 0, 0}, {1, 1, 1}).ok());
    EXPECT_NEAR(u.plane_equation[0], 0.6f, 1e-7f);
    EXPECT_NEAR(u.plane_equation[2], 0.8f, 1e-7f);
    EXPECT_NEAR(u.plane_equation[3], -3.0f, 1e-6f);
    const float p[4] = {1, 2, 3, 1};
    float mirrored[4] = {0, 0, 0, 0};
    // Swapping the indices in at(c, r) applies the transpose.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mirrored[r] += u.reflection_matrix.at(c, r) * p[c];
    // Signed distance of p: 0.6 + 2.4 - 3 = 0: p lies in the plane and stays.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(mirrored[i], p[i], 1e-5f) << i;
    const float q[4] = {6, 0, 8, 1};  // distance 3.6 + 6.4 - 3 = 7 along n
    float q_mirrored[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) q_mirrored[r] += u.reflection_matrix.at(c, r) * q[c];
    // The point moves back by twice its distance of 7 along the normal, giving x = 6 - 8.4 = -2.4
    // and z = 8 - 11.2 = -3.2, which lies at distance -7.
    EXPECT_NEAR(q_mirrored[0], 6 - 14 * 0.6f, 1e-5f);
    EXPECT_NEAR(q_mirrored[2], 8 - 14 * 0.8f, 1e-5f);
    EXPECT_NEAR(q_mirrored[3], 1.0f, 1e-6f);
}

TEST(ReflectionUniforms, PlaneWithoutANormalIsRefusedAndChangesNothing) {
    PlanarReflectionUniforms u;
    // A valid plane away from the origin comes first, so a refusal that reset the block to its
    // defaults would be noticed too.
    ASSERT_TRUE(set_reflection_plane(u, {0, 1, 0}, {0, 2, 0}, {5, 5, 5}).ok());
    const PlanarReflectionUniforms before = u;
    const float inf = INFINITY, nan = NAN;
    const struct {
        // The last case has a good normal and a NaN in the point, which would otherwise reach the
        // plane's offset.
        Vec3 normal, point;
    } cases[] = {{{0, 0, 0}, {0, 0, 0}}, {{nan, 1, 0}, {0, 0, 0}}, {{inf, 0, 0}, {0, 0, 0}}, {{0, 1, 0}, {0, nan, 0}}};
    for (const auto& c : cases) {
        auto r = set_reflection_plane(u, c.normal, c.point, {1, 1, 1});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidArgument);
        // Compares the bytes of the whole block, so a field written before the refusal shows up
        // whichever one it is.
        EXPECT_EQ(std::memcmp(&u, &before, sizeof u), 0);
    }
}

}  // namespace
}  // namespace qv::render::planar_reflection
