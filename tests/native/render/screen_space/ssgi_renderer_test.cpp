// The global-illumination chain over the analytic floor-and-wall G-buffer
// (ao_scene.hpp), driven through the effects manager: where the bounce
// lands, what it is without tracing, and what the composite makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/screen_space/effects_manager.hpp"
#include "support/gpu_fixture.hpp"
#include "ao_scene.hpp"
#include "test_images.hpp"
#include "test_textures.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;
using namespace qv::render::screen_space::testing;

// A red wall over a blue floor: light from the wall is red, light from the
// floor blue, so each channel says where the bounce came from.
constexpr SceneColours kRedWallBlueFloor{{0, 0, 255, 255}, {255, 0, 0, 255}};

class SsgiRendererTest : public GpuTest {
protected:
    ScreenSpaceEffectsManager scene_manager(std::optional<SceneColours> colours = kRedWallBlueFloor) {
        auto manager = ScreenSpaceEffectsManager::create(device(), kSceneWidth, kSceneHeight);
        EXPECT_TRUE(manager.ok()) << manager.error().message();
        const auto enabled = manager->enable_effect(device(), ScreenSpaceEffect::SSGI);
        EXPECT_TRUE(enabled.ok()) << enabled.error().message();
        write_scene(queue(), manager->gbuffer(), colours);
        manager->update_camera(queue(), scene_camera());
        return std::move(*manager);
    }

    // Builds the pyramid from the G-buffer's linear depth and runs the chain.
    void run(ScreenSpaceEffectsManager& manager) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            manager.build_hzb(device(), encoder, manager.gbuffer().depth_view());
            const auto done = manager.execute(device(), encoder);
            EXPECT_TRUE(done.ok()) << done.error().message();
        });
    }

    std::vector<float> read_radiance(const ScreenSpaceEffectsManager& manager) {
        return read_rgba16f(device(), queue(), manager.ssgi()->targets().working.radiance.texture.texture());
    }
};

// The distance of a floor pixel's surface point from the wall plane, or of
// a wall pixel's point from the floor; negative for the background.
float distance_to_other_surface(std::uint32_t x, std::uint32_t y) {
    const SceneHit hit = scene_hit(x, y);
    return hit.texel.surface == Surface::Background ? -1.0f : hit.crease_distance;
}

struct BounceCase {
    const char* name;
    bool half_resolution;
};

