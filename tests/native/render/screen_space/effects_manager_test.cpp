// The effects manager on a real device: the order in which chains run,
// what keeps or restarts the AO history, and resizing in two steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/webgpu/commands.hpp"
#include "foundation/core/degradation.hpp"
#include "render/screen_space/depth_pyramid_build_fault.hpp"
#include "render/screen_space/effects_manager.hpp"
#include "render/screen_space/renderer_creation_fault.hpp"
#include "support/gpu_fixture.hpp"
#include "ao_scene.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;
using Effects = std::vector<ScreenSpaceEffect>;

// Drives one effects manager per test through enabling, camera and settings updates, resizing,
// timing and injected failures, and checks the state it reports afterwards. Tests make a manager,
// enable chains and record a run, because a run is what makes a chain's history valid; only then
// can a later step be seen to keep or drop it. Renderer pointers and raw texture handles are saved
// beforehand and compared later to tell an object that was kept from one that was made again.
class EffectsManagerTest : public GpuTest {
protected:
    ScreenSpaceEffectsManager make(std::uint32_t width = 64, std::uint32_t height = 48) {
        auto manager = ScreenSpaceEffectsManager::create(device(), width, height);
        EXPECT_TRUE(manager.ok()) << manager.error().message();
        // The result is an lvalue here, so the manager has to be moved out of it explicitly.
        return std::move(*manager);
    }
    // A failed ASSERT returns from this helper only; the calling test carries on.
    void enable_ssao(ScreenSpaceEffectsManager& manager) {
        const auto enabled = manager.enable_effect(device(), ScreenSpaceEffect::SSAO);
        ASSERT_TRUE(enabled.ok()) << enabled.error().message();
    }
    void run(ScreenSpaceEffectsManager& manager) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            const auto done = manager.execute(device(), encoder);
            EXPECT_TRUE(done.ok()) << done.error().message();
        });
    }
};

// SSGI is enabled before SSAO, and the list must keep that order. The second enabling of SSAO has
// to succeed as well, without adding another entry.
TEST_P(EffectsManagerTest, EffectsRunInTheOrderTheyWereEnabledAndEachOnce) {
    ScreenSpaceEffectsManager manager = make();
    EXPECT_TRUE(manager.enabled_effects().empty());
    const auto gi = manager.enable_effect(device(), ScreenSpaceEffect::SSGI);
    ASSERT_TRUE(gi.ok()) << gi.error().message();
    enable_ssao(manager);
    enable_ssao(manager);
    EXPECT_EQ(manager.enabled_effects(), (Effects{ScreenSpaceEffect::SSGI, ScreenSpaceEffect::SSAO}));
    run(manager);

    // Taken after the run, when the history is valid, so that the checks after disabling can tell
    // a kept renderer from a new one.
    const SsaoRenderer* renderer = manager.ssao();
    manager.disable_effect(ScreenSpaceEffect::SSGI);
    EXPECT_EQ(manager.enabled_effects(), (Effects{ScreenSpaceEffect::SSAO}));
    manager.disable_effect(ScreenSpaceEffect::SSAO);
    // Disabling an effect that is no longer listed changes nothing.
    manager.disable_effect(ScreenSpaceEffect::SSAO);
    EXPECT_TRUE(manager.enabled_effects().empty());
    // Disabling keeps the renderer and its history for a later enabling.
    EXPECT_EQ(manager.ssao(), renderer);
    EXPECT_TRUE(manager.ssao()->history_valid());
    (void)manager.enable_effect(device(), ScreenSpaceEffect::SSGI);
    enable_ssao(manager);
    EXPECT_EQ(manager.enabled_effects(), (Effects{ScreenSpaceEffect::SSGI, ScreenSpaceEffect::SSAO}));
    EXPECT_EQ(manager.ssao(), renderer);
    EXPECT_TRUE(manager.ssao()->history_valid());
}

