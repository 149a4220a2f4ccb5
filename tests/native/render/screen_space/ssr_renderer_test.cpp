// The reflection chain driven through the effects manager: a smooth floor
// mirroring a red panel (mirror_scene.hpp), what the kernels count, the
// environment fallback and the composite's tone curve.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/screen_space/effects_manager.hpp"
#include "support/gpu_fixture.hpp"
#include "mirror_scene.hpp"
#include "test_images.hpp"
#include "test_textures.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;
using namespace qv::render::screen_space::testing;

// The viewer's reflection parameters, gate open.
constexpr SsrParams kOpen{64, 0.05f, true};

class SsrRendererTest : public GpuTest {
protected:
    ScreenSpaceEffectsManager make(std::uint32_t width, std::uint32_t height, const SsrParams& params = kOpen) {
        auto manager = ScreenSpaceEffectsManager::create(device(), width, height);
        EXPECT_TRUE(manager.ok()) << manager.error().message();
        const auto enabled = manager->enable_effect(device(), ScreenSpaceEffect::SSR);
        EXPECT_TRUE(enabled.ok()) << enabled.error().message();
        manager->set_ssr_params(queue(), params);
        return std::move(*manager);
    }

    ScreenSpaceEffectsManager mirror_manager(const SsrParams& params = kOpen) {
        ScreenSpaceEffectsManager manager = make(kMirrorWidth, kMirrorHeight, params);
        write_mirror_scene(queue(), manager.gbuffer());
        manager.update_camera(queue(), mirror_camera());
        return manager;
    }

    void run(ScreenSpaceEffectsManager& manager, SsrStats* stats = nullptr) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            const auto done = manager.execute(device(), encoder, stats);
            EXPECT_TRUE(done.ok()) << done.error().message();
        });
    }

    SsrCounters read_counters(const ScreenSpaceEffectsManager& manager) {
        auto bytes = gpu::map_read(device(), manager.ssr()->counters_readback(), 0, sizeof(SsrCounters));
        EXPECT_TRUE(bytes.ok()) << bytes.error().message();
        SsrCounters counters;
        if (bytes.ok()) std::memcpy(&counters, bytes->data(), sizeof(counters));
        return counters;
    }

    std::vector<float> read16(const ViewedTexture& target) {
        return read_rgba16f(device(), queue(), target.texture.texture());
    }
};

// What a person sees: the panel's red shows on the floor at the pixels
// whose mirror ray, cast on the host, meets the panel, and lands where the
// panel point it met is on screen; floor pixels whose mirror ray passes
// clear of the panel show no red.
TEST_P(SsrRendererTest, FloorMirrorsThePanelWhereTheReflectedRayMeetsIt) {
    ScreenSpaceEffectsManager manager = mirror_manager();
    run(manager);
    const SsrTargets& t = manager.ssr()->targets();
    const auto hits = read16(t.hit);
    const auto spec = read16(t.spec);
    const auto composited = read_rgba8(device(), queue(), t.composited.texture.texture());
    save_rgba_png("ssr_mirror_composited.png", composited, kMirrorWidth, kMirrorHeight);
    save_rgba_png("ssr_mirror_spec.png", to_rgba8(spec, 2.0f), kMirrorWidth, kMirrorHeight);

    // A hit is taken as soon as the ray is within its thickness of the
    // surface, up to about 0.15 units before the crossing: 3 pixels at the
    // panel's distance.
    constexpr double kPlacementPixels = 3.0;
    int mirrored = 0, clear = 0;
    for (std::uint32_t y = 0; y < kMirrorHeight; ++y)
        for (std::uint32_t x = 0; x < kMirrorWidth; ++x) {
            const auto reflection = floor_reflection(x, y);
            if (!reflection) continue;
            const std::size_t i = (y * kMirrorWidth + x) * 4;
            if (reflection->inside > 0.1) {
                ++mirrored;
                EXPECT_EQ(hits[i + 3], 1.0f) << "mirror hit at " << x << ", " << y;
                const auto expected = project_world(reflection->panel_point);
                EXPECT_NEAR(hits[i] * kMirrorWidth, expected[0], kPlacementPixels) << x << ", " << y;
                EXPECT_NEAR(hits[i + 1] * kMirrorHeight, expected[1], kPlacementPixels) << x << ", " << y;
                EXPECT_GT(spec[i], 0.05f) << "red reflection at " << x << ", " << y;
                EXPECT_GT(composited[i], 20) << "red shown at " << x << ", " << y;
            } else if (reflection->inside < -0.15 && reflection->cos_incidence > 0.3) {
                ++clear;
                EXPECT_EQ(spec[i], 0.0f) << "no red at " << x << ", " << y;
                EXPECT_EQ(composited[i], 0) << "no red shown at " << x << ", " << y;
            }
        }
    EXPECT_GT(mirrored, 100);
    EXPECT_GT(clear, 300);
}

