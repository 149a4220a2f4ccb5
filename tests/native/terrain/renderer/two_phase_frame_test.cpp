// Two-phase occlusion culling in whole frames: culling only leaves out
// what is hidden, so once the culler holds the previous frame's depth a
// two-phase frame shows the terrain a frustum-culled frame shows, and its
// statistics account for every tile the selection passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gpu/webgpu/sync.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/frame_counters/hzb_cull_stats.hpp"
#include "terrain/renderer/inputs/clipmap/lod_readback.hpp"
#include "terrain/renderer/inputs/clipmap/two_phase_culler.hpp"
#include "two_phase_draws.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::FrameBench;

// Pixels whose colour differs by more than 2 in some channel (lavapipe
// repeats a frame exactly; the margin is for drivers that do not).
std::size_t pixels_apart(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    std::size_t apart = 0;
    for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 2) {
                ++apart;
                break;
            }
    return apart;
}

// Slots whose draw differs between two phases' draws.
std::size_t slots_apart(const testing::PhaseDraws& a, const testing::PhaseDraws& b) {
    std::size_t apart = 0;
    for (std::size_t slot = 0; slot < std::min(a.args.size(), b.args.size()); ++slot)
        apart += a.args[slot] != b.args[slot] || a.instances[slot] != b.instances[slot];
    return apart;
}

class TwoPhaseFrameTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    FrameBench* bench() { return testing::frame_bench(GetParam()); }

    // Clipmap frames leave the shared scene their clipmap geometry and a
    // clipmap shadow-caster pipeline; later tests of the binary expect the
    // scene as grid frames leave it, so both go again.
    void TearDown() override {
        if (FrameBench* b = bench()) {
            b->scene->geometry_provider.reset();
            b->scene->shadow.clipmap_depth_pipeline.reset();
        }
    }

    // Renders a frame and lets its level-of-detail readback land, so that
    // the next frame's selection finds a free slot.
    std::vector<std::uint8_t> render(FrameBench& b, const terrain::params::TerrainParams& params,
                                     const std::vector<float>& heights, std::uint32_t n) {
        auto frame = testing::render_terrain_frame_rgba(b, params, heights, n);
        EXPECT_TRUE(frame.ok()) << frame.error().full_text();
        gpu::poll(b.scene->device(), gpu::PollMode::UntilIdle);
        EXPECT_TRUE(drain_completed_lod_selection(*b.scene, std::nullopt).ok());
        return frame.ok() ? frame->rgba : std::vector<std::uint8_t>{};
    }
};

// Two views of the hill: from low behind it, where the hill hides cells of
// the ground beyond; and from high above, where every cell is visible and
// tested against depth it lies on (a culler that rejected too much would
// punch holes there, which the low view alone would not show: its tall
// cell boxes mostly reach the sky and bypass the test).
TEST_P(TwoPhaseFrameTest, SecondFrameShowsTheTerrainAFrustumCulledFrameShows) {
    FrameBench* b = bench();
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 64, w = 96, h = 72;
    const auto heights = testing::terrain_hill_heights(n);
    struct View {
        std::string name;
        float theta_deg, radius;
        bool hides_ground;
    };
    for (const View& view : {View{"behind_hill", 86.0f, 1.0f, true}, View{"above_hill", 10.0f, 1.2f, false}}) {
        SCOPED_TRACE(view.name);
        auto params = testing::terrain_hill_params(w, h);
        params.camera_mode = "clipmap:zup";
        params.cam_theta_deg = view.theta_deg;
        params.cam_radius = view.radius;

        params.culling = "frustum";
        render(*b, params, heights, n);
        const std::vector<std::uint8_t> frustum = render(*b, params, heights, n);
        // A frame without two-phase culling publishes zeros.
        EXPECT_EQ(terrain::frame_counters::last_culling_stats(), terrain::frame_counters::CullingStats{});

        params.culling = "hzb_two_phase";
        const std::vector<std::uint8_t> unculled = render(*b, params, heights, n);
        const auto* clipmap = std::get_if<ClipmapGeometry>(&*b->scene->geometry_provider);
        ASSERT_NE(clipmap, nullptr);
        ASSERT_TRUE(clipmap->culler);
        const TwoPhaseTerrainCuller& culler = *clipmap->culler;
        EXPECT_EQ(culler.width(), w);
        EXPECT_EQ(culler.height(), h);
        // The first frame has no depth to test against: every tile it drew
        // bypassed the test, and it is now the previous frame.
        const terrain::frame_counters::CullingStats first = terrain::frame_counters::last_culling_stats();
        EXPECT_GT(first.frustum_passing, 0u);
        EXPECT_EQ(first.projection_bypassed, first.frustum_passing);
        EXPECT_EQ(first.final_drawn, first.frustum_passing);
        EXPECT_TRUE(culler.has_previous());
        EXPECT_EQ(culler.current(), 1u);

        const std::vector<std::uint8_t> culled = render(*b, params, heights, n);
        const terrain::frame_counters::CullingStats second = terrain::frame_counters::last_culling_stats();
        EXPECT_EQ(second, culler.last_stats());
        EXPECT_EQ(second.frustum_passing, first.frustum_passing);
        // Every tile the selection passed is drawn in one of the phases or culled.
        EXPECT_EQ(second.final_drawn + second.culled, second.frustum_passing);
        // Neither camera nor terrain moved: nothing the previous depth hid is
        // visible in the fresh one.
        EXPECT_EQ(second.phase2_recovered, 0u);
        if (view.hides_ground) {
            // Measured: 280 of 2955 cells on lavapipe.
            EXPECT_GT(second.culled, 0u);
        } else {
            EXPECT_EQ(second.culled, 0u);
            // Most cells were tested, not waved through as bypasses.
            EXPECT_LT(2 * (second.projection_bypassed + second.background_bypassed), second.frustum_passing);
        }
        EXPECT_EQ(culler.current(), 0u);

        testing::save_terrain_test_png("two_phase_frame_" + view.name + "_frustum.png", frustum, w, h);
        testing::save_terrain_test_png("two_phase_frame_" + view.name + "_first_unculled.png", unculled, w, h);
        testing::save_terrain_test_png("two_phase_frame_" + view.name + "_hzb_two_phase.png", culled, w, h);
        // The same terrain pixel by pixel, against the frustum-culled frame
        // and against the first two-phase frame, which culled nothing: a cell
        // culled wrongly would leave a hole of clear colour.
        EXPECT_EQ(pixels_apart(frustum, culled), 0u);
        EXPECT_EQ(pixels_apart(unculled, culled), 0u);
    }
}

