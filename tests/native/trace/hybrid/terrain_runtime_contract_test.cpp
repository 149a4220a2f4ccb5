/*
 * Judges how a terrain render's readback is held against the request it came from, without running
 * the render. The fixture builds by hand the uniforms and buffers that a good render would leave,
 * a test then changes one thing, and the recorded observations or the exact error text are
 * compared. Because the good state is derived from the same request as the expected values, a
 * failure can be traced to that one change. The plain tests at the end need no device and pin the
 * arithmetic of the uniforms, the byte tally and the variance metric.
 */
#include "trace/hybrid/terrain_runtime_contract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "support/gpu_fixture.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"
#include "hybrid_test_fixtures.hpp"

namespace qv::trace::hybrid {
namespace {

using gpu::testing::GpuTest;

using fixtures::canonical_contract_desc;

// What a converged render of the request would have read back after
// `frames` frames: every reservoir the sun candidate, every pixel 0.5.
struct RenderedState {
    TerrainReferenceDesc desc;
    FrameUniforms uniforms;
    LightingUniforms lighting;
    HybridUniforms hybrid;
    TerrainPtUniforms terrain;
    EarthCurvatureUniforms curvature;
    // Has to agree with uniforms.frame_index, which rendered() sets to frames - 1, and with the
    // fourth float of each accumulation entry.
    std::uint32_t frames = 2;
    // Eighty bytes a pixel, zero except for the fields written through put().
    std::vector<std::uint8_t> reservoirs;
    std::vector<float> accumulation;
    // Two floats a pixel: the mean, then the second moment that the variance metric divides.
    std::vector<float> moments;
    std::vector<std::uint8_t> output;

    // The initialiser is positional, so its order must follow the fields of TerrainContractInputs.
    // The tests call this again after every edit, so that the record is made from the edited
    // state.
    TerrainContractInputs inputs() const {
        return {desc, uniforms, lighting, hybrid, terrain, curvature, frames, reservoirs, accumulation, moments,
                output};
    }

    // Overwrites one 4-byte field of one pixel's reservoir, so value must point at a float or a
    // 32-bit integer. Pixel 5 at offset 20 lands on byte 5 * 80 + 20 = 420. Nothing checks the
    // range: the pixel must exist and the offset must be at most 76.
    void put(std::size_t pixel, std::size_t offset, const void* value) {
        std::memcpy(reservoirs.data() + pixel * 80 + offset, value, 4);
    }
};

class TerrainRuntimeContractTest : public GpuTest {
protected:
    // Builds the state of a good render of desc. Uniforms come from the production helpers, while
    // the buffers are filled by hand with values the checks accept when frames is at least 2.
    RenderedState rendered(const TerrainReferenceDesc& desc, std::uint32_t frames) {
        RenderedState s;
        s.desc = desc;
        s.frames = frames;
        s.uniforms = terrain_frame_uniforms(desc);
        // The index of the last frame: 2 frames give 1. Zero frames is handled apart because the
        // unsigned subtraction would wrap to the largest index.
        s.uniforms.frame_index = frames == 0 ? 0 : frames - 1;
        s.lighting = terrain_lighting_uniforms(desc);
        s.hybrid = terrain_hybrid_uniforms(desc, 0);
        TerrainSceneSettings settings{desc.spacing, desc.exaggeration, clamp_to_half_range(desc.env_intensity),
                                      desc.turbidity, desc.albedo};
        // A real scene is created just to obtain its packed terrain uniforms; it is dropped when
        // this function returns. This is why the fixture needs a device and a queue.
        auto scene = TerrainPtScene::create_with_options(device(), queue(), desc.heights, desc.dem_width,
                                                         desc.dem_height, settings, std::nullopt, std::monostate{},
                                                         desc.albedo_sampling, false);
        EXPECT_TRUE(scene.ok()) << scene.error().full_text();
        s.terrain = scene->uniforms(desc.spp);
        auto curvature = EarthCurvatureUniforms::create(desc.earth_model, desc.refraction, desc.observer_latitude_deg,
                                                        desc.observer_longitude_deg, desc.sun_azimuth_deg);
        EXPECT_TRUE(curvature.ok());
        s.curvature = *curvature;
        const std::size_t pixels = std::size_t{desc.width} * desc.height;
        s.reservoirs.assign(pixels * 80, 0);
        // Every reservoir points at the sun, so the stored direction has to be a unit vector
        // derived from the request.
        const Float3 sun = normalize_or_zero(terrain_sun_direction(desc));
        const float one = 1.0f;
        const std::uint32_t type = 1;
        const std::uint32_t m = 4;
        for (std::size_t p = 0; p < pixels; ++p) {
            // The direction takes bytes 16 to 27, one float for each axis, so y sits at offset 20.
            for (std::size_t k = 0; k < 3; ++k) s.put(p, 16 + 4 * k, &sun[k]);
            s.put(p, 28, &desc.sun_intensity);
            s.put(p, 32, &type);
            s.put(p, 64, &one);
            s.put(p, 68, &m);
            s.put(p, 72, &one);
            s.put(p, 76, &one);
        }
        // The fourth float carries the frame count, which the record reports as accum_hdr.frames.
        for (std::size_t p = 0; p < pixels; ++p)
            s.accumulation.insert(s.accumulation.end(), {0.5f, 0.5f, 0.5f, static_cast<float>(frames)});
        for (std::size_t p = 0; p < pixels; ++p) s.moments.insert(s.moments.end(), {0.3f, 1e-6f});
        // One pass for each channel, four to a pixel. The bytes are little-endian, so 0x00, 0x38
        // is the half float 0x3800: exponent field 14 and no mantissa, or 2^-1.
        for (std::size_t p = 0; p < pixels * 4; ++p) s.output.insert(s.output.end(), {0x00, 0x38});  // 0.5
        return s;
    }

