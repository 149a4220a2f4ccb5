// The seed-set evaluation on lavapipe: the replicate seeds, the passes each
// mode records, the reduction of the readback and its status slots, the
// loss-only and primal modes, and the gradients against central
// differences of the loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "inverse_gpu.hpp"
#include "trace/inverse/eval.hpp"

namespace qv::trace::inverse {
namespace {

using testing::InverseRig;
using testing::inverse_device;
using testing::inverse_queue;
using testing::make_rig;
using testing::shared_pipelines;

EvalGpu gpu_of(const InverseSolveDesc& d, const InverseRig& rig) {
    return EvalGpu{inverse_device(), inverse_queue(), d, *shared_pipelines(), rig.scene, rig.buffers};
}

ScalarParams params_of(const InverseSolveDesc& d) { return {d.sun_dir, d.sun_intensity, d.turbidity}; }

std::size_t count_of(const EvalPassLog& log, const std::string& label) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), label));
}

// A 16 x 16 oblique view of a ridged 8 x 8 DEM under a low sun.
InverseSolveDesc ridge16() {
    InverseSolveDesc d;
    d.width = d.height = 16;
    d.target_rgba.assign(4 * 256, 0);
    d.dem_w = d.dem_h = 8;
    for (std::uint32_t z = 0; z < 8; ++z)
        for (std::uint32_t x = 0; x < 8; ++x)
            d.heights.push_back(1.6f * std::sin(0.9f * static_cast<float>(x)) * std::cos(0.7f * static_cast<float>(z)));
    for (std::uint32_t t = 0; t < 64; ++t)
        for (std::uint32_t c = 0; c < 3; ++c) d.albedo.push_back(0.2f + 0.05f * static_cast<float>((t * 7 + c * 3) % 11));
    d.camera.origin = {1.0f, 6.0f, 7.0f};
    d.camera.fov_y = 55.0f;
    d.sun_dir = {0.6f, 0.45f, -0.3f};
    d.sun_intensity = 2.0f;
    d.turbidity = 2.5f;
    d.sun_color = {1.0f, 0.97f, 0.92f};
    d.env_intensity = 0.35f;
    d.spp = 2;
    d.frames = 2;
    d.tile_size = 8;
    d.spatial_reuse = true;
    d.score_correction = true;
    return d;
}

TEST(InverseEval, ReplicateSeedsStepByTheGoldenRatioAndCarryTheirLowSeed) {
    const auto seeds = replicate_seeds(0);
    EXPECT_EQ(seeds[0], 0u);
    EXPECT_EQ(seeds[1], 0x9E3779B9u);
    EXPECT_EQ(seeds[2], 0x3C6EF372u);
    EXPECT_EQ(seeds[15], 15u * 0x9E3779B9u);
    EXPECT_EQ(replicate_seeds(7)[1], 7u + 0x9E3779B9u);
    InverseSolveDesc d = ridge16();
    const auto blocks = replicate_frame_uniforms(d, 0);
    ASSERT_EQ(blocks.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(blocks[i].seed_hi, 0u);
        EXPECT_EQ(blocks[i].seed_lo, 0x85EBCA6Bu);
        EXPECT_EQ(blocks[i].frame_index, i);
        EXPECT_EQ(blocks[i].aov_flags, i == 0 ? 255u : 0u);
    }
    EXPECT_EQ(replicate_frame_uniforms(d, 0x9E3779B9u)[1].seed_lo, 0x9E3779B9u * 0x9E3779B9u + 0x85EBCA6Bu);
}

TEST(InverseEval, LinearPassesFoldTheirWorkgroupsIntoYPastTheDimensionLimit) {
    struct Case {
        std::uint64_t items;
        std::uint32_t x, y;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{256, 1, 1}, Case{257, 2, 1},
                         Case{65535ull * 256, 65535, 1}, Case{65535ull * 256 + 1, 65535, 2},
                         Case{3ull * 65535 * 256, 65535, 3}}) {
        const EvalDispatch d = eval_linear_dispatch(c.items);
        EXPECT_EQ(d.x, c.x) << c.items;
        EXPECT_EQ(d.y, c.y) << c.items;
        // Every item has an invocation: x * y groups of 256 cover n.
        EXPECT_GE(std::uint64_t{d.x} * d.y * 256, c.items);
    }
}