// A still camera accumulates; a moved one, a new seed or a new technique
// starts the history again, other settings changes keep it.
TEST_P(EffectsManagerTest, OnlyRealChangesRestartTheAoHistory) {
    ScreenSpaceEffectsManager manager = make();
    enable_ssao(manager);
    const CameraParams camera = testing::scene_camera();
    CameraParams moved = camera;
    // One changed matrix element is enough to count as a moved camera.
    moved.view_matrix[12] = 0.5f;

    // The flag is the validity expected straight after the action, before another run can make the
    // history valid again.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool history_after;
    };
    // The steps share one manager and their order matters: the second passes because the first
    // wrote the same camera, and the third differs from what the second left.
    const Step steps[] = {
        {"first camera", [&] { manager.update_camera(queue(), camera); }, false},
        {"same camera again", [&] { manager.update_camera(queue(), camera); }, true},
        {"moved camera", [&] { manager.update_camera(queue(), moved); }, false},
        {"radius change", [&] { manager.update_ssao_settings(queue(), [](SsaoSettings& s) { s.radius = 1.0f; }); },
         true},
        {"bias", [&] { manager.set_ssao_bias(queue(), -1.0f); }, true},
        {"technique change",
         [&] { manager.update_ssao_settings(queue(), [](SsaoSettings& s) { set_ssao_technique(s, 1); }); }, false},
        {"seed", [&] { manager.set_gi_seed(queue(), 7); }, false},
    };
    for (const Step& step : steps) {
        run(manager);  // makes the history valid
        // Without this, a step expected to drop the history would also pass if the run had never
        // made it valid.
        ASSERT_TRUE(manager.ssao()->history_valid()) << step.what;
        step.act();
        EXPECT_EQ(manager.ssao()->history_valid(), step.history_after) << step.what;
    }
    const SsaoSettings& s = manager.ssao()->settings();
    // The bias step asked for -1, which reads back as 0: negative values are clamped.
    EXPECT_EQ(s.bias, 0.0f);
    // The seed also lands in the frame index of the settings block. The seed step comes last, so
    // no run lies between it and this read.
    EXPECT_EQ(s.frame_index, 7u);
    EXPECT_EQ(manager.ssao()->seed(), 7u);
    // 0.5 x height x the projection's y scale (1 for 90 degrees).
    EXPECT_EQ(s.proj_scale, 24.0f);
}

// Resizing is split so that what can fail happens in the prepare step, which returns an error and
// leaves the manager as it was; the commit then takes over the prepared result.
TEST_P(EffectsManagerTest, FailedPrepareLeavesEverythingAndCommitInstallsTheNewSize) {
    ScreenSpaceEffectsManager manager = make(64, 48);
    enable_ssao(manager);
    for (const ScreenSpaceEffect effect : {ScreenSpaceEffect::SSGI, ScreenSpaceEffect::SSR})
        ASSERT_TRUE(manager.enable_effect(device(), effect).ok());
    // Enabling SSR is not enough for it to run; these parameters open its gate, and the checks
    // below need its history to be valid.
    manager.set_ssr_params(queue(), SsrParams{64, 0.05f, true});
    // Set before the resize, so that the new size has to carry the half resolution over.
    ASSERT_TRUE(manager.set_ssgi_half_res_with_queue(device(), queue(), true).ok());
    manager.update_camera(queue(), testing::scene_camera());
    run(manager);
    // The handles are only compared, never used: an equal handle means the texture was not
    // replaced.
    const WGPUTexture gbuffer_depth = manager.gbuffer().depth().texture().get();
    const WGPUTexture resolved = manager.ssao()->targets().resolved.texture.texture().get();
    const WGPUTexture pyramid = manager.pyramid()->texture().get();
    const WGPUTexture gi_filtered = manager.ssgi()->targets().working.filtered.texture.texture().get();
    const WGPUTexture reflection = manager.ssr()->targets().filtered.texture.texture().get();

    // One zero dimension at a time, so that width and height are each shown to be refused.
    for (const auto& [w, h] : {std::pair{0u, 48u}, std::pair{64u, 0u}}) {
        const auto prepared = manager.prepare_resize(device(), w, h);
        ASSERT_FALSE(prepared.ok()) << w << " x " << h;
        EXPECT_EQ(manager.gbuffer().width(), 64u);
        EXPECT_EQ(manager.gbuffer().height(), 48u);
        EXPECT_EQ(manager.gbuffer().depth().texture().get(), gbuffer_depth);
        EXPECT_EQ(manager.ssao()->width(), 64u);
        EXPECT_EQ(manager.ssao()->targets().resolved.texture.texture().get(), resolved);
        EXPECT_EQ(manager.pyramid()->texture().get(), pyramid);
        // Halving 64 down to 1 gives 64, 32, 16, 8, 4, 2, 1: seven levels.
        EXPECT_EQ(manager.pyramid()->mip_count(), 7u);
        EXPECT_TRUE(manager.ssao()->history_valid());
        EXPECT_EQ(manager.ssgi()->targets().working.filtered.texture.texture().get(), gi_filtered);
        EXPECT_TRUE(manager.ssgi()->history_valid());
        EXPECT_EQ(manager.ssr()->targets().filtered.texture.texture().get(), reflection);
        EXPECT_TRUE(manager.ssr()->history_valid());
    }

    auto prepared = manager.prepare_resize(device(), 640, 360);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message();
    // Nothing moves before the commit.
    EXPECT_EQ(manager.gbuffer().width(), 64u);
    // The prepared result is moved in, so each commit needs a prepare of its own.
    manager.commit_resize(queue(), std::move(*prepared));
    EXPECT_EQ(manager.gbuffer().width(), 640u);
    EXPECT_EQ(manager.gbuffer().height(), 360u);
    // The larger side sets the count: 640, 320, 160, 80, 40, 20, 10, 5, 2, 1 are ten levels.
    EXPECT_EQ(manager.pyramid()->mip_count(), 10u);
    EXPECT_EQ(manager.pyramid()->width(), 640u);
    EXPECT_EQ(manager.ssao()->width(), 640u);
    EXPECT_EQ(manager.ssao()->height(), 360u);
    EXPECT_FALSE(manager.ssao()->history_valid());
    // Pixels per view unit scale with the height: 24 at 48 rows, 180 at 360.
    EXPECT_EQ(manager.ssao()->settings().proj_scale, 180.0f);
    // Exact comparison works because the expected value is the same single-precision division.
    EXPECT_EQ(manager.ssao()->settings().inv_resolution[0], 1.0f / 640.0f);
    EXPECT_EQ(manager.hzb_build_ms(), 0.0f);
    // GI keeps its half resolution at the new size; every history restarts.
    const SsgiRenderer& gi = *manager.ssgi();
    EXPECT_EQ(gi.width(), 640u);
    EXPECT_EQ(gi.targets().working.width, 320u);
    EXPECT_EQ(gi.targets().working.height, 180u);
    // The inverse resolution follows the halved working width, 640 / 2 = 320, and not the full
    // width that the renderer reports.
    EXPECT_EQ(gi.settings().inv_resolution[0], 1.0f / 320.0f);
    EXPECT_EQ(gi.settings().use_half_res, 1u);
    EXPECT_FALSE(gi.history_valid());
    EXPECT_FALSE(gi.scene_history_valid());
    EXPECT_EQ(manager.ssr()->width(), 640u);
    EXPECT_EQ(manager.ssr()->settings().inv_resolution[1], 1.0f / 360.0f);
    EXPECT_FALSE(manager.ssr()->history_valid());
    // Shows that the chains can still be recorded with the newly installed targets.
    run(manager);
}