    // The observations a record leaves with an open capture, failed ones included.
    std::vector<RuntimeContractObservation> captured(const RenderedState& s, Result<void>* result) {
        // Counted before recording, so that failures left by earlier tests are not taken for this
        // one's.
        const std::size_t failed_before = last_observations().size();
        open_observation_capture();
        *result = record_runtime_contract(s.inputs());
        auto kept = take_observation_capture();
        std::vector<RuntimeContractObservation> all = kept ? *kept : std::vector<RuntimeContractObservation>{};
        const auto failed = last_observations();
        all.insert(all.end(), failed.begin() + static_cast<std::ptrdiff_t>(failed_before), failed.end());
        return all;
    }
};

TEST_P(TerrainRuntimeContractTest, TheCanonicalSceneMakesBothObservationsAndPassesThem) {
    // Two frames is the smallest count the record accepts, its allowed range being [2, 4].
    const RenderedState s = rendered(canonical_contract_desc(), 2);
    ASSERT_TRUE(is_canonical_contract_scene(s.desc));
    EXPECT_NEAR(s.lighting.light_dir[0], 0.5f, 1e-6);  // the packed light: (0.5, 0.707, -0.5)
    EXPECT_NEAR(s.lighting.light_dir[2], -0.5f, 1e-6);
    Result<void> result;
    const auto observations = captured(s, &result);
    ASSERT_TRUE(result.ok()) << result.error().message();
    ASSERT_EQ(observations.size(), 2u);
    EXPECT_EQ(observations[0].contract, "runtime-safety:hybrid-terrain");
    EXPECT_EQ(observations[1].contract, "shaders/contracts/hybrid_terrain_traversal.toml");
    for (const auto& o : observations) {
        EXPECT_EQ(o.status, "passed");
        EXPECT_EQ(o.scene, "hybrid-terrain-8x8-2f");
        EXPECT_EQ(o.pipeline, "hybrid_pt.terrain");
        EXPECT_EQ(o.entry_point, "main_terrain");
    }
    // Looks a check up by name and returns a copy. A missing name marks the test as failed but
    // does not stop it, and gives back a default check.
    const auto find = [&](const RuntimeContractObservation& o, const std::string& name) {
        for (const auto& c : o.checked_bindings)
            if (c.name == name) return c;
        ADD_FAILURE() << "no check " << name;
        return RuntimeBindingCheck{};
    };
    // One check covers all three components: the smallest is z at -0.5 and the largest is y at
    // 0.7071, both inside the allowed [-0.51, 0.72].
    const auto light = find(observations[1], "lighting.light_dir");
    EXPECT_NEAR(*light.observed_min, -0.5f, 1e-6);
    EXPECT_NEAR(*light.observed_max, 0.7071f, 1e-4);
    EXPECT_EQ(*light.allowed_min, -0.51f);
    EXPECT_EQ(*light.allowed_max, 0.72f);
    // The observed range runs over all frames of the render, so 2 frames give [0, 1] although the
    // uniforms hold just the last index.
    const auto frame_index = find(observations[1], "uniforms.frame_index");
    EXPECT_EQ(*frame_index.observed_min, 0.0f);
    EXPECT_EQ(*frame_index.observed_max, 1.0f);
    EXPECT_EQ(*find(observations[0], "accum_hdr.frames").observed_max, 2.0f);
    // Every packed terrain value held to the value the request implies.
    EXPECT_EQ(*find(observations[0], "terrain.mips.0").observed_min, 3.0f);
    EXPECT_EQ(*find(observations[0], "terrain.origin_spacing.0").allowed_max, -1.5f);
}

TEST_P(TerrainRuntimeContractTest, AnotherSceneMakesOnlyTheRuntimeSafetyObservation) {
    TerrainReferenceDesc desc = canonical_contract_desc();
    // One changed value is enough to leave the canonical scene. The reservoirs are filled from the
    // same desc, so the safety checks still pass with the new intensity.
    desc.sun_intensity = 2.0f;
    const RenderedState s = rendered(desc, 2);
    ASSERT_FALSE(is_canonical_contract_scene(desc));
    Result<void> result;
    const auto observations = captured(s, &result);
    ASSERT_TRUE(result.ok()) << result.error().message();
    ASSERT_EQ(observations.size(), 1u);
    EXPECT_EQ(observations[0].contract, "runtime-safety:hybrid-terrain");
    // Without a capture the record passes and keeps nothing.
    EXPECT_TRUE(record_runtime_contract(s.inputs()).ok());
}

TEST_P(TerrainRuntimeContractTest, OneFrameFailsTheFrameCountAndConvergence) {
    // A single frame breaks two checks at once. Both are reported in one message, joined by a
    // semicolon, so the order of the checks is part of what is pinned here.
    const RenderedState s = rendered(canonical_contract_desc(), 1);
    auto result = record_runtime_contract(s.inputs());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::Render);
    EXPECT_EQ(result.error().message(),
              "frames observed range [1, 1] outside [2, 4]; convergence observed range [0, 0] outside [1, 1]");
}

TEST_P(TerrainRuntimeContractTest, ANonFiniteReservoirDirectionFailsTheSampleCheck) {
    RenderedState s = rendered(canonical_contract_desc(), 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One bad pixel out of the image must be enough. The NaN shows up twice in the message: in the
    // sample flag and in the range of that direction component.
    s.put(5, 20, &nan);  // direction y of a valid reservoir
    Result<void> result;
    const auto observations = captured(s, &result);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "terrain_reservoirs_prev.sample_finite observed range [0, 0] outside [1, 1]; "
              "terrain_reservoirs_prev.direction.1 observed non-finite range [NaN, NaN]");
    ASSERT_EQ(observations.size(), 1u);  // the contract observation is never built
    EXPECT_EQ(observations[0].status, "failed");
}

TEST_P(TerrainRuntimeContractTest, SampleParametersAreReadWhereTheKernelStoresThem) {
    RenderedState s = rendered(canonical_contract_desc(), 2);
    const float padding_nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN stays in place for the rest of the test, so the later failure must come from the
    // infinity alone.
    s.put(3, 36, &padding_nan);  // padding after the light type: not a parameter
    EXPECT_TRUE(record_runtime_contract(s.inputs()).ok());
    const float inf = std::numeric_limits<float>::infinity();
    // A bad parameter clears the sample flag but has no range of its own in the message, unlike a
    // bad direction.
    s.put(3, 52, &inf);  // the second parameter
    auto result = record_runtime_contract(s.inputs());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "terrain_reservoirs_prev.sample_finite observed range [0, 0] outside [1, 1]");
}

