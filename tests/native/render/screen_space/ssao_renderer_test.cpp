// The ambient-occlusion chain over an analytic G-buffer (a floor meeting a
// wall, see ao_scene.hpp), driven through the effects manager: where the
// AO darkens, where it stays at 1, what the composite makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "render/screen_space/effects_manager.hpp"
#include "support/depth_images.hpp"
#include "support/gpu_fixture.hpp"
#include "ao_scene.hpp"
#include "test_images.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;
using namespace qv::render::screen_space::testing;

class SsaoRendererTest : public GpuTest {
protected:
    ScreenSpaceEffectsManager scene_manager(SceneLayout layout = {}) {
        auto manager = ScreenSpaceEffectsManager::create(device(), kSceneWidth, kSceneHeight);
        EXPECT_TRUE(manager.ok()) << manager.error().message();
        const auto enabled = manager->enable_effect(device(), ScreenSpaceEffect::SSAO);
        EXPECT_TRUE(enabled.ok()) << enabled.error().message();
        write_scene(queue(), manager->gbuffer(), std::nullopt, layout);
        manager->update_camera(queue(), scene_camera());
        return std::move(*manager);
    }

    void run(ScreenSpaceEffectsManager& manager) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            const auto done = manager.execute(device(), encoder);
            EXPECT_TRUE(done.ok()) << done.error().message();
        });
    }

    std::vector<float> read_ao(const ViewedTexture& target) {
        return qv::testing::read_r32_mip(device(), queue(), target.texture.texture(), 0, kSceneWidth, kSceneHeight);
    }

    std::vector<std::uint8_t> read_rgba(const gpu::resources::TrackedTexture& texture) {
        auto bytes = gpu::read_texture(device(), queue(), texture.texture(), 4);
        EXPECT_TRUE(bytes.ok()) << bytes.error().message();
        return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
    }
};

struct KernelCase {
    const char* name;
    AoTechnique technique;
};

// What a person sees: floor and wall far from where they meet are not
// darkened at all; the band where they meet is; the background corner is
// left alone. Which pixel is which comes from casting each pixel's ray
// against the two planes on the host.
TEST_P(SsaoRendererTest, CreaseDarkensWhileOpenFloorAndWallStayUnoccluded) {
    const std::uint32_t crease = first_floor_row();
    ASSERT_EQ(crease, 36u);  // the crease's view direction has ndc y = 0.258
    for (const KernelCase c : {KernelCase{"ssao", AoTechnique::Ssao}, KernelCase{"gtao", AoTechnique::Gtao}}) {
        SCOPED_TRACE(c.name);
        ScreenSpaceEffectsManager manager = scene_manager();
        manager.update_ssao_settings(queue(), [&](SsaoSettings& s) {
            s.technique = static_cast<std::uint32_t>(c.technique);
        });
        run(manager);
        const auto raw = read_ao(manager.ssao()->targets().raw);
        const auto resolved = read_ao(manager.ssao()->targets().resolved);
        qv::testing::save_depth_png(std::string("ao_crease_") + c.name + "_raw.png", raw, kSceneWidth, kSceneHeight, 3);
        qv::testing::save_depth_png(std::string("ao_crease_") + c.name + "_resolved.png", resolved, kSceneWidth,
                                    kSceneHeight, 3);

        const auto at = [&](const std::vector<float>& image, std::uint32_t x, std::uint32_t y) {
            return image[y * kSceneWidth + x];
        };
        for (std::uint32_t y = 0; y < kBackgroundBlock; ++y)
            for (std::uint32_t x = 0; x < kBackgroundBlock; ++x) EXPECT_EQ(at(raw, x, y), 1.0f) << x << ", " << y;

        // Open surface: more than two radii (1 unit) from the crease, and
        // not beside the background block, whose zero depth the blur
        // mixes in. Within 0.02 of 1 after blur.
        constexpr float kOpenTolerance = 0.02f;
        int open_checked = 0;
        for (std::uint32_t y = 0; y < kSceneHeight; ++y)
            for (std::uint32_t x = 0; x < kSceneWidth; ++x) {
                if (x < kBackgroundBlock + 8 && y < kBackgroundBlock + 8) continue;
                if (scene_hit(x, y).crease_distance <= 1.0f) continue;
                ++open_checked;
                EXPECT_NEAR(at(resolved, x, y), 1.0f, kOpenTolerance) << "open surface " << x << ", " << y;
            }
        EXPECT_GT(open_checked, 4000);

        // The crease: in every column of the middle of the image the
        // darkest pixel lies within 0.25 units of it and is clearly darker
        // than any open pixel may be. With the defaults the kernels give
        // about 0.81 to 0.87 there, the blur spreads that over a few rows
        // (about 0.89 for SSAO, 0.92 to 0.94 for GTAO).
        for (std::uint32_t x = 24; x + 24 < kSceneWidth; ++x) {
            std::uint32_t darkest = kBackgroundBlock;
            for (std::uint32_t y = kBackgroundBlock; y < kSceneHeight; ++y)
                if (at(resolved, x, y) < at(resolved, x, darkest)) darkest = y;
            EXPECT_LT(scene_hit(x, darkest).crease_distance, 0.25f) << "column " << x << " row " << darkest;
            EXPECT_LT(at(resolved, x, darkest), 0.95f) << "column " << x;
            float raw_darkest = 1.0f;
            for (std::uint32_t y = kBackgroundBlock; y < kSceneHeight; ++y)
                raw_darkest = std::min(raw_darkest, at(raw, x, y));
            EXPECT_LT(raw_darkest, 0.9f) << "column " << x;
        }
    }
}

