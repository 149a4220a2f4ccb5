// The fog's uniform blocks: the settings held to what the shader can use,
// the step counts per mode, the history weight on the first fog frame, the
// sun below the horizon, the upsample block and the zeroed shadow block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "viewer/core/camera_matrices.hpp"
#include "viewer/core/fog_params.hpp"
#include "viewer/core/viewport_targets.hpp"

namespace qv::viewer {
namespace {

// The frame the tests start from, changing a field where a case needs it. The sun direction has
// length 2 and the light scale is 0.5, so the packed block must show the unit vector (0, 1, 0) and
// an intensity of 3.0 x 0.5 = 1.5; a skipped normalization or scale would be seen.
FogFrameInputs valid_history() {
    FogFrameInputs f;
    f.far_plane = 500.0f;
    f.sun_direction = {0.0f, 2.0f, 0.0f};
    f.sun_intensity = 3.0f;
    f.light_scale = 0.5f;
    // Without a valid history the packed temporal_alpha is 0 whatever the setting, so the range
    // checks need this to be true.
    f.history_valid = true;
    f.frame_index = 7;
    return f;
}

TEST(FogParams, StepCountsPerMode) {
    struct Row {
        std::uint32_t steps;
        bool half;
        bool froxels;
        std::uint32_t expected;
        FogMode mode;
    };
    // At full resolution 0 steps become 1. Half resolution halves the count by integer division
    // and keeps at least 16: 20 gives 10 and is raised to 16, 33 gives 16, 64 gives 32. Froxels
    // win over half resolution in the mode, but the half flag still halves their steps.
    const Row rows[] = {
        {0, false, false, 1, FogMode::Full},    {0, true, false, 16, FogMode::Half},
        {20, true, false, 16, FogMode::Half},   {64, true, false, 32, FogMode::Half},
        {33, true, false, 16, FogMode::Half},   {64, false, false, 64, FogMode::Full},
        {64, true, true, 32, FogMode::Froxels},  // froxels with halved steps
        {64, false, true, 64, FogMode::Froxels},
    };
    for (const Row& row : rows) {
        // Adds the row to the failure messages inside this loop pass.
        SCOPED_TRACE(::testing::Message() << "steps " << row.steps << " half " << row.half << " froxels "
                                          << row.froxels);
        FogSettings s;
        s.steps = row.steps;
        s.half_res = row.half;
        s.froxels = row.froxels;
        EXPECT_EQ(pack_volumetric_params(s, valid_history()).max_steps, row.expected);
        EXPECT_EQ(fog_mode(s), row.mode);
    }
}

TEST(FogParams, SettingsAreHeldToTheirRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float g, alpha, density;
        float expected_g, expected_alpha, expected_density;
    };
    // The rows lie outside the ranges on one side, then the other, then inside, where values pass
    // unchanged. The limits shown are -0.999 to 0.999 for g, 0 to 0.9 for alpha and 0 from below
    // for density. A NaN must land on the lower limit; a bare std::clamp would hand it through,
    // because comparisons with NaN are false.
    const Row rows[] = {
        {1.0f, 2.0f, -1.0f, 0.999f, 0.9f, 0.0f},
        {-5.0f, -1.0f, 0.5f, -0.999f, 0.0f, 0.5f},
        {0.3f, 0.2f, 0.02f, 0.3f, 0.2f, 0.02f},
        {nan, nan, nan, -0.999f, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "g " << row.g << " alpha " << row.alpha);
        FogSettings s;
        s.g = row.g;
        s.temporal_alpha = row.alpha;
        s.density = row.density;
        const VolumetricParams p = pack_volumetric_params(s, valid_history());
        EXPECT_EQ(p.phase_g, row.expected_g);
        EXPECT_EQ(p.temporal_alpha, row.expected_alpha);
        EXPECT_EQ(p.density, row.expected_density);
    }
}

TEST(FogParams, NoHistoryWeightOnTheFirstFogFrame) {
    FogSettings s;
    // 0.9 is within the range, so the 0 expected next can come only from the missing history.
    s.temporal_alpha = 0.9f;
    FogFrameInputs first = valid_history();
    first.history_valid = false;
    EXPECT_EQ(pack_volumetric_params(s, first).temporal_alpha, 0.0f);
    EXPECT_EQ(pack_volumetric_params(s, valid_history()).temporal_alpha, 0.9f);
}

TEST(FogParams, TheFixedMembersAndTheSun) {
    FogSettings s;
    s.use_shadows = true;
    const VolumetricParams p = pack_volumetric_params(s, valid_history());
    EXPECT_EQ(p.height_falloff, 0.1f);
    EXPECT_EQ(p.start_distance, 0.1f);
    // The march ends at the frame's far plane, 500 in these inputs.
    EXPECT_EQ(p.max_distance, 500.0f);
    EXPECT_EQ(p.scattering_color, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(p.absorption, 1.0f);
    EXPECT_EQ(p.sun_direction, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(p.sun_intensity, 1.5f);
    EXPECT_EQ(p.ambient_color, (std::array<float, 3>{0.2f, 0.25f, 0.3f}));
    EXPECT_EQ(p.use_shadows, 1u);
    EXPECT_EQ(p.jitter_strength, 0.8f);
    EXPECT_EQ(p.frame_index, 7u);
    // The padding is checked too, so the block carries no leftover bytes.
    EXPECT_EQ(p.pad0, 0u);
    EXPECT_EQ(p.align, (std::array<std::uint32_t, 2>{0u, 0u}));

    // At and below the horizon the sun scatters nothing.
    for (float y : {0.0f, -0.2f}) {
        // y = 0 counts as below: the sun has to stand strictly above the horizon to give light.
        FogFrameInputs below = valid_history();
        below.sun_direction = {1.0f, y, 0.0f};
        EXPECT_EQ(pack_volumetric_params(s, below).sun_intensity, 0.0f) << y;
    }
    // A negative product is held to 0 above the horizon too.
    FogFrameInputs negative = valid_history();
    // -4.0 x 0.5 = -2 with the sun straight up, so the horizon rule cannot be what gives the 0.
    negative.sun_intensity = -4.0f;
    EXPECT_EQ(pack_volumetric_params(s, negative).sun_intensity, 0.0f);
}

TEST(FogParams, TheTerrainsFogIsTheMarchsOwn) {
    FogSettings s;
    s.enabled = true;
    s.density = -1.0f;  // held to 0, as the march holds it
    s.g = 2.0f;
    terrain::TerrainFog f = terrain_fog(s, valid_history());
    EXPECT_TRUE(f.enabled);
    EXPECT_EQ(f.density, 0.0f);
    EXPECT_EQ(f.phase_g, 0.999f);
    // These values lie inside the ranges and pass through unclamped, so the comparison below
    // covers ordinary settings, with a negative g that would show a lost sign.
    s.density = 0.05f;
    s.g = -0.3f;
    f = terrain_fog(s, valid_history());
    // Comparing with the packed block instead of literals ties the two functions together: a
    // constant changed in only one of them fails here.
    const VolumetricParams p = pack_volumetric_params(s, valid_history());
    EXPECT_EQ(f.density, p.density);
    EXPECT_EQ(f.height_falloff, p.height_falloff);
    EXPECT_EQ(f.phase_g, p.phase_g);
    EXPECT_EQ(f.absorption, p.absorption);
    EXPECT_EQ(f.start_distance, p.start_distance);
    EXPECT_EQ(f.max_distance, 500.0f);
    EXPECT_EQ(f.scattering, p.scattering_color);
    EXPECT_EQ(f.ambient, p.ambient_color);
    EXPECT_EQ(f.sun_direction, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(f.sun_intensity, 1.5f);
    // The sun below the horizon scatters nothing into the terrain's fog
    // either; fog off is carried as off.
    FogFrameInputs below = valid_history();
    below.sun_direction = {1.0f, -0.5f, 0.0f};
    EXPECT_EQ(terrain_fog(s, below).sun_intensity, 0.0f);
    s.enabled = false;
    EXPECT_FALSE(terrain_fog(s, valid_history()).enabled);
}

TEST(FogParams, BlockOffsetsMatchTheShaderLayout) {
    // In a WGSL uniform block a vec3 of floats starts at a multiple of 16 and fills 12 bytes, so a
    // scalar can take the fourth word: scattering_color covers 32 to 43 and absorption sits at 44.
    // Reordering members of the C++ struct would shift what the shader reads.
    EXPECT_EQ(offsetof(VolumetricParams, max_steps), 12u);
    EXPECT_EQ(offsetof(VolumetricParams, start_distance), 16u);
    EXPECT_EQ(offsetof(VolumetricParams, scattering_color), 32u);
    EXPECT_EQ(offsetof(VolumetricParams, absorption), 44u);
    EXPECT_EQ(offsetof(VolumetricParams, sun_direction), 48u);
    EXPECT_EQ(offsetof(VolumetricParams, sun_intensity), 60u);
    EXPECT_EQ(offsetof(VolumetricParams, ambient_color), 64u);
    EXPECT_EQ(offsetof(VolumetricParams, temporal_alpha), 76u);
    EXPECT_EQ(offsetof(VolumetricParams, use_shadows), 80u);
    EXPECT_EQ(offsetof(VolumetricParams, frame_index), 88u);
    // From 80 to 400 lie 320 bytes, room for four cascades of 80 bytes each.
    EXPECT_EQ(offsetof(FogCsmUniforms, cascades), 80u);
    EXPECT_EQ(offsetof(FogCsmUniforms, cascade_count), 400u);
}

TEST(FogParams, ZeroedShadowBlockHasNoCascades) {
    const FogCsmUniforms placeholder{};
    std::array<unsigned char, sizeof placeholder> bytes{};
    // Copied out as bytes so that padding is checked along with the members; a default member
    // value other than zero would fail as well.
    std::memcpy(bytes.data(), &placeholder, sizeof placeholder);
    for (unsigned char b : bytes) ASSERT_EQ(b, 0);
    EXPECT_EQ(sizeof placeholder, 432u);
}

TEST(FogParams, UpsampleBlock) {
    FogSettings s;
    // A negative sigma is held to 0, while 0.05 below passes unchanged. The bool becomes a 0 or 1
    // integer, because WGSL does not allow bool in a uniform block.
    s.upsample_sigma = -1.0f;
    s.bilateral = false;
    UpsampleParams p = pack_upsample_params(s);
    EXPECT_EQ(p.sigma, 0.0f);
    EXPECT_EQ(p.use_bilateral, 0u);
    s.upsample_sigma = 0.05f;
    s.bilateral = true;
    p = pack_upsample_params(s);
    EXPECT_EQ(p.sigma, 0.05f);
    EXPECT_EQ(p.use_bilateral, 1u);
}

TEST(FogParams, CameraBlockLayout) {
    // The shader reads the eye at byte 320, near and far right after it.
    const foundation::math::Mat4 view = foundation::math::look_at<float>({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const foundation::math::Mat4 proj = foundation::math::perspective(0.8f, 1.5f, 0.1f, 500.0f);
    const FogCamera c = make_fog_camera(view, proj, {1.0f, 2.0f, 3.0f}, 0.1f, 500.0f);
    // Five 4 x 4 float matrices of 64 bytes come first, 5 x 64 = 320. The eye takes 12 bytes,
    // which puts znear at 332 and zfar at 336.
    EXPECT_EQ(offsetof(FogCamera, eye_position), 320u);
    EXPECT_EQ(offsetof(FogCamera, znear), 332u);
    EXPECT_EQ(offsetof(FogCamera, zfar), 336u);
    // The view applies first, so it stands on the right; the reverse product would be a different
    // matrix.
    const foundation::math::Mat4 vp = proj * view;
    const foundation::math::Mat4 round_trip = c.inv_view * c.view;
    const foundation::math::Mat4 proj_round_trip = c.inv_proj * c.proj;
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so i % 5 == 0 picks the ones of
    // the identity. The product is compared exactly, the inverses only within a tolerance because
    // inverting rounds.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c.view_proj.data()[i], vp.data()[i]) << i;
        EXPECT_NEAR(round_trip.data()[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
        EXPECT_NEAR(proj_round_trip.data()[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << i;
    }
    EXPECT_EQ(c.eye_position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(c.zfar, 500.0f);
}

TEST(FogParams, ShadowBlockTakesEachCascadesWholeLightViewProjection) {
    // The fog projects world points with `light_projection`: it must be the
    // cascade's projection times the light view, not the projection alone.
    render::shadows::CsmUniforms csm = render::shadows::CsmUniforms::defaults();
    csm.light_direction = {0.0f, -1.0f, 0.0f, 0.0f};
    // The light looks straight down, so the up vector is x: with y up it would be parallel to the
    // view direction and look_at would have no side axis.
    csm.light_view = foundation::math::look_at<float>({0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    csm.cascade_count = 4;
    csm.pcf_kernel_size = 3;
    csm.depth_bias = 0.0001f;
    csm.slope_bias = 0.001f;
    csm.shadow_map_size = 2048.0f;
    for (std::uint32_t i = 0; i < 4; ++i) {
        csm.cascades[i].light_projection = foundation::math::Mat4::identity();
        // The scale is 1/2, 1/3, 1/4 and 1/5 by cascade, so a block filled from the wrong cascade
        // shows.
        csm.cascades[i].light_projection.at(0, 0) = 1.0f / static_cast<float>(i + 2);
        // The light view is not the identity, so this product differs from the projection alone;
        // the EXPECT_FALSE below depends on that.
        csm.cascades[i].light_view_proj = csm.cascades[i].light_projection * csm.light_view;
        csm.cascades[i].near_distance = 10.0f * static_cast<float>(i);
        csm.cascades[i].far_distance = 10.0f * static_cast<float>(i + 1);
        csm.cascades[i].texel_size = 0.5f * static_cast<float>(i + 1);
    }
    const FogCsmUniforms fog = fog_shadow_block(csm);
    EXPECT_EQ(fog.cascade_count, 4u);
    EXPECT_EQ(fog.pcf_kernel_size, 3u);
    EXPECT_EQ(fog.depth_bias, 0.0001f);
    EXPECT_EQ(fog.slope_bias, 0.001f);
    EXPECT_EQ(fog.shadow_map_size, 2048.0f);
    EXPECT_EQ(fog.light_direction, csm.light_direction);
    EXPECT_TRUE(csm.light_view == fog.light_view);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The names differ on the two sides: the fog's light_projection takes the shadow map's
        // light_view_proj.
        EXPECT_TRUE(csm.cascades[i].light_view_proj == fog.cascades[i].light_projection) << i;
        EXPECT_FALSE(csm.cascades[i].light_projection == fog.cascades[i].light_projection) << i;
        EXPECT_EQ(fog.cascades[i].near_distance, csm.cascades[i].near_distance) << i;
        EXPECT_EQ(fog.cascades[i].far_distance, csm.cascades[i].far_distance) << i;
        EXPECT_EQ(fog.cascades[i].texel_size, csm.cascades[i].texel_size) << i;
    }
    // The fog's record is 80 bytes a cascade, the shadow map's 144: the
    // count sits at byte 400 of the fog's block.
    EXPECT_EQ(offsetof(FogCsmUniforms, cascade_count), 400u);
    // More cascades than the block holds are cut at four.
    csm.cascade_count = 7;
    EXPECT_EQ(fog_shadow_block(csm).cascade_count, 4u);
}

TEST(FogParams, HalfResolutionExtents) {
    struct Row {
        std::uint32_t extent, half;
    };
    // Halving rounds down, 161 to 80, but never below 1: extents 0 and 1 both give 1, since WebGPU
    // refuses a texture with a zero side.
    for (const Row row : {Row{1, 1}, Row{0, 1}, Row{2, 1}, Row{3, 1}, Row{161, 80}, Row{64, 32}})
        EXPECT_EQ(half_extent(row.extent), row.half) << row.extent;
}

}  // namespace
}  // namespace qv::viewer
