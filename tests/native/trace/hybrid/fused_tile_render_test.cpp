// A fused tile's paging on the GPU, driven by a scripted page service that
// reports the misses of each submission: the G-buffer rounds, restarts and
// stale frames it causes, the two paging limits, the paging epoch handed to
// every servicing, and the memory gate before any pass.
#include "trace/hybrid/fused_tile_render.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "foundation/memory/registry.hpp"
#include "trace/hybrid/fused_render_output.hpp"
#include "trace/hybrid/fused_render_sequence.hpp"
#include "fused_render_test_scenes.hpp"

namespace qv::trace::hybrid {
namespace {

using fused_scenes::FusedTracerTest;

// Misses per servicing call, by call index (0 is the first G-buffer round).
class ScriptedPageService final : public render_fused::FusedPageServicing {
public:
    explicit ScriptedPageService(std::function<std::uint64_t(std::size_t)> misses) : misses_(std::move(misses)) {}
    Result<std::uint64_t> service(std::uint64_t epoch) override {
        epochs.push_back(epoch);
        return misses_(epochs.size() - 1);
    }
    std::vector<std::uint64_t> epochs;

private:
    std::function<std::uint64_t(std::size_t)> misses_;
};

struct PagingCase {
    const char* name;
    points::splat::PagingPolicy policy;
    std::function<std::uint64_t(std::size_t)> misses;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> tile;
    std::size_t services;  // servicing calls: G-buffer rounds plus frame submissions
    std::uint32_t restarts;
    std::uint32_t stale_frames;
    const char* error;  // or null
};

class FusedTilePaging : public FusedTracerTest, public ::testing::WithParamInterface<PagingCase> {};

// Three frames of a terrain-only 2 x 2 view.
TEST_P(FusedTilePaging, ServicesEverySubmissionAndRestartsOrKeepsFramesByPolicy) {
    const PagingCase& c = GetParam();
    FusedRenderDesc view = fused_scenes::top_down_view(fused_scenes::splat_scene({}, c.policy),
                                                       fused_scenes::flat_terrain(5), 2);
    view.frames = 3;
    view.tile = c.tile;
    ScriptedPageService service(c.misses);
    auto out = render_fused::render_fused_sequence_with(tracer(), std::span<const FusedRenderDesc>(&view, 1), sky_,
                                                        &service);
    ASSERT_EQ(service.epochs.size(), c.services);
    // One epoch per submission, counted across the sequence's tiles.
    std::vector<std::uint64_t> expected(c.services);
    std::iota(expected.begin(), expected.end(), 1u);
    EXPECT_EQ(service.epochs, expected);
    if (c.error) {
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind(), ErrorKind::Render);
        EXPECT_EQ(out.error().message(), c.error);
        return;
    }
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_EQ(out->front().frames, 3u);
    EXPECT_EQ(out->front().restarts, c.restarts);
    EXPECT_EQ(out->front().stale_frames, c.stale_frames);
}

std::function<std::uint64_t(std::size_t)> misses_at(std::vector<std::size_t> calls) {
    return [calls](std::size_t call) -> std::uint64_t {
        return std::find(calls.begin(), calls.end(), call) != calls.end() ? 2 : 0;
    };
}
std::uint64_t never(std::size_t) { return 0; }
std::uint64_t always(std::size_t) { return 1; }
std::uint64_t after_first(std::size_t call) { return call == 0 ? 0 : 1; }

using points::splat::PagingPolicy;
INSTANTIATE_TEST_SUITE_P(
    Cases, FusedTilePaging,
    ::testing::Values(
        PagingCase{"AllResident", PagingPolicy::Exact, never, std::nullopt, 1 + 3, 0, 0, nullptr},
        PagingCase{"GBufferMissesTwice", PagingPolicy::Exact, misses_at({0, 1}), std::nullopt, 3 + 3, 0, 0, nullptr},
        PagingCase{"SecondFrameMissesOnce", PagingPolicy::Exact, misses_at({2}), std::nullopt, 1 + 2 + 3, 1, 0,
                   nullptr},
        PagingCase{"ProgressiveMissesEveryRound", PagingPolicy::Progressive, always, std::nullopt, 1 + 3, 0, 3,
                   nullptr},
        PagingCase{"ProgressiveMissesOneFrame", PagingPolicy::Progressive, misses_at({3}), std::nullopt, 1 + 3, 0, 1,
                   nullptr},
        PagingCase{"TwoTilesContinueTheEpoch", PagingPolicy::Exact, never, std::pair{1u, 2u}, 2 * (1 + 3), 0, 0,
                   nullptr},
        PagingCase{"TwoTilesSumRestarts", PagingPolicy::Exact, misses_at({1, 6}), std::pair{2u, 1u},
                   2 * (1 + 3) + 2, 2, 0, nullptr},
        PagingCase{"ExactMissesEveryFrame", PagingPolicy::Exact, after_first, std::nullopt, 1 + 257, 0, 0,
                   "fused render still misses pages after 256 restarts"},
        PagingCase{"GBufferKeepsMissing", PagingPolicy::Exact, always, std::nullopt, 257, 0, 0,
                   "fused G-buffer pass still misses pages after 256 paging rounds"}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

// A restart clears what the tile accumulated on the GPU and begins again
// at frame 0, whose samples repeat: the image equals one that never missed.
TEST_F(FusedTracerTest, ARestartedTileEndsWithTheImageOfATileThatNeverMissed) {
    FusedRenderDesc view = fused_scenes::top_down_view(
        fused_scenes::splat_scene({{fused_scenes::TestSplat{{0.0f, 3.0f, 0.0f}, 0.4f, 1.0f}}}),
        fused_scenes::flat_terrain(17), 8);
    view.frames = 3;
    const auto render_with = [&](std::vector<std::size_t> missing) {
        ScriptedPageService service(misses_at(std::move(missing)));
        auto out = render_fused::render_fused_sequence_with(tracer(), std::span<const FusedRenderDesc>(&view, 1),
                                                            sky_, &service);
        EXPECT_TRUE(out.ok()) << out.error().full_text();
        return out.ok() ? std::move(out->front()) : FusedRenderOutput{};
    };
    // The scripted service loads nothing, so the page stays out: the splat
    // is not drawn, and both images show the bare terrain.
    const FusedRenderOutput clean = render_with({});
    const FusedRenderOutput restarted = render_with({2, 4});  // frames 1 and then 0 again
    EXPECT_EQ(restarted.restarts, 2u);
    ASSERT_EQ(clean.planes.radiance.size(), 8u * 8 * 3);
    EXPECT_EQ(restarted.planes.radiance, clean.planes.radiance);
    EXPECT_EQ(restarted.planes.rgba, clean.planes.rgba);
    EXPECT_EQ(restarted.variance, clean.variance);
    EXPECT_GT(clean.variance, 0.0f);
}

TEST_F(FusedTracerTest, AServicingErrorEndsTheSequenceUnchanged) {
    struct FailingService final : render_fused::FusedPageServicing {
        Result<std::uint64_t> service(std::uint64_t) override {
            return unexpected(Error::budget("page pool refused"));
        }
    } service;
    const FusedRenderDesc view =
        fused_scenes::top_down_view(fused_scenes::splat_scene({}), fused_scenes::flat_terrain(5), 2);
    auto out = render_fused::render_fused_sequence_with(tracer(), std::span<const FusedRenderDesc>(&view, 1), sky_,
                                                        &service);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(out.error().message(), "page pool refused");
}

TEST(FusedTileBudget, RefusesHostVisibleBytesAboveTheLimitOnly) {
    foundation::memory::MemoryMetrics metrics;
    metrics.limit_bytes = 1000;
    metrics.host_visible_bytes = 1000;
    metrics.total_bytes = 5000;  // device-local bytes do not count here
    EXPECT_TRUE(render_fused::check_fused_tile_budget(metrics).ok());
    metrics.host_visible_bytes = 1001;
    auto refused = render_fused::check_fused_tile_budget(metrics);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "fused render exceeds the memory budget before rendering: host-visible 1001 > limit 1000");
}

// Runs in a child process: it raises the process's host-visible peak past
// the limit, which no later test of this binary should inherit.
void render_over_and_after_a_held_budget() {
    auto tracer = HybridPathTracer::create_fused();
    if (!tracer.ok()) std::exit(10);
    const fused_scenes::HosekSkySource sky;
    const FusedRenderDesc view =
        fused_scenes::top_down_view(fused_scenes::splat_scene({}), fused_scenes::flat_terrain(5), 2);
    foundation::memory::ResourceRegistry& registry = foundation::memory::ResourceRegistry::global();
    registry.set_policy(foundation::memory::BudgetPolicy::Warn);
    const std::uint64_t held = registry.limit_bytes() + 1;
    if (!registry.track_buffer_allocation_labeled(held, true, "test-held-host-visible").ok()) std::exit(11);
    ScriptedPageService service(never);
    auto refused = render_fused::render_fused_sequence_with(*tracer, std::span<const FusedRenderDesc>(&view, 1), sky,
                                                            &service);
    const std::string prefix = "fused render exceeds the memory budget before rendering: host-visible ";
    const std::string limit = " > limit " + std::to_string(registry.limit_bytes());
    if (refused.ok() || refused.error().kind() != ErrorKind::Budget) std::exit(12);
    const std::string& message = refused.error().message();
    if (message.rfind(prefix, 0) != 0 || message.size() < limit.size() ||
        message.compare(message.size() - limit.size(), limit.size(), limit) != 0)
        std::exit(13);
    // Refused before any pass was submitted.
    if (!service.epochs.empty()) std::exit(14);
    registry.free_buffer_allocation(held, true);
    registry.set_policy(foundation::memory::BudgetPolicy::Enforce);
    // The peak the held bytes left is not the next sequence's to answer for.
    auto after = tracer->render_fused_sequence(std::span<const FusedRenderDesc>(&view, 1), sky);
    if (!after.ok()) {
        std::fprintf(stderr, "%s\n", after.error().full_text().c_str());
        std::exit(15);
    }
    std::exit(0);
}

TEST(FusedTileBudgetDeathTest, AHostVisibleBudgetAlreadyExceededRefusesTheTileBeforeItsPasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(render_over_and_after_a_held_budget(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv::trace::hybrid