// What a person sees: red light from the wall on the floor in a band along
// the wall, blue light from the floor on the foot of the wall, and neither
// farther away than a ray reaches (the radius, 1 unit, and a step's
// rounding: 1.1). Which pixel is floor or wall, and how
// far it is from the other surface, comes from casting each pixel's ray on
// the host.
TEST_P(SsgiRendererTest, BounceLightLandsBesideTheSurfaceItCameFrom) {
    for (const BounceCase c : {BounceCase{"full", false}, BounceCase{"half", true}}) {
        SCOPED_TRACE(c.name);
        ScreenSpaceEffectsManager manager = scene_manager();
        ASSERT_TRUE(manager.set_ssgi_half_res_with_queue(device(), queue(), c.half_resolution).ok());
        run(manager);
        const auto& working = manager.ssgi()->targets().working;
        const std::uint32_t cells_x = working.width, cells_y = working.height;
        const std::uint32_t step = c.half_resolution ? 2 : 1;
        ASSERT_EQ(cells_x, kSceneWidth / step);
        const auto radiance = read_radiance(manager);
        save_rgba_png(std::string("ssgi_bounce_") + c.name + ".png", to_rgba8(radiance, 2.0f), cells_x, cells_y);

        constexpr float kReach = 1.1f;
        constexpr float kNear = 0.25f;
        // A ray that hits the wall brings back its red (1.0) times the
        // intensity 0.5; bilinear sampling at the crease may dilute it.
        constexpr float kFullHit = 0.45f;
        int far_checked = 0, near_cells = 0, near_red = 0, near_wall_cells = 0, near_blue = 0;
        for (std::uint32_t cy = 0; cy < cells_y; ++cy)
            for (std::uint32_t cx = 0; cx < cells_x; ++cx) {
                const std::uint32_t x = cx * step, y = cy * step;
                const float* texel = &radiance[(cy * cells_x + cx) * 4];
                const Surface surface = scene_hit(x, y).texel.surface;
                const float distance = distance_to_other_surface(x, y);
                if (surface == Surface::Background) {
                    EXPECT_EQ(texel[0] + texel[1] + texel[2], 0.0f) << "background " << x << ", " << y;
                    continue;
                }
                const float from_other = surface == Surface::Floor ? texel[0] : texel[2];
                if (distance > kReach) {
                    ++far_checked;
                    EXPECT_EQ(from_other, 0.0f) << "too far for a bounce: " << x << ", " << y;
                } else if (distance < kNear) {
                    (surface == Surface::Floor ? near_cells : near_wall_cells) += 1;
                    if (from_other >= kFullHit) (surface == Surface::Floor ? near_red : near_blue) += 1;
                }
                EXPECT_EQ(texel[1], 0.0f) << "nothing green in the scene: " << x << ", " << y;
            }
        EXPECT_GT(far_checked, 3000 / static_cast<int>(step * step));
        // Next to the wall about half the hemisphere faces it; one ray per
        // cell finds it in at least a quarter of the cells.
        ASSERT_GT(near_cells, 0);
        ASSERT_GT(near_wall_cells, 0);
        EXPECT_GT(near_red, near_cells / 4) << near_red << " of " << near_cells;
        EXPECT_GT(near_blue, near_wall_cells / 4) << near_blue << " of " << near_wall_cells;
    }
}

struct FallbackCase {
    const char* name;
    std::optional<std::array<std::uint8_t, 4>> environment;  // none: the black placeholder
    std::uint32_t steps;
    float radius;
};

// Without tracing the shade writes the environment times the albedo at its
// own strength (the intensity 0.5 is not applied); with the black
// placeholder, or rays too short to hit anything, the indirect light is 0.
TEST_P(SsgiRendererTest, UntracedCellsTakeTheEnvironmentTimesAlbedo) {
    const FallbackCase cases[] = {
        {"steps 0, coloured environment", std::array<std::uint8_t, 4>{64, 128, 255, 255}, 0, 1.0f},
        {"steps 0, black environment", std::nullopt, 0, 1.0f},
        {"radius 0, black environment", std::nullopt, 16, 0.0f},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenSpaceEffectsManager manager = scene_manager(std::nullopt);
        std::optional<gpu::resources::TrackedTexture> cube;
        if (c.environment) {
            cube.emplace(uniform_cube(device(), queue(), *c.environment));
            ASSERT_TRUE(manager.set_ssgi_env(device(), cube->texture()).ok());
        }
        manager.update_ssgi_settings(queue(), [&](SsgiSettings& s) {
            set_ssgi_steps(s, c.steps);
            set_ssgi_radius(s, c.radius);
        });
        run(manager);
        const auto radiance = read_radiance(manager);
        const auto hits = read_rgba16f(device(), queue(), manager.ssgi()->targets().working.hit.texture.texture());
        ASSERT_EQ(radiance.size(), std::size_t{kSceneWidth} * kSceneHeight * 4);
        for (std::uint32_t y = 0; y < kSceneHeight; ++y)
            for (std::uint32_t x = 0; x < kSceneWidth; ++x) {
                const std::size_t i = (y * kSceneWidth + x) * 4;
                EXPECT_EQ(hits[i + 3], 0.0f) << "a miss: " << x << ", " << y;
                const auto albedo = scene_texel(x, y).material;
                for (int ch = 0; ch < 3; ++ch) {
                    const float env = c.environment ? (*c.environment)[ch] / 255.0f : 0.0f;
                    const float expected = env * albedo[ch] / 255.0f;
                    // Half-float storage: 11 significant bits.
                    EXPECT_NEAR(radiance[i + ch], expected, 0.002f) << x << ", " << y << " channel " << ch;
                }
                EXPECT_EQ(radiance[i + 3], 1.0f);
            }
    }
}