// No samples: the SSAO kernel has nothing to test and leaves every pixel
// unoccluded; GTAO still searches its two least directions.
TEST_P(SsaoRendererTest, ZeroSamplesLeaveSsaoOpenAndGtaoWithTwoDirections) {
    struct Case {
        const char* name;
        AoTechnique technique;
        bool crease_dark;
    };
    for (const Case c : {Case{"ssao", AoTechnique::Ssao, false}, Case{"gtao", AoTechnique::Gtao, true}}) {
        SCOPED_TRACE(c.name);
        ScreenSpaceEffectsManager manager = scene_manager();
        manager.update_ssao_settings(queue(), [&](SsaoSettings& s) {
            s.num_samples = 0;
            s.technique = static_cast<std::uint32_t>(c.technique);
        });
        run(manager);
        const auto raw = read_ao(manager.ssao()->targets().raw);
        const float darkest = *std::min_element(raw.begin(), raw.end());
        if (c.crease_dark) {
            EXPECT_LT(darkest, 0.9f);
        } else {
            EXPECT_EQ(darkest, 1.0f);
        }
    }
}

// The depth pyramid the manager builds from the owner's depth attachment:
// mip 0 is that depth, texel for texel.
TEST_P(SsaoRendererTest, ManagerBuildsItsPyramidFromTheOwnersDepth) {
    ScreenSpaceEffectsManager manager = scene_manager();
    std::vector<float> depths;
    for (std::uint32_t y = 0; y < kSceneHeight; ++y)
        for (std::uint32_t x = 0; x < kSceneWidth; ++x) depths.push_back(static_cast<float>((x + 3 * y) % 64) / 64.0f);
    const gpu::Texture depth = qv::testing::depth_texture_drawn(device(), queue(), kSceneWidth, kSceneHeight, "",
                                                                "f32((x + 3u * y) % 64u) / 64.0");
    run_commands([&](const gpu::CommandEncoder& encoder) { manager.build_hzb(device(), encoder, gpu::whole_view(depth)); });
    ASSERT_NE(manager.pyramid(), nullptr);
    EXPECT_EQ(manager.pyramid()->mip_count(), 8u);
    EXPECT_EQ(qv::testing::read_r32_mip(device(), queue(), manager.pyramid()->texture(), 0, kSceneWidth, kSceneHeight),
              depths);
    EXPECT_GE(manager.hzb_build_ms(), 0.0f);
}