// Scalar block, P losses, four words a texel.
std::vector<std::uint8_t> state_bytes(std::vector<float> scalars, const std::vector<float>& losses,
                                      const std::vector<float>& texels, std::size_t trailing = 0) {
    std::vector<float> words = std::move(scalars);
    words.insert(words.end(), losses.begin(), losses.end());
    words.insert(words.end(), texels.begin(), texels.end());
    std::vector<std::uint8_t> bytes(4 * words.size() + trailing, 0xAB);
    std::memcpy(bytes.data(), words.data(), 4 * words.size());
    return bytes;
}

TEST(InverseEval, TheReadbackIsReducedInPixelOrderAndDividedByTheReplicates) {
    const std::vector<float> losses{1e8f, 1.0f, -1e8f, 3.0f};  // summed in f32 this would lose the 1
    const std::vector<float> texels{4, 8, 12, 99, -4, 0, 2, 99};
    const auto bytes = state_bytes({2, 4, 6, 8, 10, 12, 0, 0}, losses, texels, 12);
    auto r = reduce_gradient_state(bytes, 4, 2, 4);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->loss, 1.0f);  // (1e8 + 1 - 1e8 + 3) / 4 in double
    EXPECT_EQ(r->albedo_grad, (std::vector<float>{1, 2, 3, -1, 0, 0.5f}));
    EXPECT_EQ(r->scalar_grad, (std::vector<float>{0.5f, 1, 1.5f, 2, 2.5f, 3, 0, 0}));
    EXPECT_FALSE(reduce_gradient_state(std::span<const std::uint8_t>(bytes).first(28), 0, 0, 1).ok());
}

TEST(InverseEval, TheStatusSlotsFailTheEvaluationEvenWithFiniteGradients) {
    struct Case {
        float non_finite;
        std::uint32_t edge_flags;
        const char* message;
    };
    for (const Case c : {Case{3.0f, 0, "inverse gradient rejected 3 non-finite GPU contributions"},
                         Case{1.0f, 0, "inverse gradient rejected 1 non-finite GPU contributions"},
                         Case{0.0f, 0x1au, "inverse certified edge replay rejected GPU event (flags 1a)"},
                         Case{2.0f, 0x80000001u, "inverse certified edge replay rejected GPU event (flags 80000001)"}}) {
        float flags_word;
        std::memcpy(&flags_word, &c.edge_flags, 4);
        const auto bytes = state_bytes({1, 1, 1, 1, 1, 0, c.non_finite, flags_word}, {0.5f}, {1, 1, 1, 0});
        auto r = reduce_gradient_state(bytes, 1, 1, 1);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), std::string("Render error: ") + c.message);
    }
}

struct LoggedEval {
    std::optional<SeedSetResult> result;
    EvalPassLog log;
};

LoggedEval logged(const InverseSolveDesc& d, EvalMode mode, std::vector<std::uint32_t> seeds) {
    LoggedEval out;
    std::optional<InverseRig> rig = make_rig(d);
    EXPECT_TRUE(rig);
    if (!rig) return out;
    auto r = eval_seed_set(gpu_of(d, *rig), params_of(d), d.albedo, mode, seeds, &out.log);
    EXPECT_TRUE(r.ok()) << r.error().full_text();
    if (r.ok()) out.result = std::move(*r);
    return out;
}

TEST(InverseEval, TheReplayRunsOneShadePassPerCheckpointTile) {
    struct Case {
        std::uint32_t frames, tile, shades_per_replicate;
    };
    for (const Case c : {Case{2, 8, 1}, Case{2, 1, 2}, Case{3, 2, 2}}) {
        InverseSolveDesc d = ridge16();
        d.frames = c.frames;
        d.tile_size = c.tile;
        const LoggedEval e = logged(d, EvalMode::Gradient, {5, 6});
        EXPECT_EQ(count_of(e.log, "inv-shade"), 2 * c.shades_per_replicate) << c.frames << " " << c.tile;
        EXPECT_EQ(count_of(e.log, "inv-adj-enc"), 2u);
        EXPECT_EQ(count_of(e.log, "inv-fwd-enc"), 2u);
        EXPECT_EQ(count_of(e.log, "inv-loss"), 1u);
        EXPECT_EQ(count_of(e.log, "inv-clear-grad"), 1u);
        // Forward: the estimator per frame and replicate; the replay again.
        EXPECT_EQ(count_of(e.log, "inv-terrain"), 4u * c.frames);
        EXPECT_EQ(count_of(e.log, "inv-wsnap"), 2u * c.frames);
        EXPECT_EQ(count_of(e.log, "inv-score-candidate"), 2u * c.frames);
        EXPECT_EQ(count_of(e.log, "inv-score-spatial"), 2u * c.frames);
        EXPECT_EQ(count_of(e.log, "inv-restir-spatial"), 4u * c.frames);
    }
}