// The composite adds the indirect light onto the material and keeps the
// material's alpha; a multiplier far beyond 1 saturates instead of wrapping.
TEST_P(SsgiRendererTest, CompositeAddsTheLightAndKeepsTheMaterialAlpha) {
    for (const float multiplier : {1.0f, 40.0f}) {
        SCOPED_TRACE(multiplier);
        ScreenSpaceEffectsManager manager = scene_manager(std::nullopt);
        EXPECT_EQ(manager.ssgi()->composite_intensity(), 1.0f);
        manager.set_ssgi_composite_intensity(queue(), multiplier);
        // The renderer tells what it composites with.
        EXPECT_EQ(manager.ssgi()->composite_intensity(), multiplier);
        run(manager);
        const auto material = read_rgba8(device(), queue(), manager.gbuffer().material().texture());
        const auto filtered =
            read_rgba16f(device(), queue(), manager.ssgi()->targets().working.filtered.texture.texture());
        const auto composited =
            read_rgba8(device(), queue(), manager.ssgi()->targets().composited.texture.texture());
        save_rgba_png("ssgi_composite_x" + std::to_string(static_cast<int>(multiplier)) + ".png", composited,
                      kSceneWidth, kSceneHeight);
        ASSERT_EQ(composited.size(), material.size());
        int lit = 0;
        for (std::size_t i = 0; i < composited.size(); ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(composited[i], material[i]) << "alpha of pixel " << i / 4;
                continue;
            }
            const float sum = material[i] / 255.0f + filtered[i] * multiplier;
            if (filtered[i] > 0.0f) ++lit;
            EXPECT_NEAR(composited[i] / 255.0f, std::min(sum, 1.0f), 1.0f / 255.0f) << "value " << i;
        }
        EXPECT_GT(lit, 100);
    }
}

// The first frame has no history: the temporal step is a copy and the
// shade reads this frame's material; the next frame blends and reads the
// saved material. A new seed starts both histories again.
TEST_P(SsgiRendererTest, HistoriesStartFromTheCurrentFrame) {
    ScreenSpaceEffectsManager manager = scene_manager();
    const SsgiRenderer& ssgi = *manager.ssgi();
    EXPECT_FALSE(ssgi.history_valid());
    EXPECT_FALSE(ssgi.scene_history_valid());
    run(manager);
    EXPECT_TRUE(ssgi.history_valid());
    EXPECT_TRUE(ssgi.scene_history_valid());
    EXPECT_EQ(ssgi.scene_history_index(), 0u);
    const auto& working = ssgi.targets().working;
    const auto shaded = read_rgba16f(device(), queue(), working.radiance.texture.texture());
    EXPECT_EQ(read_rgba16f(device(), queue(), working.filtered.texture.texture()), shaded);
    EXPECT_EQ(read_rgba8(device(), queue(), ssgi.targets().scene_history[0].texture.texture()),
              read_rgba8(device(), queue(), manager.gbuffer().material().texture()));
    run(manager);
    EXPECT_EQ(ssgi.scene_history_index(), 1u);
    // With temporal off the filtered result is the frame's shaded result.
    manager.update_ssgi_settings(queue(), [](SsgiSettings& s) { set_ssgi_temporal_enabled(s, false); });
    run(manager);
    EXPECT_EQ(read_rgba16f(device(), queue(), working.filtered.texture.texture()),
              read_rgba16f(device(), queue(), working.radiance.texture.texture()));
    manager.set_gi_seed(queue(), 9);
    EXPECT_FALSE(ssgi.history_valid());
    EXPECT_FALSE(ssgi.scene_history_valid());
    EXPECT_EQ(ssgi.scene_history_index(), 0u);
    EXPECT_EQ(ssgi.settings().frame_index, 9u);
}