TEST_P(SsaoRendererTest, CompositeAppliesTheMultiplierAndNeverGoesBelowTheFloor) {
    ScreenSpaceEffectsManager manager = scene_manager();
    run(manager);
    const auto material = read_rgba(manager.gbuffer().material());
    const auto full = read_rgba(manager.ssao()->targets().composited.texture);
    const auto resolved = read_ao(manager.ssao()->targets().resolved);
    save_rgba_png("ao_composite_full.png", full, kSceneWidth, kSceneHeight);
    ASSERT_EQ(full.size(), material.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        const std::size_t pixel = i / 4;
        if (i % 4 == 3) {
            EXPECT_EQ(full[i], material[i]) << "alpha of pixel " << pixel;
            continue;
        }
        // material x AO, AO never below 0.05; one step of rounding.
        const float expected = static_cast<float>(material[i]) * resolved[pixel];
        EXPECT_NEAR(full[i], expected, 1.0f) << "pixel " << pixel;
        EXPECT_GE(full[i] + 1.0f, 0.05f * material[i]) << "pixel " << pixel;
    }

    manager.ssao()->set_ao_multiplier(queue(), 0.0f);
    run(manager);
    const auto none = read_rgba(manager.ssao()->targets().composited.texture);
    EXPECT_EQ(none, material);
}