// The culling shader's threads run in no fixed order, but the draws it
// keeps may not follow them: where a skirt and the ring beside it, or two
// tiles along their shared edge, reach a pixel at equal depth the draw made
// first keeps it. So the same view drawn again makes both phases' draws in
// the same order and comes back byte for byte, shaded forward, from the
// surface samples or through the visibility buffer.
TEST_P(TwoPhaseFrameTest, RepeatedFramesOfOneViewDrawTheSameDrawsAndPicture) {
    FrameBench* b = bench();
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 64, w = 96, h = 64;
    const auto heights = testing::terrain_hill_heights(n);
    struct Case {
        std::string name;
        bool surface_samples;
        std::string shading;
    };
    // The shared bench gets its switch back however the test ends.
    struct RestoreSamples {
        FrameBench* bench;
        bool enabled;
        ~RestoreSamples() { bench->scene->surface_samples.enabled = enabled; }
    } restore{b, b->scene->surface_samples.enabled};
    for (const Case& c : {Case{"forward", false, "forward"}, Case{"surface_samples", true, "forward"},
                          Case{"visibility", false, "visibility"}}) {
        SCOPED_TRACE(c.name);
        auto params = testing::terrain_hill_params(w, h);
        params.camera_mode = "clipmap:zup";
        params.cam_theta_deg = 80.0f;
        params.cam_radius = 1.1f;
        params.culling = "hzb_two_phase";
        params.shading = c.shading;
        params.decoded.shadows.enabled = false;
        b->scene->surface_samples.enabled = c.surface_samples;
        struct Drawn {
            std::vector<std::uint8_t> rgba;
            testing::PhaseDraws phase1, phase2;
        };
        const auto draw = [&] {
            Drawn d{render(*b, params, heights, n), {}, {}};
            const auto* clipmap = std::get_if<ClipmapGeometry>(&*b->scene->geometry_provider);
            EXPECT_TRUE(clipmap != nullptr && clipmap->culler);
            if (clipmap == nullptr || !clipmap->culler) return d;
            d.phase1 = testing::read_draws(b->scene->device(), b->scene->queue(), clipmap->culler->phase1_outputs());
            d.phase2 = testing::read_draws(b->scene->device(), b->scene->queue(), clipmap->culler->phase2_outputs());
            return d;
        };
        // The first frame has no previous depth to test against; from the
        // second on the culler holds this same view's.
        draw();
        const Drawn reference = draw();
        ASSERT_FALSE(reference.rgba.empty());
        // Measured on lavapipe: 2712 draws in phase 1, 3 in phase 2.
        EXPECT_GT(reference.phase1.count, 1000u);
        testing::save_terrain_test_png("two_phase_repeat_" + c.name + ".png", reference.rgba, w, h);
        for (int repeat = 0; repeat < 3; ++repeat) {
            SCOPED_TRACE("repeat " + std::to_string(repeat));
            const Drawn again = draw();
            EXPECT_EQ(again.phase1.count, reference.phase1.count);
            EXPECT_EQ(again.phase2.count, reference.phase2.count);
            EXPECT_EQ(slots_apart(again.phase1, reference.phase1), 0u) << "of " << again.phase1.count;
            EXPECT_EQ(slots_apart(again.phase2, reference.phase2), 0u) << "of " << again.phase2.count;
            if (again.rgba != reference.rgba)
                testing::save_terrain_test_png("two_phase_repeat_" + c.name + "_again.png", again.rgba, w, h);
            EXPECT_EQ(again.rgba, reference.rgba);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoPhaseFrameTest, ::testing::Values(gpu::Backend::Vulkan, gpu::Backend::Gl),
                         [](const auto& info) { return std::string(display_name(info.param)); });

}  // namespace
}  // namespace qv::terrain::renderer