TEST(InverseEval, WithoutSpatialReuseTheTemporalOutputIsCopiedAndNoSpatialPassRuns) {
    struct Case {
        bool spatial, score;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, false}}) {
        InverseSolveDesc d = ridge16();
        d.spatial_reuse = c.spatial;
        d.score_correction = c.score;
        const LoggedEval e = logged(d, EvalMode::Gradient, {1});
        const std::size_t chains = 2 * d.frames;  // forward and replay
        EXPECT_EQ(count_of(e.log, "inv-restir-temporal"), chains);
        EXPECT_EQ(count_of(e.log, "inv-restir-spatial"), c.spatial ? chains : 0u);
        EXPECT_EQ(count_of(e.log, "copy-reservoirs"), c.spatial ? 0u : chains);
        EXPECT_EQ(count_of(e.log, "inv-score-spatial"), c.spatial && c.score ? d.frames : 0u);
        EXPECT_EQ(count_of(e.log, "inv-score-candidate"), c.score ? d.frames : 0u);
    }
}

TEST(InverseEval, TheLossOnlyModeGivesTheGradientModesLossAndZeroGradients) {
    InverseSolveDesc d = ridge16();
    const LoggedEval loss = logged(d, EvalMode::Loss, {3, 4});
    const LoggedEval grad = logged(d, EvalMode::Gradient, {3, 4});
    ASSERT_TRUE(loss.result && grad.result);
    EXPECT_GT(loss.result->loss, 0.0f);  // a black target
    EXPECT_EQ(loss.result->loss, grad.result->loss);
    EXPECT_EQ(loss.result->scalar_grad, std::vector<float>(8, 0.0f));
    EXPECT_EQ(loss.result->albedo_grad, std::vector<float>(3 * 64, 0.0f));
    EXPECT_EQ(count_of(loss.log, "inv-adj-enc"), 0u);
    EXPECT_NE(grad.result->scalar_grad[kGradIntensity], 0.0f);
}

TEST(InverseEval, ThePrimalModeRendersOneSeedAndReturnsNothingElse) {
    InverseSolveDesc d = ridge16();
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    EvalPassLog log;
    auto r = eval_pass(gpu_of(d, *rig), params_of(d), d.albedo, 9, &log);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->loss, 0.0f);
    EXPECT_TRUE(r->albedo_grad.empty());
    EXPECT_TRUE(r->scalar_grad.empty());
    EXPECT_EQ(log.front(), "inv-render-enc");
    EXPECT_EQ(count_of(log, "inv-terrain-publish"), 2u);
    EXPECT_EQ(count_of(log, "inv-loss"), 0u);
    auto first = read_beauty(inverse_device(), inverse_queue(), rig->scene);
    ASSERT_TRUE(first.ok());
    // The same seed again is the same image, whatever ran in between.
    ASSERT_TRUE(eval_mean(gpu_of(d, *rig), params_of(d), d.albedo, EvalMode::Loss).ok());
    ASSERT_TRUE(eval_pass(gpu_of(d, *rig), params_of(d), d.albedo, 9).ok());
    auto again = read_beauty(inverse_device(), inverse_queue(), rig->scene);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(first->rgba, again->rgba);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < first->rgba.size(); i += 4) lit += first->rgba[i] > 0 ? 1 : 0;
    EXPECT_GT(lit, 128u);
}