// A jump of the owner's frame restarts every chain's history at the same
// size, with the targets kept, and the next run builds them again.
TEST_P(EffectsManagerTest, InvalidatedHistoriesRestartEveryChainAndKeepTheTargets) {
    ScreenSpaceEffectsManager manager = make(64, 48);
    enable_ssao(manager);
    for (const ScreenSpaceEffect effect : {ScreenSpaceEffect::SSGI, ScreenSpaceEffect::SSR})
        ASSERT_TRUE(manager.enable_effect(device(), effect).ok());
    // Opens the reflection gate; otherwise SSR would have no valid history to lose.
    manager.set_ssr_params(queue(), SsrParams{64, 0.05f, true});
    manager.update_camera(queue(), testing::scene_camera());
    run(manager);
    ASSERT_TRUE(manager.ssao()->history_valid());
    ASSERT_TRUE(manager.ssgi()->history_valid());
    ASSERT_TRUE(manager.ssgi()->scene_history_valid());
    ASSERT_TRUE(manager.ssr()->history_valid());
    // Kept to show that only the validity flags are dropped and the texture stays.
    const WGPUTexture resolved = manager.ssao()->targets().resolved.texture.texture().get();

    manager.invalidate_histories();
    EXPECT_FALSE(manager.ssao()->history_valid());
    EXPECT_FALSE(manager.ssgi()->history_valid());
    EXPECT_FALSE(manager.ssgi()->scene_history_valid());
    EXPECT_FALSE(manager.ssr()->history_valid());
    EXPECT_EQ(manager.ssao()->width(), 64u);
    EXPECT_EQ(manager.ssao()->targets().resolved.texture.texture().get(), resolved);

    run(manager);
    EXPECT_TRUE(manager.ssao()->history_valid());
    EXPECT_TRUE(manager.ssgi()->history_valid());
    EXPECT_TRUE(manager.ssr()->history_valid());
}