// Half resolution halves the working size, rounding down but never below
// one cell; the upsample and composite keep the viewport size.
TEST_P(SsgiRendererTest, HalfResolutionWorksOnHalfTheViewportAndNeverLessThanOneCell) {
    struct SizeCase {
        std::uint32_t width, height, working_width, working_height;
    };
    for (const SizeCase c : {SizeCase{1, 9, 1, 4}, SizeCase{5, 1, 2, 1}, SizeCase{64, 48, 32, 24}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto manager = ScreenSpaceEffectsManager::create(device(), c.width, c.height);
        ASSERT_TRUE(manager.ok()) << manager.error().message();
        ASSERT_TRUE(manager->enable_effect(device(), ScreenSpaceEffect::SSGI).ok());
        manager->update_ssgi_settings(queue(), [](SsgiSettings& s) { s.use_half_res = 1; });
        EXPECT_EQ(manager->ssgi()->settings().use_half_res, 0u);  // the renderer's mode wins
        ASSERT_TRUE(manager->set_ssgi_half_res_with_queue(device(), queue(), true).ok());
        const SsgiRenderer& ssgi = *manager->ssgi();
        EXPECT_EQ(ssgi.targets().working.width, c.working_width);
        EXPECT_EQ(ssgi.targets().working.height, c.working_height);
        EXPECT_EQ(ssgi.settings().use_half_res, 1u);
        EXPECT_EQ(ssgi.settings().inv_resolution[0], 1.0f / static_cast<float>(c.working_width));
        EXPECT_EQ(texture_facts(ssgi.targets().upscaled.texture.texture()).size.width, c.width);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            const auto done = manager->execute(device(), encoder);
            EXPECT_TRUE(done.ok()) << done.error().message();
        });
        ASSERT_TRUE(manager->set_ssgi_half_res_with_queue(device(), queue(), false).ok());
        EXPECT_EQ(ssgi.targets().working.width, c.width);
    }
}

// Without the edge-aware weights the upsample is a plain bilinear sample
// of the half-size radiance: each viewport pixel sits a quarter of a cell
// from its nearest cell centre, so it is 3/4 of that cell and 1/4 of the
// next along each axis (edges repeated).
TEST_P(SsgiRendererTest, UpsampleWithoutEdgeWeightsIsBilinear) {
    ScreenSpaceEffectsManager manager = scene_manager();
    ASSERT_TRUE(manager.set_ssgi_half_res_with_queue(device(), queue(), true).ok());
    manager.update_ssgi_settings(queue(), [](SsgiSettings& s) { set_ssgi_edge_aware(s, false); });
    run(manager);
    const SsgiTargets& t = manager.ssgi()->targets();
    const auto working = read_rgba16f(device(), queue(), t.working.filtered.texture.texture());
    const auto upscaled = read_rgba16f(device(), queue(), t.upscaled.texture.texture());
    const auto composited = read_rgba8(device(), queue(), t.composited.texture.texture());
    save_rgba_png("ssgi_upscaled_bilinear.png", to_rgba8(upscaled, 2.0f), kSceneWidth, kSceneHeight);
    save_rgba_png("ssgi_composited_half.png", composited, kSceneWidth, kSceneHeight);
    const std::uint32_t cw = t.working.width, ch = t.working.height;
    const auto cell = [&](int x, int y, int c) {
        x = std::clamp(x, 0, static_cast<int>(cw) - 1);
        y = std::clamp(y, 0, static_cast<int>(ch) - 1);
        return working[(static_cast<std::size_t>(y) * cw + x) * 4 + c];
    };
    for (std::uint32_t y = 0; y < kSceneHeight; ++y)
        for (std::uint32_t x = 0; x < kSceneWidth; ++x) {
            // Pixel x covers cell position x / 2 - 0.25 in cell-centre units.
            const int x0 = static_cast<int>(x / 2) - (x % 2 == 0 ? 1 : 0);
            const int y0 = static_cast<int>(y / 2) - (y % 2 == 0 ? 1 : 0);
            const float fx = x % 2 == 0 ? 0.75f : 0.25f, fy = y % 2 == 0 ? 0.75f : 0.25f;
            for (int c = 0; c < 3; ++c) {
                const float expected = (1 - fy) * ((1 - fx) * cell(x0, y0, c) + fx * cell(x0 + 1, y0, c)) +
                                       fy * ((1 - fx) * cell(x0, y0 + 1, c) + fx * cell(x0 + 1, y0 + 1, c));
                EXPECT_NEAR(upscaled[(y * kSceneWidth + x) * 4 + c], expected, 0.004f + 0.01f * expected)
                    << x << ", " << y << " channel " << c;
            }
        }
}