TEST(InverseEval, AHeightFieldPastTheEdgeTermsLimitIsRefusedBeforeAnyGpuWork) {
    InverseSolveDesc d = ridge16();
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    struct Case {
        std::uint32_t dem_w, dem_h;
        bool edge_term;
        bool refused;
    };
    for (const Case c : {Case{129, 128, true, true}, Case{128, 129, true, true}, Case{129, 128, false, false},
                         Case{128, 128, true, false}}) {
        InverseSolveDesc big = d;
        big.dem_w = c.dem_w;
        big.dem_h = c.dem_h;
        big.edge_term = c.edge_term;
        auto r = check_edge_term_size(big);
        EXPECT_EQ(!r.ok(), c.refused) << c.dem_w << "x" << c.dem_h;
        if (!r.ok()) {
            EXPECT_EQ(r.error().display(), "Render error: edge_term supports height fields of at most 16384 texels "
                                           "(128x128), got " + std::to_string(c.dem_w) + "x" + std::to_string(c.dem_h) +
                                           "; pass edge_term=False");
        }
    }
    InverseSolveDesc big = d;
    big.dem_w = 129;
    big.dem_h = 128;
    big.edge_term = true;
    EvalPassLog log;
    auto r = eval_mean(gpu_of(big, *rig), params_of(d), d.albedo, EvalMode::Gradient, &log);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("edge_term supports height fields of at most 16384 texels", 0), 0u);
    EXPECT_TRUE(log.empty());
}

// One pixel looking straight down from (2.398, 10, 0.2) with a footprint of
// +-0.5, over 8 x 4 texels (x from -3.5, z from -1.5) whose plateau of height
// 2 up to column 2 casts, under a western sun 26.6 degrees up, the shadow
// boundary x = 2.498 inside the footprint: a slice z = c through the
// footprint certifies one event.
InverseSolveDesc plateau1() {
    return testing::overhead_plateau(4, 0.2f);  // two replay tiles
}

