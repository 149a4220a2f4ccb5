#include "trace/hybrid/fused_tile_passes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::trace::hybrid {
namespace {

// A page service that reports the misses a script gives per submission,
// and a log of what was submitted: "g<round>", "f<frame>", "clear", and
// "s<epoch>" for each servicing.
class ScriptedSubmissions final : public render_fused::FusedTileSubmissions {
public:
    // Misses of a submission: `gbuffer` true for a G-buffer round.
    std::function<std::uint64_t(bool gbuffer, std::uint32_t index)> misses = [](bool, std::uint32_t) { return 0; };
    std::vector<std::string> log;
    std::uint32_t gbuffer_passes = 0, frame_passes = 0, clears = 0;

    Result<void> submit_gbuffer(std::uint32_t round) override {
        ++gbuffer_passes;
        last_ = misses(true, round);
        log.push_back("g" + std::to_string(round));
        return {};
    }
    Result<void> submit_frame(std::uint32_t frame) override {
        ++frame_passes;
        last_ = misses(false, frame);
        log.push_back("f" + std::to_string(frame));
        return {};
    }
    Result<void> submit_restart() override {
        ++clears;
        log.push_back("clear");
        return {};
    }
    Result<std::uint64_t> service_pages(std::uint64_t epoch) override {
        log.push_back("s" + std::to_string(epoch));
        if (fail_service) return unexpected(Error::budget("page pool full"));
        return last_;
    }
    bool fail_service = false;

private:
    std::uint64_t last_ = 0;
};

TEST(FusedTilePasses, AllPagesResidentIsOneGBufferPassAndNoRestarts) {
    ScriptedSubmissions s;
    std::uint64_t epoch = 10;
    auto counts = render_fused::run_fused_tile_passes(s, points::splat::PagingPolicy::Exact, 3, epoch);
    ASSERT_TRUE(counts.ok()) << counts.error().message();
    EXPECT_EQ(counts->gbuffer_passes, 1u);
    EXPECT_EQ(counts->frames, 3u);
    EXPECT_EQ(counts->restarts, 0u);
    EXPECT_EQ(counts->stale_frames, 0u);
    // One epoch per submission, handed to the servicing that follows it.
    EXPECT_EQ(s.log, (std::vector<std::string>{"g0", "s11", "f0", "s12", "f1", "s13", "f2", "s14"}));
    EXPECT_EQ(epoch, 14u);
}

TEST(FusedTilePasses, ProgressiveKeepsEveryMissingFrameAsStale) {
    ScriptedSubmissions s;
    s.misses = [](bool, std::uint32_t) { return 2; };
    std::uint64_t epoch = 0;
    auto counts = render_fused::run_fused_tile_passes(s, points::splat::PagingPolicy::Progressive, 4, epoch);
    ASSERT_TRUE(counts.ok()) << counts.error().message();
    EXPECT_EQ(counts->gbuffer_passes, 1u);
    EXPECT_EQ(counts->stale_frames, 4u);
    EXPECT_EQ(counts->restarts, 0u);
    EXPECT_EQ(counts->frames, 4u);
    EXPECT_EQ(s.clears, 0u);
}

TEST(FusedTilePasses, ExactRestartsFromFrameZeroWithoutANewGBuffer) {
    ScriptedSubmissions s;
    int frame_calls = 0;
    // Frame 1 misses once: the tile restarts and then finishes.
    s.misses = [&](bool gbuffer, std::uint32_t index) -> std::uint64_t {
        if (gbuffer) return 0;
        return index == 1 && frame_calls++ == 0 ? 1 : 0;
    };
    std::uint64_t epoch = 0;
    auto counts = render_fused::run_fused_tile_passes(s, points::splat::PagingPolicy::Exact, 2, epoch);
    ASSERT_TRUE(counts.ok()) << counts.error().message();
    EXPECT_EQ(counts->restarts, 1u);
    EXPECT_EQ(counts->frames, 2u);
    // The restart's clear takes no epoch.
    EXPECT_EQ(s.log, (std::vector<std::string>{"g0", "s1", "f0", "s2", "f1", "s3", "clear", "f0", "s4", "f1", "s5"}));
}

TEST(FusedTilePasses, ExactFailsOnThe257thRestart) {
    ScriptedSubmissions s;
    s.misses = [](bool gbuffer, std::uint32_t) -> std::uint64_t { return gbuffer ? 0 : 1; };
    std::uint64_t epoch = 0;
    auto counts = render_fused::run_fused_tile_passes(s, points::splat::PagingPolicy::Exact, 4, epoch);
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().kind(), ErrorKind::Render);
    EXPECT_EQ(counts.error().message(), "fused render still misses pages after 256 restarts");
    EXPECT_EQ(s.frame_passes, 257u);
    EXPECT_EQ(s.clears, 256u);
    EXPECT_EQ(s.gbuffer_passes, 1u);
}

TEST(FusedTilePasses, AGBufferThatKeepsMissingFailsAfter256PagingRounds) {
    ScriptedSubmissions s;
    s.misses = [](bool gbuffer, std::uint32_t) -> std::uint64_t { return gbuffer ? 3 : 0; };
    std::uint64_t epoch = 0;
    auto counts = render_fused::run_fused_tile_passes(s, points::splat::PagingPolicy::Exact, 1, epoch);
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().message(), "fused G-buffer pass still misses pages after 256 paging rounds");
    EXPECT_EQ(s.gbuffer_passes, 257u);
    EXPECT_EQ(s.frame_passes, 0u);
    EXPECT_EQ(epoch, 257u);
}

TEST(FusedTilePasses, AGBufferThatStopsMissingOnTheLastRoundIsAccepted) {
    ScriptedSubmissions s;
    s.misses = [](bool gbuffer, std::uint32_t index) -> std::uint64_t { return gbuffer && index < 256 ? 1 : 0; };
    std::uint64_t epoch = 0;
    auto counts = render_fused::run_fused_tile_passes(s, points::splat::PagingPolicy::Exact, 1, epoch);
    ASSERT_TRUE(counts.ok()) << counts.error().message();
    EXPECT_EQ(counts->gbuffer_passes, 257u);
}

TEST(FusedTilePasses, AServicingErrorIsReturnedUnchanged) {
    ScriptedSubmissions s;
    s.fail_service = true;
    std::uint64_t epoch = 0;
    auto counts = render_fused::run_fused_tile_passes(s, points::splat::PagingPolicy::Progressive, 1, epoch);
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(counts.error().message(), "page pool full");
}

}  // namespace
}  // namespace qv::trace::hybrid