// While frames are blended, each traces other rays: the one ray a cell
// casts a frame is noise that only averaging over frames removes. Floor
// farther from the wall than a ray reaches has nothing to bounce light
// from, so after eight frames, whatever rays they cast, its indirect light
// is exactly 0: no ray leaving the floor meets the floor it left. Beside the
// wall, the frames' red light adds up. With temporal accumulation off the
// rays stay those of the seed.
TEST_P(SsgiRendererTest, FarFloorStaysDarkWhileTheSeedAdvancesEachFrame) {
    ScreenSpaceEffectsManager manager = scene_manager();
    manager.set_gi_seed(queue(), 40);
    const auto& working = manager.ssgi()->targets().working;
    std::vector<float> first_frame;
    for (std::uint32_t frame = 0; frame < 8; ++frame) {
        run(manager);
        EXPECT_EQ(manager.ssgi()->traced_frame_index(), 40u + frame);
        if (frame == 0) first_frame = read_radiance(manager);
        if (frame == 1) {
            EXPECT_NE(read_radiance(manager), first_frame) << "the second frame traced the same rays";
        }
    }
    EXPECT_EQ(manager.ssgi()->seed(), 40u);
    const auto filtered = read_rgba16f(device(), queue(), working.filtered.texture.texture());
    save_rgba_png("ssgi_eight_frames.png", to_rgba8(filtered, 2.0f), working.width, working.height);
    save_rgba_png("ssgi_eight_frames_composited.png",
                  read_rgba8(device(), queue(), manager.ssgi()->targets().composited.texture.texture()), kSceneWidth,
                  kSceneHeight);

    int far_floor = 0, near_floor = 0, near_floor_red = 0;
    for (std::uint32_t y = 0; y < kSceneHeight; ++y)
        for (std::uint32_t x = 0; x < kSceneWidth; ++x) {
            const SceneHit hit = scene_hit(x, y);
            if (hit.texel.surface != Surface::Floor) continue;
            const float* texel = &filtered[(y * kSceneWidth + x) * 4];
            if (hit.crease_distance > 1.1f) {
                ++far_floor;
                for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(texel[ch], 0.0f) << "floor " << x << ", " << y << " channel " << ch;
            } else if (hit.crease_distance < 0.25f) {
                ++near_floor;
                near_floor_red += texel[0] > 0.0f;
            }
        }
    EXPECT_GT(far_floor, 6000);
    ASSERT_GT(near_floor, 0);
    EXPECT_GT(near_floor_red, near_floor * 3 / 4) << near_floor_red << " of " << near_floor;

    manager.update_ssgi_settings(queue(), [](SsgiSettings& s) { set_ssgi_temporal_enabled(s, false); });
    for (int frame = 0; frame < 2; ++frame) {
        run(manager);
        EXPECT_EQ(manager.ssgi()->traced_frame_index(), 40u);
    }
}

QV_GPU_TEST_ON_BACKENDS(SsgiRendererTest);

}  // namespace
}  // namespace qv::render::screen_space