TEST(InverseEval, TheEdgeTermRunsItsPreflightAfterTheLossAndItsChunksInTheDrawnReplicatesReplay) {
    InverseSolveDesc d = plateau1();
    d.edge_term = true;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    // The draw is keyed by the solve seed: take the first seed whose slice
    // z = c crosses the footprint, so that its certificate has an event.
    EvalPassLog log;
    std::optional<SeedSetResult> edged;
    for (d.seed = 0; d.seed < 16 && !edged; ++d.seed) {
        log.clear();
        auto r = eval_seed_set(gpu_of(d, *rig), params_of(d), d.albedo, EvalMode::Gradient, replicate_seeds(d.seed),
                               &log);
        // A slice x = c runs parallel to the boundary and to the western
        // sun's rays, which cross none of its grid lines: it certifies too.
        ASSERT_TRUE(r.ok()) << r.error().message() << " (seed " << d.seed << ")";
        if (count_of(log, "inv-certified-edge") != 0) edged = std::move(*r);
    }
    ASSERT_TRUE(edged) << "no drawn slice crossed the boundary";
    const auto at = [&](const std::string& label) {
        return static_cast<std::size_t>(std::find(log.begin(), log.end(), label) - log.begin());
    };
    EXPECT_EQ(count_of(log, "inv-edge-provenance-enc"), 1u);
    EXPECT_EQ(count_of(log, "inv-edge-provenance-replay-clear"), 1u);
    EXPECT_EQ(count_of(log, "inv-edge-provenance"), 2u);  // one per replay tile
    EXPECT_LT(at("inv-loss"), at("inv-edge-provenance-enc"));
    EXPECT_LT(at("inv-edge-provenance"), at("inv-adj-enc"));
    // One replay of the sixteen runs the chunks, each once after every
    // tile's shade pass.
    std::size_t replays_with_edges = 0, edge_passes = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i] == "inv-certified-edge") {
            ++edge_passes;
            EXPECT_TRUE(log[i - 1] == "inv-shade" || log[i - 1] == "inv-certified-edge") << i;
        }
        if (log[i] != "inv-adj-enc") continue;
        std::size_t j = i + 1;
        while (j < log.size() && log[j] != "inv-adj-enc") ++j;
        const auto from = log.begin() + static_cast<std::ptrdiff_t>(i), to = log.begin() + static_cast<std::ptrdiff_t>(j);
        const auto shades = static_cast<std::size_t>(std::count(from, to, "inv-shade"));
        const auto edges = static_cast<std::size_t>(std::count(from, to, "inv-certified-edge"));
        if (edges != 0) {
            ++replays_with_edges;
            EXPECT_EQ(edges % shades, 0u);
        }
    }
    EXPECT_EQ(count_of(log, "inv-adj-enc"), 16u);
    EXPECT_EQ(replays_with_edges, 1u);
    EXPECT_EQ(edge_passes % 2, 0u);

    // The validated edge sums join only the sun-direction gradient: the
    // loss, the albedo gradient and the other scalars are those of the
    // evaluation without the edge term (up to the order of the kernels'
    // float atomics), while the boundary moving with the sun's x and y
    // changes those two components.
    InverseSolveDesc plain = d;
    --plain.seed;
    plain.edge_term = false;
    auto smooth = eval_seed_set(gpu_of(plain, *rig), params_of(d), d.albedo, EvalMode::Gradient,
                                replicate_seeds(plain.seed));
    ASSERT_TRUE(smooth.ok()) << smooth.error().full_text();
    EXPECT_NEAR(edged->loss, smooth->loss, 1e-6f * std::fabs(smooth->loss));
    ASSERT_EQ(edged->albedo_grad.size(), smooth->albedo_grad.size());
    float largest = 0.0f;
    for (float g : smooth->albedo_grad) largest = std::max(largest, std::fabs(g));
    for (std::size_t i = 0; i < smooth->albedo_grad.size(); ++i)
        EXPECT_NEAR(edged->albedo_grad[i], smooth->albedo_grad[i], 1e-4f * largest) << i;
    for (std::size_t k = 3; k < 5; ++k)
        EXPECT_NEAR(edged->scalar_grad[k], smooth->scalar_grad[k], 1e-4f * std::fabs(smooth->scalar_grad[k]) + 1e-9f)
            << k;
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(std::isfinite(edged->scalar_grad[k])) << k;
        EXPECT_GT(std::fabs(edged->scalar_grad[k] - smooth->scalar_grad[k]), 1e-3f) << k;
    }
    // The boundary x = 2.498 does not move with the sun's z component.
    EXPECT_NEAR(edged->scalar_grad[2], smooth->scalar_grad[2], 1e-4f * std::fabs(smooth->scalar_grad[2]) + 1e-9f);

    // Without the gradient mode there is no edge work at all.
    log.clear();
    ASSERT_TRUE(eval_seed_set(gpu_of(plain, *rig), params_of(d), d.albedo, EvalMode::Loss, replicate_seeds(1), &log).ok());
    EXPECT_EQ(count_of(log, "inv-edge-provenance-enc"), 0u);
    EXPECT_EQ(count_of(log, "inv-certified-edge"), 0u);
}

TEST(InverseEval, AnEdgeCertificateRefusalEndsTheEvaluationAfterThePreflight) {
    // The oblique ridge view is not monotone over the terrain's slopes, so
    // no camera density can be certified for it.
    InverseSolveDesc d = ridge16();
    d.edge_term = true;
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    EvalPassLog log;
    auto r = eval_seed_set(gpu_of(d, *rig), params_of(d), d.albedo, EvalMode::Gradient, replicate_seeds(d.seed), &log);
    ASSERT_FALSE(r.ok());
    // The refusal names its slice and what the caller can do.
    EXPECT_EQ(r.error().message(),
              "inverse shadow-boundary certificate rejected: Camera (the slice along x at z = -2.4709177644254456); "
              "the camera sees ground that a crest hides: use a camera looking down more steeply than the steepest "
              "slope, or pass edge_term=False");
    EXPECT_EQ(count_of(log, "inv-edge-provenance"), 1u);
    EXPECT_EQ(count_of(log, "inv-adj-enc"), 0u);
}

TEST(InverseEval, AnEmptyEdgeDrawDomainEndsTheEvaluationBeforeAnyGpuWork) {
    InverseSolveDesc d = ridge16();
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const std::array<std::uint32_t, 16> seeds = replicate_seeds(d.seed);
    struct Case {
        std::uint32_t width, height, dem_w, dem_h;
    };
    for (const Case c : {Case{0, 16, 8, 8}, Case{16, 0, 8, 8}, Case{16, 16, 1, 8}, Case{16, 16, 8, 1}}) {
        InverseSolveDesc bad = d;
        bad.edge_term = true;
        bad.width = c.width;
        bad.height = c.height;
        bad.dem_w = c.dem_w;
        bad.dem_h = c.dem_h;
        EvalPassLog log;
        auto r = eval_seed_set(gpu_of(bad, *rig), params_of(d), d.albedo, EvalMode::Gradient, seeds, &log);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), "inverse edge draw has an empty discrete domain");
        EXPECT_TRUE(log.empty());
    }
}