TEST_P(SsaoRendererTest, HistoryStartsFromTheCurrentFrameAndWithoutBlurItIsTheKernelOutput) {
    ScreenSpaceEffectsManager manager = scene_manager();
    SsaoRenderer& ssao = *manager.ssao();
    ssao.set_blur_enabled(false);
    EXPECT_FALSE(ssao.history_valid());
    run(manager);
    EXPECT_TRUE(ssao.history_valid());
    const auto raw = read_ao(ssao.targets().raw);
    EXPECT_EQ(read_ao(ssao.targets().resolved), raw);
    EXPECT_EQ(read_ao(ssao.targets().history), raw);
    // A still picture blends with itself: the result does not move.
    run(manager);
    const auto blended = read_ao(ssao.targets().resolved);
    ASSERT_EQ(blended.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_NEAR(blended[i], raw[i], 1e-6f) << "pixel " << i;
    // With temporal off the result is the current AO and history stays off.
    ssao.set_temporal_enabled(false);
    run(manager);
    EXPECT_FALSE(ssao.history_valid());
    EXPECT_EQ(read_ao(ssao.targets().resolved), raw);
}

// A kernel that searches every screen direction alike darkens each mirror
// image of the scene (turned top to bottom, left to right, or both) as it
// darkens the scene itself, mirrored pixel for mirrored pixel; the
// per-pixel rotations differ between them, so they agree up to the noise
// the blur leaves. The wall stands 2 units from the camera so that the
// floor 0.2 to 0.4 units from it covers a few rows; within the 0.5-unit
// radius the wall hides about a quarter to a twentieth of that floor's
// cosine-weighted sky (AO 0.62 to 0.92 with the intensity 1.5), visibly
// darker than open floor.
TEST_P(SsaoRendererTest, MirroredSceneDarkensAlikeAndTheFloorBesideTheWallDarkens) {
    struct MirrorCase {
        const char* name;
        SceneMirror mirror;
    };
    const MirrorCase mirrors[] = {{"top_bottom", SceneMirror::TopBottom},
                                  {"left_right", SceneMirror::LeftRight},
                                  {"mirrored", SceneMirror::TopBottomLeftRight}};
    for (const KernelCase c : {KernelCase{"ssao", AoTechnique::Ssao}, KernelCase{"gtao", AoTechnique::Gtao}}) {
        SCOPED_TRACE(c.name);
        const auto resolve = [&](SceneMirror mirror, const std::string& suffix) {
            ScreenSpaceEffectsManager manager = scene_manager(SceneLayout{kNearWallDistance, mirror});
            manager.update_ssao_settings(queue(), [&](SsaoSettings& s) {
                s.technique = static_cast<std::uint32_t>(c.technique);
            });
            run(manager);
            std::vector<float> resolved = read_ao(manager.ssao()->targets().resolved);
            qv::testing::save_depth_png(std::string("ao_near_wall_") + c.name + suffix + ".png", resolved,
                                        kSceneWidth, kSceneHeight, 3);
            return resolved;
        };
        const std::vector<float> original = resolve(SceneMirror::None, "");
        for (const MirrorCase& m : mirrors) {
            SCOPED_TRACE(m.name);
            const std::vector<float> mirrored = resolve(m.mirror, std::string("_") + m.name);
            int band = 0;
            for (std::uint32_t y = 0; y < kSceneHeight; ++y)
                for (std::uint32_t x = 0; x < kSceneWidth; ++x) {
                    const auto [mx, my] = scene_source_pixel(x, y, m.mirror);
                    const float here = original[y * kSceneWidth + x];
                    const float there = mirrored[my * kSceneWidth + mx];
                    EXPECT_NEAR(here, there, 0.03f) << "pixel " << x << ", " << y;
                    const SceneHit hit = scene_hit(x, y, kNearWallDistance);
                    if (hit.texel.surface != Surface::Floor || hit.crease_distance < 0.2f ||
                        hit.crease_distance > 0.4f)
                        continue;
                    ++band;
                    EXPECT_LT(here, 0.95f) << "floor " << hit.crease_distance << " from the wall at " << x << ", "
                                           << y;
                    EXPECT_LT(there, 0.95f) << "mirrored floor " << hit.crease_distance << " from the wall at "
                                            << x << ", " << y;
                }
            EXPECT_EQ(band, 3 * static_cast<int>(kSceneWidth));  // rows 52 to 54
        }
    }
}

// A flat wall square to the view at depth 1 whose stored normals lean 45
// degrees to the side: every pixel sees the same surroundings, so whatever
// varies between pixels away from the edges is the rotation of their
// sample pattern. Each pixel draws its own, at small seeds and large ones.
TEST_P(SsaoRendererTest, EveryPixelTurnsItsPatternItsOwnWayAtAnySeed) {
    std::vector<float> depth(kSceneWidth * kSceneHeight, 1.0f);
    std::vector<std::uint16_t> normal;
    std::vector<std::uint8_t> material(kSceneWidth * kSceneHeight * 4, 200);
    const float lean = std::sqrt(0.5f);
    for (std::size_t i = 0; i < depth.size(); ++i) {
        for (const float v : {lean, 0.0f, lean}) normal.push_back(foundation::util::float_to_half(v * 0.5f + 0.5f));
        normal.push_back(foundation::util::float_to_half(0.5f));  // roughness
    }
    // The sample patterns reach 24 pixels at depth 1; pixels nearer the
    // edges lose samples off the screen.
    constexpr std::uint32_t kMargin = 30;
    for (const KernelCase c : {KernelCase{"ssao", AoTechnique::Ssao}, KernelCase{"gtao", AoTechnique::Gtao}}) {
        for (const std::uint32_t seed : {0u, 1000u, 1000000u}) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            auto manager = ScreenSpaceEffectsManager::create(device(), kSceneWidth, kSceneHeight);
            ASSERT_TRUE(manager.ok()) << manager.error().message();
            ASSERT_TRUE(manager->enable_effect(device(), ScreenSpaceEffect::SSAO).ok());
            write_gbuffer(queue(), manager->gbuffer(), depth, normal, material);
            manager->update_camera(queue(), scene_camera());
            manager->set_gi_seed(queue(), seed);
            manager->update_ssao_settings(queue(), [&](SsaoSettings& s) {
                s.technique = static_cast<std::uint32_t>(c.technique);
            });
            run(*manager);
            const auto raw = read_ao(manager->ssao()->targets().raw);
            if (seed == 1000000u)
                qv::testing::save_depth_png(std::string("ao_rotations_") + c.name + ".png", raw, kSceneWidth,
                                            kSceneHeight, 3);
            std::set<float> values;
            for (std::uint32_t y = kMargin; y + kMargin < kSceneHeight; ++y)
                for (std::uint32_t x = kMargin; x + kMargin < kSceneWidth; ++x) values.insert(raw[y * kSceneWidth + x]);
            EXPECT_GE(values.size(), 64u);
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(SsaoRendererTest);

}  // namespace
}  // namespace qv::render::screen_space