TEST_P(TerrainRuntimeContractTest, PackedValuesMustEqualTheRequestsExactly) {
    TerrainReferenceDesc desc = canonical_contract_desc();
    // Above the half-float range, so the uniform is clamped to 65504, the largest finite half. The
    // record has to expect the clamped value, not the requested 1000000.
    desc.exposure = 1e6f;
    RenderedState s = rendered(desc, 2);
    EXPECT_EQ(s.uniforms.cam_exposure, 65504.0f);
    ASSERT_TRUE(record_runtime_contract(s.inputs()).ok());
    s.uniforms.cam_exposure = 1e6f;  // an upload that skipped the clamp
    auto result = record_runtime_contract(s.inputs());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "uniforms.cam_exposure observed range [1000000, 1000000] outside [65504, 65504]");
}

QV_GPU_TEST_ON_BACKENDS(TerrainRuntimeContractTest);

TEST(TerrainReferenceUniforms, SeedsExposureAndTraversalModeFollowTheRequest) {
    TerrainReferenceDesc desc = canonical_contract_desc();
    // Seed 0 leaves just the additive constant, which shows that the low word is seed * 0x9E3779B9
    // + 0x85EBCA6B in 32-bit arithmetic.
    desc.seed = 0;
    FrameUniforms u = terrain_frame_uniforms(desc);
    EXPECT_EQ(u.seed_hi, 0u);
    EXPECT_EQ(u.seed_lo, 0x85EBCA6Bu);
    EXPECT_EQ(u.aov_flags, 255u);
    EXPECT_EQ(terrain_seed_lo(1), 0x9E3779B9u + 0x85EBCA6Bu);
    EXPECT_EQ(terrain_seed_lo(2), 0xC25ABDDDu);  // 2 * 0x9E3779B9 + 0x85EBCA6B, wrapped
    desc.exposure = 1e6f;
    EXPECT_EQ(terrain_frame_uniforms(desc).cam_exposure, 65504.0f);
    HybridUniforms h = terrain_hybrid_uniforms(desc, 0);
    EXPECT_EQ(h.traversal_mode, 3u);
    EXPECT_EQ(h.mesh_vertex_count, 0u);
    EXPECT_EQ(h.mesh_index_count, 0u);
    // Nine floats make three vertices of three coordinates, and three indices make one triangle.
    // With the mesh present and 1 as the second argument, the mode changes from 3 to 0.
    desc.mesh = TerrainMesh{std::vector<float>(9, 0.0f), {0, 1, 2}};
    h = terrain_hybrid_uniforms(desc, 1);
    EXPECT_EQ(h.traversal_mode, 0u);
    EXPECT_EQ(h.mesh_vertex_count, 3u);
    EXPECT_EQ(h.mesh_index_count, 3u);
    // Each channel is clamped to the half range before the intensity is applied: -1 becomes 0, 1e6
    // becomes 65504 and then 131008, and 0.5 becomes 1. Clamping after the product would give
    // 65504 for green.
    desc.sun_color = {-1.0f, 1e6f, 0.5f};
    desc.sun_intensity = 2.0f;
    EXPECT_EQ(terrain_lighting_uniforms(desc).light_color, (Float3{0.0f, 131008.0f, 1.0f}));
}

