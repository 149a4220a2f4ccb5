// The split scheme and the fitting of each cascade's light-space box to its
// slice of the camera frustum.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/look_at.hpp"
#include "foundation/math/perspective.hpp"
#include "render/shadows/cascade_fit.hpp"

namespace qv::render::shadows {
namespace {

// Checks the cascade maths on the CPU, from split distances to the uniform block. Split distances
// cut the camera's depth range into slices, a light view matrix gives the space they are fitted
// in, and each slice then gets its own light-space box. The fit is tested by rebuilding the slice
// corners independently from the camera angles and projecting them through the result. The last
// tests cover how a configuration is copied, clamped or left out when the uniforms are updated,
// and what the block holds before that.
TEST(CascadeSplits, PracticalSchemeBlendsLogarithmicAndUniform) {
    CsmConfig config;
    config.cascade_count = 3;
    config.max_shadow_distance = 200.0f;
    const auto splits = split_distances(config, 1.0f, 1000.0f);
    ASSERT_EQ(splits.size(), 4u);
    EXPECT_EQ(splits[0], 1.0f);
    // The blend is 0.75 logarithmic and 0.25 uniform over 1 to 200, the shadow distance, not the
    // camera's 1000. The first split is 0.75 * 5.848 + 0.25 * 67.333, about 21.2; the second is
    // about 59.1. The near plane of 1 drops out of the logarithmic term, near * (far / near)^(i /
    // 3).
    EXPECT_NEAR(splits[1], 0.75 * std::cbrt(200.0) + 0.25 * (1.0 + 199.0 / 3.0), 1e-4);
    EXPECT_NEAR(splits[2], 0.75 * std::pow(200.0, 2.0 / 3.0) + 0.25 * (1.0 + 2.0 * 199.0 / 3.0), 1e-4);
    EXPECT_EQ(splits[3], 200.0f);
}

TEST(CascadeSplits, FarLimitsExplicitListsAndSingleCascades) {
    CsmConfig config;
    config.max_shadow_distance = NAN;  // no limit: the camera's far plane
    EXPECT_EQ(split_distances(config, 1.0f, 50.0f).back(), 50.0f);
    config.max_shadow_distance = 500.0f;  // beyond the far plane
    EXPECT_EQ(split_distances(config, 1.0f, 50.0f).back(), 50.0f);

    // One cascade has no inner split, so the list is just the near plane and the limited far
    // distance; the 500 set above is still cut to 50.
    config.cascade_count = 1;
    EXPECT_EQ(split_distances(config, 2.0f, 50.0f), (std::vector<float>{2.0f, 50.0f}));

    config.cascade_count = 2;
    // Two cascades need three boundaries. An explicit list is returned as given, even though 0.5
    // lies before the near plane and 9 stops short of the far plane.
    config.cascade_splits = {0.5f, 3.0f, 9.0f};
    EXPECT_EQ(split_distances(config, 1.0f, 50.0f), config.cascade_splits);
}

// A view basis is built from cross products with an up vector, which vanish when up is parallel to
// the light and would turn into NaN on normalising. The list therefore holds vertical lights, a
// slanted one, and one along the X axis itself, which needs a different up again.
TEST(LightView, VerticalLightsUseTheXAxisAsUp) {
    // Straight down, whatever its length: a finite, orthonormal basis that
    // looks along the light.
    for (Vec3 light : {Vec3{0, -1, 0}, Vec3{0, -0.5f, 0}, Vec3{0.3f, -1, 0.2f}, Vec3{1, 0, 0}}) {
        const Mat4 v = light_view_matrix(light);
        for (float e : v.m) ASSERT_TRUE(std::isfinite(e)) << light.x << " " << light.y << " " << light.z;
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s) {
                // Dot product of two rows of the rotation part: 1 for a row with itself, 0 for two
                // different rows.
                float d = 0;
                for (int c = 0; c < 3; ++c) d += v.at(r, c) * v.at(s, c);
                EXPECT_NEAR(d, r == s ? 1.0f : 0.0f, 1e-6f);
            }
        const Vec3 n = normalize(light);
        // With w = 0 this is a direction, so the view's translation has no effect.
        const Vec4 along = v * Vec4{n.x, n.y, n.z, 0};
        EXPECT_NEAR(along.z, -1.0f, 1e-6f);  // the light travels along -z of its view
    }
    EXPECT_EQ(light_view_matrix({0, -1, 0}).m, light_view_matrix({0, -0.5f, 0}).m);
}

// Finite values are limited to 0 to 5.5, but a non-finite exponent falls to 0: infinity does not
// become the upper limit.
TEST(EvsmExponents, ClampedToWhatHalfFloatsHold) {
    EXPECT_EQ(clamp_evsm_exponent(7.0f), 5.5f);
    EXPECT_EQ(clamp_evsm_exponent(-1.0f), 0.0f);
    EXPECT_EQ(clamp_evsm_exponent(INFINITY), 0.0f);
    EXPECT_EQ(clamp_evsm_exponent(NAN), 0.0f);
    EXPECT_EQ(clamp_evsm_exponent(3.25f), 3.25f);
}

// The parameter is the stabilize flag, so the containment checks run for both ways of fitting.
class CascadeFit : public ::testing::TestWithParam<bool> {};

TEST_P(CascadeFit, EverySliceCornerLiesInsideItsCascade) {
    const bool stabilize = GetParam();
    const float near_plane = 1.0f, far_plane = 400.0f, fovy = 0.9f, aspect = 1.5f;
    const Mat4 view = foundation::math::look_at<float>({10, 60, 120}, {0, 0, 0}, {0, 1, 0});
    const Mat4 projection = foundation::math::perspective(fovy, aspect, near_plane, far_plane);
    const Mat4 light_view = light_view_matrix({0.4f, -1.0f, 0.3f});
    CsmConfig config;
    config.cascade_count = 4;
    config.shadow_map_size = 1024;
    config.max_shadow_distance = 300.0f;
    const auto splits = split_distances(config, near_plane, far_plane);
    const Mat4 inverse_view = inverse(view);

    for (std::uint32_t i = 0; i < 4; ++i) {
        const CsmCascadeData c = compute_cascade(1024, stabilize, i, splits, far_plane,
                                                 inverse(projection * view), light_view);
        EXPECT_EQ(c.near_distance, splits[i]);
        EXPECT_EQ(c.far_distance, splits[i + 1]);
        Mat4 light_view_proj;
        light_view_proj.m = c.light_view_proj;
        // The slice's corners, built from the camera's angles directly.
        for (float d : {splits[i], splits[i + 1]})
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) {
                    // Half the frustum's height at distance d. At d = 1 it is tan(0.45), about
                    // 0.483, and the half width is 1.5 times that, about 0.725.
                    const float h = d * std::tan(fovy / 2.0f);
                    // The camera looks along -z in its own space, hence -d; the inverse view then
                    // takes the corner to world space.
                    const Vec4 world = inverse_view * Vec4{sx * h * aspect, sy * h, -d, 1};
                    const Vec4 p = light_view_proj * world;
                    EXPECT_LT(std::fabs(p.x / p.w), 1.0f) << "cascade " << i;
                    EXPECT_LT(std::fabs(p.y / p.w), 1.0f) << "cascade " << i;
                    // Clip depth runs from 0 to 1 here, unlike x and y, which run from -1 to 1. A
                    // corner outside that range would be clipped from the shadow map.
                    EXPECT_GT(p.z / p.w, 0.0f) << "cascade " << i;
                    EXPECT_LT(p.z / p.w, 1.0f) << "cascade " << i;
                }

        Mat4 projection_only;
        projection_only.m = c.light_projection;
        // An orthographic projection scales x by 2 / width, so the box's width is read back from
        // the diagonal.
        const float width = 2.0f / projection_only.at(0, 0);
        const float height = 2.0f / projection_only.at(1, 1);
        // The reported texel is the unpadded width over the map size; the
        // projection spans at least 500 units more.
        EXPECT_GE(width, c.texel_size * 1024.0f + 500.0f - 1e-2f);
        if (stabilize) {
            EXPECT_FLOAT_EQ(width, height);
            // The x translation of an orthographic matrix is -2 * centre / width; this solves it
            // for the centre of the box.
            const float centre = -projection_only.at(0, 3) * width / 2.0f;
            const float lower = (centre - c.texel_size * 1024.0f / 2.0f) / c.texel_size;
            // The unpadded box's lower edge must sit on a whole number of texels. With that, a
            // moving camera shifts the box in whole texel steps and shadow edges don't shimmer;
            // the tolerance is a hundredth of a texel.
            EXPECT_NEAR(lower, std::round(lower), 1e-2f) << "cascade " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stabilised, CascadeFit, ::testing::Bool());

TEST(CascadeUniforms, UpdateWritesLightConfigurationAndCascadesInUse) {
    CsmConfig config;
    config.cascade_count = 2;
    config.shadow_map_size = 512;
    config.pcf_kernel_size = 5;
    config.depth_bias = 0.25f;
    config.slope_bias = 0.5f;
    config.peter_panning_offset = 0.125f;
    config.debug_mode = 2;
    config.cascade_blend_range = 0.2f;
    config.evsm_positive_exp = 7.0f;
    config.evsm_negative_exp = INFINITY;
    config.depth_clip_factor = 3.0f;
    CsmUniforms u = CsmUniforms::defaults();
    // A marker unlike the default of 100 in the third cascade, which a count of 2 leaves out of
    // use, shows whether the update writes past the count.
    u.cascades[2].far_distance = 123.0f;
    update_cascade_uniforms(u, config, foundation::math::look_at<float>({0, 10, 10}, {0, 0, 0}, {0, 1, 0}),
                            foundation::math::perspective(1.0f, 1.0f, 1.0f, 100.0f), {0, -2, 0}, 1.0f, 100.0f);
    // The light is kept as passed, not normalised.
    EXPECT_EQ(u.light_direction, (std::array<float, 4>{0, -2, 0, 0}));
    EXPECT_EQ(u.cascade_count, 2u);
    EXPECT_EQ(u.pcf_kernel_size, 5u);
    EXPECT_EQ(u.depth_bias, 0.25f);
    EXPECT_EQ(u.slope_bias, 0.5f);
    EXPECT_EQ(u.shadow_map_size, 512.0f);
    EXPECT_EQ(u.debug_mode, 2u);
    // The update applies the same limits as clamp_evsm_exponent: 7 becomes 5.5 and infinity
    // becomes 0.
    EXPECT_EQ(u.evsm_positive_exp, 5.5f);
    EXPECT_EQ(u.evsm_negative_exp, 0.0f);
    EXPECT_EQ(u.peter_panning_offset, 0.125f);
    EXPECT_EQ(u.cascade_blend_range, 0.2f);
    EXPECT_EQ(u.depth_clip_factor, 1.0f);  // carried, not copied
    EXPECT_EQ(u.technique, 1u);
    EXPECT_EQ(u.cascades[1].far_distance, 100.0f);
    EXPECT_EQ(u.cascades[2].far_distance, 123.0f);  // beyond the count: untouched
}

TEST(CascadeUniforms, DefaultBlock) {
    const CsmUniforms u = CsmUniforms::defaults();
    EXPECT_EQ(u.light_direction, (std::array<float, 4>{0, -1, 0, 0}));
    EXPECT_EQ(u.light_view, Mat4::identity().m);
    // Covers the whole array, not just the cascades in use, so that an entry no update has written
    // still holds defined values.
    for (const auto& c : u.cascades) {
        EXPECT_EQ(c.light_view_proj, Mat4::identity().m);
        EXPECT_EQ(c.far_distance, 100.0f);
        EXPECT_EQ(c.texel_size, 0.1f);
    }
    EXPECT_EQ(u.cascade_count, 3u);
    EXPECT_EQ(u.technique, 1u);
    EXPECT_EQ(u.technique_params, (std::array<float, 4>{0, 0, 0.0005f, 1.0f}));
    EXPECT_EQ(u.cascade_blend_range, 0.1f);
    EXPECT_EQ(u.evsm_positive_exp, 5.5f);
}

}  // namespace
}  // namespace qv::render::shadows