// With a timing manager each chain runs inside its own scope, in the order
// the chains run; the reflection scope only while its gate is open.
TEST_P(EffectsManagerTest, EachChainRunsInsideItsTimingScope) {
    // The enabling order here differs from the other tests, so the scope names must follow the
    // list and not a fixed order.
    ScreenSpaceEffectsManager manager = make();
    for (const ScreenSpaceEffect effect : {ScreenSpaceEffect::SSR, ScreenSpaceEffect::SSGI, ScreenSpaceEffect::SSAO})
        ASSERT_TRUE(manager.enable_effect(device(), effect).ok());
    auto timing = repro::timing::GpuTimingManager::create(device(), queue(), repro::timing::GpuTimingConfig{});
    ASSERT_TRUE(timing.ok()) << timing.error().message();
    // The scopes the recording batch holds once a run is recorded, each
    // closed; the batch is then submitted, which starts the next one.
    const auto scopes_of_one_run = [&] {
        // The fixture's run helper is not used because the timing manager has to submit this
        // encoder itself.
        gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "timed effects");
        const auto done = manager.execute(device(), encoder, nullptr, &*timing);
        EXPECT_TRUE(done.ok()) << done.error().message();
        std::vector<std::string> names;
        // Read before the submit, which moves on to the next batch.
        const std::uint64_t batch = timing->batch_id();
        // The lookup returns null past the last scope, which ends the loop.
        for (std::size_t i = 0; const repro::timing::RecordedScope* scope = timing->recorded_scope({batch, i}); ++i) {
            EXPECT_TRUE(scope->ended) << scope->name;
            names.push_back(scope->name);
        }
        EXPECT_TRUE(timing->submit(std::move(encoder)).ok());
        return names;
    };
    // SSR is listed first but its gate is still closed, so it leaves no scope at all.
    EXPECT_EQ(scopes_of_one_run(), (std::vector<std::string>{"p5.ssgi", "p5.ssao"}));
    manager.set_ssr_params(queue(), SsrParams{64, 0.05f, true});
    EXPECT_EQ(scopes_of_one_run(), (std::vector<std::string>{"p5.ssr", "p5.ssgi", "p5.ssao"}));
}

// The test build's switches: a refused occlusion renderer leaves its effect
// listed without one, and the next enabling makes it; a refused pyramid
// build is recorded as a degradation and the manager carries on.
TEST_P(EffectsManagerTest, TestSwitchesRefuseTheOcclusionRendererAndPyramidBuilds) {
    ScreenSpaceEffectsManager manager = make();
    // The switch covers a single creation: the later enabling succeeds without resetting it.
    ASSERT_TRUE(fail_next_ssao_renderer_creation());
    const auto refused = manager.enable_effect(device(), ScreenSpaceEffect::SSAO);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "SSAO renderer creation failed (injected)");
    EXPECT_EQ(manager.enabled_effects(), (Effects{ScreenSpaceEffect::SSAO}));
    EXPECT_EQ(manager.ssao(), nullptr);
    run(manager);  // passes over the listed effect
    enable_ssao(manager);
    EXPECT_NE(manager.ssao(), nullptr);

    // Builds the pyramid directly from the G-buffer depth, with no reflection chain enabled.
    const auto build = [&] {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            manager.build_hzb(device(), encoder, manager.gbuffer().depth_view());
        });
    };
    // The record is reached through free functions and not through the manager, so entries from
    // earlier work must go before counting.
    clear_degradations();
    ASSERT_TRUE(refuse_depth_pyramid_builds(true));
    build();
    build();
    // Switched off before the records are checked, so that a failed check cannot leave builds
    // refused for later tests.
    ASSERT_TRUE(refuse_depth_pyramid_builds(false));
    const std::vector<Degradation> recorded = degradations_snapshot();
    // Two refused builds leave one entry: a repeat of the same degradation is not listed again.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, "allocation_fallback");
    EXPECT_EQ(recorded[0].name, "ssr.hzb");
    EXPECT_EQ(recorded[0].consequence, "HZB pyramid not rebuilt; SSR may sample stale occlusion");
    clear_degradations();
    // With the switch off, a normal build must record nothing.
    build();
    EXPECT_TRUE(degradations_snapshot().empty());
}

TEST_P(EffectsManagerTest, TheLastCameraWrittenIsKept) {
    ScreenSpaceEffectsManager manager = make();
    EXPECT_FALSE(manager.last_camera().has_value());
    CameraParams camera = testing::scene_camera();
    manager.update_camera(queue(), camera);
    // The second camera must differ from the first, or keeping the first one would pass too.
    camera.view_matrix[12] = 0.5f;
    manager.update_camera(queue(), camera);
    ASSERT_TRUE(manager.last_camera().has_value());
    EXPECT_EQ(*manager.last_camera(), camera);
}

QV_GPU_TEST_ON_BACKENDS(EffectsManagerTest);

}  // namespace
}  // namespace qv::render::screen_space