TEST(TerrainReferenceUniforms, TheTextureTallyIsFiftySixBytesAPixel) {
    // The output and five AOVs in Rgba16Float, depth in R32Float, visibility in Rgba8Unorm.
    TrackedGpu tally;
    const std::uint32_t w = 7;
    const std::uint32_t h = 5;
    // Six textures of 8 bytes a pixel plus two of 4 bytes make 48 + 8 = 56, over 7 * 5 = 35
    // pixels.
    for (int i = 0; i < 6; ++i) tally.texture(w, h, WGPUTextureFormat_RGBA16Float);
    tally.texture(w, h, WGPUTextureFormat_R32Float);
    tally.texture(w, h, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(tally.bytes(), 35u * 56u);
    tally.buffer(100);
    // Four pixels of 16 bytes add 64 and four of 8 bytes add 32, on top of the buffer's 100. The
    // tally is a running sum.
    tally.texture(2, 2, WGPUTextureFormat_RGBA32Float);
    tally.texture(2, 2, WGPUTextureFormat_RG32Float);
    EXPECT_EQ(tally.bytes(), 35u * 56u + 100u + 64u + 32u);
}

TEST(TerrainReferenceUniforms, TheVarianceMetricNeedsTwoFramesAndValidMoments) {
    // Two pixels as (mean, second moment) pairs. The metric takes the largest second moment, 0.6,
    // and divides it by n * (n - 1); averaging the pixels would give 0.067.
    const std::vector<float> moments{0.5f, 0.2f, 0.1f, 0.6f};
    EXPECT_FLOAT_EQ(estimator_variance(moments, 3), 0.1f);  // 0.6 / (3 * 2)
    // With one frame the divisor n * (n - 1) is zero, so the answer is NaN. No pixels at all give
    // 0 instead.
    EXPECT_TRUE(std::isnan(estimator_variance(moments, 1)));
    EXPECT_EQ(estimator_variance(std::span<const float>{}, 4), 0.0f);
    // However small, a negative second moment is invalid and must not be rounded to zero.
    const std::vector<float> negative{0.5f, -1e-30f};
    EXPECT_TRUE(std::isnan(estimator_variance(negative, 4)));
}

}  // namespace
}  // namespace qv::trace::hybrid