// A target rendered at other parameters, so that the loss has a slope.
InverseSolveDesc fitted_desc() {
    InverseSolveDesc truth = ridge16();
    truth.sun_intensity = 3.0f;
    truth.turbidity = 4.0f;
    for (float& a : truth.albedo) a = 0.3f;
    std::optional<InverseRig> rig = make_rig(truth);
    EXPECT_TRUE(rig);
    InverseSolveDesc d = ridge16();
    if (!rig) return d;
    EXPECT_TRUE(eval_pass(gpu_of(truth, *rig), params_of(truth), truth.albedo, 11).ok());
    auto beauty = read_beauty(inverse_device(), inverse_queue(), rig->scene);
    EXPECT_TRUE(beauty.ok());
    if (beauty.ok()) d.target_rgba = beauty->rgba;
    return d;
}

TEST(InverseEval, GradientsAgreeWithCentralDifferencesOfTheLoss) {
    const InverseSolveDesc d = fitted_desc();
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const EvalGpu gpu = gpu_of(d, *rig);
    auto g = eval_mean(gpu, params_of(d), d.albedo, EvalMode::Gradient);
    ASSERT_TRUE(g.ok()) << g.error().full_text();
    const float h = 1e-2f;
    const auto loss_at = [&](ScalarParams p, const std::vector<float>& albedo) {
        auto r = eval_mean(gpu, p, albedo, EvalMode::Loss);
        EXPECT_TRUE(r.ok());
        return r.ok() ? double{r->loss} : NAN;
    };
    const auto check = [&](const char* what, double analytic, double numeric) {
        EXPECT_GT(std::abs(numeric), 0.0) << what;
        EXPECT_EQ(analytic > 0, numeric > 0) << what << " " << analytic << " vs " << numeric;
        EXPECT_NEAR(analytic, numeric, 0.2 * std::abs(numeric)) << what;
    };
    {
        ScalarParams up = params_of(d), down = params_of(d);
        up.turbidity += h;
        down.turbidity -= h;
        check("turbidity", g->scalar_grad[kGradTurbidity], (loss_at(up, d.albedo) - loss_at(down, d.albedo)) / (2 * h));
    }
    {
        ScalarParams up = params_of(d), down = params_of(d);
        up.sun_intensity += h;
        down.sun_intensity -= h;
        check("intensity", g->scalar_grad[kGradIntensity],
              (loss_at(up, d.albedo) - loss_at(down, d.albedo)) / (2 * h));
    }
    // The sun direction: the loss sees only d / |d|, so its differences are
    // tangent to the sphere; the smooth gradient's tangent part points the
    // same way in every component (the moving shadow boundaries, which it
    // leaves out, add the rest).
    {
        const auto& d0 = d.sun_dir;
        const double length = std::sqrt(double{d0[0]} * d0[0] + double{d0[1]} * d0[1] + double{d0[2]} * d0[2]);
        double along = 0;
        for (std::size_t k = 0; k < 3; ++k) along += g->scalar_grad[k] * d0[k] / length;
        for (std::size_t k = 0; k < 3; ++k) {
            ScalarParams up = params_of(d), down = params_of(d);
            up.sun_dir[k] += h;
            down.sun_dir[k] -= h;
            const double numeric = (loss_at(up, d.albedo) - loss_at(down, d.albedo)) / (2 * h);
            const double tangent = (g->scalar_grad[k] - along * d0[k] / length) / length;
            EXPECT_EQ(tangent > 0, numeric > 0) << "sun " << k << ": " << tangent << " vs " << numeric;
        }
    }
    std::vector<std::size_t> order(g->albedo_grad.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::partial_sort(order.begin(), order.begin() + 5, order.end(), [&](std::size_t a, std::size_t b) {
        return std::abs(g->albedo_grad[a]) > std::abs(g->albedo_grad[b]);
    });
    for (std::size_t k = 0; k < 5; ++k) {
        const std::size_t j = order[k];
        std::vector<float> up = d.albedo, down = d.albedo;
        up[j] += h;
        down[j] -= h;
        check(("albedo " + std::to_string(j)).c_str(), g->albedo_grad[j],
              (loss_at(params_of(d), up) - loss_at(params_of(d), down)) / (2 * h));
    }
}

}  // namespace
}  // namespace qv::trace::inverse