struct CountCase {
    const char* name;
    bool background;  // every pixel background; else a wall facing the camera
    std::optional<std::array<std::uint8_t, 4>> environment;
    SsrCounters expected;
};

// An 8 x 8 G-buffer of background, or of a wall square to the camera whose
// mirror rays all point back at it: no pixel can hit anything. Background
// is not a ray; a ray towards the camera is one miss of one step. Every
// miss takes the environment (black: 2/255 at least) with alpha 0, and the
// composite shows the plain material there.
TEST_P(SsrRendererTest, CountsRaysStepsAndMissesAndFillsMissesFromTheEnvironment) {
    constexpr std::uint32_t kSide = 8;
    constexpr std::uint32_t kPixels = kSide * kSide;
    const CountCase cases[] = {
        {"background, black environment", true, std::nullopt, {0, 0, 0, 0, kPixels}},
        {"facing wall, black environment", false, std::nullopt, {kPixels, 0, kPixels, kPixels, kPixels}},
        {"facing wall, coloured environment", false, std::array<std::uint8_t, 4>{10, 20, 30, 255},
         {kPixels, 0, kPixels, kPixels, kPixels}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenSpaceEffectsManager manager = make(kSide, kSide);
        std::vector<float> depth(kPixels, c.background ? 0.0f : 2.0f);
        std::vector<std::uint16_t> normal;
        for (std::uint32_t i = 0; i < kPixels; ++i)
            for (const float v : {0.5f, 0.5f, 1.0f, 0.0f}) normal.push_back(foundation::util::float_to_half(v));
        std::vector<std::uint8_t> material;
        for (std::uint32_t i = 0; i < kPixels; ++i) material.insert(material.end(), {90, 60, 30, 255});
        write_gbuffer(queue(), manager.gbuffer(), depth, normal, material);
        manager.update_camera(queue(), mirror_camera());
        std::optional<gpu::resources::TrackedTexture> cube;
        if (c.environment) {
            cube.emplace(uniform_cube(device(), queue(), *c.environment));
            ASSERT_TRUE(manager.set_ssr_env(device(), cube->texture()).ok());
        }

        SsrStats stats;
        stats.trace_ms = -1.0f;
        run(manager, &stats);
        EXPECT_GE(stats.trace_ms, 0.0f);
        EXPECT_EQ(read_counters(manager), c.expected);

        const auto final_colour = read16(manager.ssr()->targets().final_colour);
        const auto composited = read_rgba8(device(), queue(), manager.ssr()->targets().composited.texture.texture());
        for (std::uint32_t p = 0; p < kPixels; ++p) {
            for (int ch = 0; ch < 3; ++ch) {
                // The environment times the intensity 5, at least 2/255.
                const float env = c.environment ? (*c.environment)[ch] / 255.0f * 5.0f : 0.0f;
                EXPECT_NEAR(final_colour[p * 4 + ch], std::max(env, 2.0f / 255.0f), 0.001f) << "pixel " << p;
                EXPECT_EQ(composited[p * 4 + ch], material[p * 4 + ch]) << "pixel " << p;
            }
            EXPECT_EQ(final_colour[p * 4 + 3], 0.0f) << "pixel " << p;
            EXPECT_EQ(composited[p * 4 + 3], 255);
        }
    }
}

// Over the mirror scene every pixel with geometry is one ray, and every ray
// ends once, as a hit or a miss. A step count of 0 marches as 1: each ray
// then takes exactly one step.
TEST_P(SsrRendererTest, EveryRayEndsOnceAndZeroStepsMarchAsOne) {
    std::uint32_t geometry = 0;
    for (std::uint32_t y = 0; y < kMirrorHeight; ++y)
        for (std::uint32_t x = 0; x < kMirrorWidth; ++x)
            geometry += mirror_hit(x, y).surface != MirrorSurface::Background ? 1u : 0u;
    for (const std::uint32_t steps : {64u, 0u}) {
        SCOPED_TRACE(steps);
        ScreenSpaceEffectsManager manager = mirror_manager(SsrParams{steps, 0.05f, true});
        SsrStats stats;
        run(manager, &stats);
        const SsrCounters counters = read_counters(manager);
        EXPECT_EQ(counters.rays, geometry);
        EXPECT_EQ(counters.hits + counters.misses, counters.rays);
        EXPECT_EQ(counters.miss_ibl_samples, kMirrorWidth * kMirrorHeight - counters.hits);
        if (steps == 0) {
            EXPECT_EQ(counters.total_steps, counters.rays);
        } else {
            EXPECT_GT(counters.hits, 100u);
            EXPECT_GT(counters.total_steps, counters.rays);
        }
    }
}

// Parameters the owner gives before the chain is made are the ones it
// marches with once made: zero steps march as one, so every ray over the
// mirror scene takes exactly one step (the chain's own default is 96).
TEST_P(SsrRendererTest, ParametersGivenBeforeTheChainIsMadeAreTheOnesItMarchesWith) {
    auto manager = ScreenSpaceEffectsManager::create(device(), kMirrorWidth, kMirrorHeight);
    ASSERT_TRUE(manager.ok()) << manager.error().message();
    manager->set_ssr_params(queue(), SsrParams{0, 0.05f, true});
    ASSERT_TRUE(manager->enable_effect(device(), ScreenSpaceEffect::SSR).ok());
    EXPECT_EQ(manager->ssr()->settings().max_steps, 0u);
    EXPECT_EQ(manager->ssr()->settings().thickness, 0.05f);
    write_mirror_scene(queue(), manager->gbuffer());
    manager->update_camera(queue(), mirror_camera());
    SsrStats stats;
    run(*manager, &stats);
    const SsrCounters counters = read_counters(*manager);
    EXPECT_GT(counters.rays, 1000u);
    EXPECT_EQ(counters.total_steps, counters.rays);
}

// The composite over the mirror scene against its host model: a miss shows
// the base colour; a hit adds the reflection, boosted and weighted, then
// exposes and tone maps. With reinhard_k 1 and tone_white 1 the curve
// s (k s + 1) / (s + white) is s itself: only the exposure scales.
TEST_P(SsrRendererTest, CompositeFollowsItsToneCurve) {
    SsrCompositeParams reinhard;
    reinhard.reinhard_k = 0.0f;
    reinhard.gamma = 2.2f;
    for (const SsrCompositeParams& params : {SsrCompositeParams{}, reinhard}) {
        SCOPED_TRACE(params.reinhard_k);
        EXPECT_FLOAT_EQ(ssr_tone(0.37f, SsrCompositeParams{}), 0.37f);
        ScreenSpaceEffectsManager manager = mirror_manager();
        manager.ssr()->set_composite_params(queue(), params);
        run(manager);
        const SsrTargets& t = manager.ssr()->targets();
        const auto filtered = read16(t.filtered);
        const auto base = read_rgba8(device(), queue(), manager.gbuffer().material().texture());
        const auto composited = read_rgba8(device(), queue(), t.composited.texture.texture());
        int hits = 0;
        for (std::size_t p = 0; p < composited.size() / 4; ++p) {
            const float alpha = filtered[p * 4 + 3];
            if (alpha > 0.0f) ++hits;
            for (int ch = 0; ch < 3; ++ch) {
                const float b = base[p * 4 + ch] / 255.0f;
                float expected = b;
                if (alpha > 0.0f) {
                    const float s = (b + filtered[p * 4 + ch] * params.boost * std::max(alpha, params.weight_floor)) *
                                    params.exposure;
                    expected = std::pow(ssr_tone(s, params), 1.0f / params.gamma);
                }
                EXPECT_NEAR(composited[p * 4 + ch] / 255.0f, std::clamp(expected, 0.0f, 1.0f), 1.5f / 255.0f)
                    << "pixel " << p << " channel " << ch;
            }
        }
        EXPECT_GT(hits, 300);
    }
}

// The gate: with the chain enabled but the owner's parameters closed,
// nothing is recorded and the statistics record is left alone.
TEST_P(SsrRendererTest, ClosedParametersRecordNothing) {
    ScreenSpaceEffectsManager manager = mirror_manager(SsrParams{64, 0.05f, false});
    SsrStats stats;
    stats.trace_ms = -1.0f;
    run(manager, &stats);
    EXPECT_EQ(stats.trace_ms, -1.0f);
    EXPECT_FALSE(manager.ssr()->history_valid());
    manager.set_ssr_params(queue(), kOpen);
    run(manager, &stats);
    EXPECT_TRUE(manager.ssr()->history_valid());
    EXPECT_EQ(manager.ssr()->settings().max_steps, 64u);
    EXPECT_EQ(manager.ssr()->settings().thickness, 0.05f);
    EXPECT_EQ(manager.ssr()->settings().inv_resolution[0], 1.0f / kMirrorWidth);
}

TEST_P(SsrRendererTest, ANewEnvironmentIsAnnouncedOnStandardOutput) {
    auto manager = ScreenSpaceEffectsManager::create(device(), 8, 8);
    ASSERT_TRUE(manager.ok());
    const gpu::resources::TrackedTexture cube = uniform_cube(device(), queue(), {1, 2, 3, 255});
    // Without the reflection chain nothing happens.
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(manager->set_ssr_env(device(), cube.texture()).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(manager->enable_effect(device(), ScreenSpaceEffect::SSR).ok());
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(manager->set_ssr_env(device(), cube.texture()).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[SSR] Updating environment texture\n");
}

QV_GPU_TEST_ON_BACKENDS(SsrRendererTest);

}  // namespace
}  // namespace qv::render::screen_space