namespace qv::trace::inverse {
namespace {

// The plateau of plateau1() seen by one pixel straight down from (2.398, 10, 0),
// over 8 x 2 texels so that the pixel's footprint of +-0.5 spans the field's
// whole depth: every slice z = c crosses the footprint and with it the
// shadow boundary near x = 2.5 that the plateau casts under a low western
// sun. The target is black, so a longer shadow lowers the loss.
InverseSolveDesc step_scene(float elevation) {
    InverseSolveDesc d = plateau1();
    d.dem_h = 2;
    d.heights.clear();
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t c = 0; c < 8; ++c) d.heights.push_back(c <= 2 ? 2.0f : 0.0f);
    d.albedo.assign(3 * 16, 0.5f);
    d.camera.origin = {2.398f, 10.0f, 0.0f};
    d.camera.look_at = {2.398f, 0.0f, 0.0f};
    d.sun_dir = {-std::cos(elevation), std::sin(elevation), 0.0f};
    d.frames = 1;
    return d;
}

TEST(InverseEvalEdgeGradient, TheEdgeTermMovesTheSunElevationGradientTowardCentralDifferences) {
    const double elevation = std::atan(0.5);
    InverseSolveDesc d = step_scene(static_cast<float>(elevation));
    std::optional<InverseRig> rig = make_rig(d);
    ASSERT_TRUE(rig);
    const auto along_elevation = [&](const SeedSetResult& r) {
        // d(dir)/d(elevation) for dir = (-cos e, sin e, 0).
        return double{r.scalar_grad[0]} * std::sin(elevation) + double{r.scalar_grad[1]} * std::cos(elevation);
    };
    const double h = 0.02;
    const auto params_at = [&](double e) {
        ScalarParams p = params_of(d);
        p.sun_dir = {static_cast<float>(-std::cos(e)), static_cast<float>(std::sin(e)), 0.0f};
        return p;
    };
    double edged_sum = 0.0, smooth_sum = 0.0, fd_sum = 0.0;
    int used = 0, coincident = 0;
    for (std::uint32_t seed = 100; used < 16 && seed < 200; ++seed) {
        d.seed = seed;
        d.edge_term = true;
        auto edged = eval_mean(gpu_of(d, *rig), params_at(elevation), d.albedo, EvalMode::Gradient);
        if (!edged.ok()) {
            // A slice drawn along the boundary cannot isolate it.
            ASSERT_EQ(edged.error().message(), "inverse shadow-boundary certificate rejected: CoincidentEvent")
                << seed;
            ++coincident;
            continue;
        }
        d.edge_term = false;
        auto smooth = eval_mean(gpu_of(d, *rig), params_at(elevation), d.albedo, EvalMode::Gradient);
        auto up = eval_mean(gpu_of(d, *rig), params_at(elevation + h), d.albedo, EvalMode::Loss);
        auto down = eval_mean(gpu_of(d, *rig), params_at(elevation - h), d.albedo, EvalMode::Loss);
        ASSERT_TRUE(smooth.ok() && up.ok() && down.ok());
        edged_sum += along_elevation(*edged);
        smooth_sum += along_elevation(*smooth);
        fd_sum += (double{up->loss} - double{down->loss}) / (2.0 * h);
        ++used;
    }
    ASSERT_EQ(used, 16) << coincident << " coincident slices";
    const double edged = edged_sum / used, smooth = smooth_sum / used, fd = fd_sum / used;
    std::printf("sun elevation gradient: with edge %.6g, smooth only %.6g, central differences %.6g (%d coincident)\n",
                edged, smooth, fd, coincident);
    EXPECT_LT(std::fabs(edged - fd), std::fabs(smooth - fd));
}

}  // namespace
}  // namespace qv::trace::inverse
