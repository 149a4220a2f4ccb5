// The optimiser loop driven by scripted losses and gradients: the albedo
// schedule, the line-search and averaging iterations, early stopping, the
// final choice and the refusal of a non-finite loss, without a GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "trace/inverse/grads.hpp"
#include "trace/inverse/solve.hpp"

namespace qv::trace::inverse {
namespace {

// Keeps its own copy of the albedo: evaluate receives a span that need not outlive the call, and
// the tests compare maps from different iterations after the loop has returned.
struct ScriptedCall {
    EvalMode mode;
    ScalarParams params;
    std::vector<float> albedo;
};

// Losses and gradients from functions of the call; every call is kept.
class ScriptedEvaluator final : public SolveEvaluator {
public:
    // The default losses fall as 1, 0.5, 0.333 and so on. Even the step from iteration 30 to 31,
    // 1/31 - 1/32 = 0.001, exceeds the tolerance of 1e-4 set in loop_desc, so early stopping stays
    // out of the way.
    std::function<float(std::size_t gradient_call)> gradient_loss = [](std::size_t k) {
        return 1.0f / static_cast<float>(k + 1);
    };
    // 10 is worse than any default gradient loss, whose largest value is 1, so by default neither
    // a line-search candidate nor the averaged one looks better than an iterate.
    std::function<float(const ScalarParams&)> loss_only = [](const ScalarParams&) { return 10.0f; };
    std::function<std::vector<float>(std::size_t k, std::size_t values)> albedo_grad =
        [](std::size_t, std::size_t values) {
            std::vector<float> g(values);
            // The cast to int comes before the subtraction because j % 7 is unsigned and 0 - 3
            // would wrap. Values run from -0.03 to 0.03, and the period of 7 does not divide into
            // the 3 channels, so neighbouring texels get different gradients: red is -0.03 at
            // texel 0 and 0 at texel 1.
            for (std::size_t j = 0; j < values; ++j) g[j] = 0.01f * static_cast<float>(static_cast<int>(j % 7) - 3);
            return g;
        };
    // The tests rely on this order: 0 to 2 belong to the sun direction, 3 to the intensity and 4
    // to the turbidity; the last three stay zero.
    std::function<std::vector<float>(std::size_t k)> scalar_grad = [](std::size_t) {
        return std::vector<float>{0.3f, -0.2f, 0.1f, 0.05f, -0.04f, 0.0f, 0.0f, 0.0f};
    };
    std::vector<ScriptedCall> calls;
    // Counts gradient evaluations alone. With one of them per iteration, the k handed to the
    // scripts is the iteration number, whatever line searches run in between.
    std::size_t gradient_calls = 0;
    ScalarParams rendered;

    Result<SeedSetResult> evaluate(const ScalarParams& params, std::span<const float> albedo, EvalMode mode) override {
        // Recorded before the mode is looked at, so calls holds both modes in their true order:
        // at(0) is the starting point and back() the last evaluation of either kind.
        calls.push_back({mode, params, std::vector<float>(albedo.begin(), albedo.end())});
        SeedSetResult r;
        if (mode == EvalMode::Gradient) {
            const std::size_t k = gradient_calls++;
            r.loss = gradient_loss(k);
            r.albedo_grad = albedo_grad(k, albedo.size());
            r.scalar_grad = scalar_grad(k);
        } else {
            r.loss = loss_only(params);
        }
        return r;
    }
    // Leaves calls untouched, so calls.back() is still the last evaluation after the final render.
    // The parameters kept in rendered show which candidate the loop chose.
    Result<std::vector<std::uint8_t>> render_beauty(const ScalarParams& params, std::span<const float>) override {
        rendered = params;
        return std::vector<std::uint8_t>{1, 2, 3, 4};
    }
};

// Builds a small valid problem: the target has 4 x 4 x 4 = 64 bytes, and heights and albedo are
// sized from the DEM, so a test that changes dem_w or dem_h must pass them here.
InverseSolveDesc loop_desc(std::uint32_t iters, std::uint32_t dem_w = 8, std::uint32_t dem_h = 8) {
    InverseSolveDesc d;
    d.width = d.height = 4;
    d.target_rgba.assign(64, 0);
    d.dem_w = dem_w;
    d.dem_h = dem_h;
    d.heights.assign(std::size_t{dem_w} * dem_h, 0.0f);
    // The albedo takes the values 0.2 to 0.4, well inside the range the loop clamps to, so the
    // first evaluated map keeps this pattern. The 2 * c shift gives the channels of one texel
    // different levels.
    for (std::size_t t = 0; t < std::size_t{dem_w} * dem_h; ++t)
        for (int c = 0; c < 3; ++c) d.albedo.push_back(0.2f + 0.05f * static_cast<float>((t + 2 * c) % 5));
    d.sun_dir = {0.5f, 0.7071f, -0.5f};
    d.sun_intensity = 2.5f;
    d.turbidity = 2.5f;
    d.iters = iters;
    d.lr_albedo = 0.05f;
    d.lr_sun = 0.02f;
    d.lr_turbidity = 0.02f;
    d.early_stop_tol = 1e-4f;
    d.early_stop_patience = 8;
    return d;
}

// Drops the loss-only calls, so element i is what iteration i evaluated, that is, the state after
// steps 0 to i - 1.
std::vector<ScriptedCall> gradient_calls_of(const ScriptedEvaluator& e) {
    std::vector<ScriptedCall> out;
    for (const ScriptedCall& c : e.calls)
        if (c.mode == EvalMode::Gradient) out.push_back(c);
    return out;
}

TEST(InverseSolveLoop, ThirtyTwoIterationsFollowTheOffsetCoarseSwitchFullScheduleWithLineSearchesAndAveraging) {
    const InverseSolveDesc d = loop_desc(32);
    ScriptedEvaluator e;
    auto out = run_solve_loop(d, e);
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    ASSERT_EQ(out->iterations_run, 32u);
    ASSERT_EQ(out->iterations.size(), 32u);
    for (std::uint32_t i = 0; i < 32; ++i) {
        // With 32 iterations the phases take 4, 15, 1 and 12 of them: 0 to 3, 4 to 18, 19, and 20
        // to 31.
        const AlbedoPhase want = i < 4 ? AlbedoPhase::Offset
                                 : i < 19 ? AlbedoPhase::Coarse
                                 : i == 19 ? AlbedoPhase::Switch
                                           : AlbedoPhase::Full;
        EXPECT_EQ(out->iterations[i].phase, want) << i;
        // The searches are eight iterations apart, but 31, which would be next, must have none.
        EXPECT_EQ(out->iterations[i].line_search, i == 7 || i == 15 || i == 23) << i;
        EXPECT_EQ(out->iterations[i].averaged, i >= 22) << i;
    }
    // 32 gradient evaluations, three per line search, one for the average.
    EXPECT_EQ(e.calls.size(), 32u + 9u + 1u);
    const std::vector<ScriptedCall> g = gradient_calls_of(e);
    // Offset phase: the map keeps its shape, only each channel's level moves.
    for (std::size_t i = 1; i <= 4; ++i) {
        // Map i shows the effect of step i - 1, so maps 1 to 4 cover the offset steps 0 to 3. The
        // loop starts at 3 because texel 0 is the reference for each channel.
        for (std::size_t j = 3; j < g[i].albedo.size(); ++j) {
            // A factor common to a whole channel cancels in this ratio. Red starts at 0.2 in texel
            // 0 and 0.25 in texel 1, so the ratio must stay 1.25 however the level moves.
            const float ratio_now = g[i].albedo[j] / g[i].albedo[j % 3];
            const float ratio_init = d.albedo[j] / d.albedo[j % 3];
            ASSERT_NEAR(ratio_now, ratio_init, 1e-5f * ratio_init) << i << " " << j;
        }
        // Without this check a map that did not move at all would pass the ratio test.
        EXPECT_NE(g[i].albedo[0], g[i - 1].albedo[0]) << i;
    }
    // Coarse phase: the map is a 2 x 2 grid upsampled, so two texels
    // mirrored through the centre of a cell pair average to the midpoint.
    for (std::size_t i = 5; i <= 19; ++i) {
        // Maps 5 to 19 follow the coarse steps 4 to 18. Indices 0 and 3 are the red of texels 0
        // and 1, which start apart at 0.2 and 0.25, so their equality shows that the original
        // detail is not in the evaluated map.
        std::vector<float> log_map(g[i].albedo.size());
        for (std::size_t j = 0; j < log_map.size(); ++j) log_map[j] = std::log(g[i].albedo[j]);
        // Columns 0 and 1 of an 8-wide row read the same cell (edge repeated).
        EXPECT_NEAR(log_map[0], log_map[3], 1e-5f) << i;
    }
    // After the switch, single texels move on their own.
    EXPECT_GT(std::abs(std::log(g[21].albedo[0]) - std::log(g[21].albedo[3])), 1e-4f);
}

TEST(InverseSolveLoop, TheCoarseGridSideAndWhetherItsPhaseRuns) {
    struct Case {
        std::uint32_t w, h, side;
        bool enabled;
    };
    // In these cases the phase runs exactly where the side is smaller than both map dimensions: 4
    // x 100 gets a side of 16, wider than its 4 columns, and 2 x 2 gets a side equal to its own.
    // 64 x 64 and 100 x 100 share the side 16.
    for (const Case c : {Case{6, 6, 2, true}, Case{4, 100, 16, false}, Case{8, 8, 2, true}, Case{2, 2, 2, false},
                         Case{64, 64, 16, true}, Case{100, 100, 16, true}}) {
        EXPECT_EQ(coarse_grid_side(c.w, c.h), c.side) << c.w << "x" << c.h;
        EXPECT_EQ(coarse_phase_enabled(c.w, c.h), c.enabled) << c.w << "x" << c.h;
    }
    // A disabled coarse phase goes from the offset straight to full resolution.
    ScriptedEvaluator e;
    auto out = run_solve_loop(loop_desc(32, 4, 100), e);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->iterations[3].phase, AlbedoPhase::Offset);
    EXPECT_EQ(out->iterations[4].phase, AlbedoPhase::Full);
    // Iteration 19 would be the Switch if the coarse phase had run; here there is no grid to
    // switch from.
    EXPECT_EQ(out->iterations[19].phase, AlbedoPhase::Full);
}

TEST(InverseSolveLoop, TheInitialAlbedoIsClampedIntoItsRange) {
    // A 2 x 2 DEM needs exactly the twelve values assigned next; the albedo from loop_desc is
    // replaced whole.
    InverseSolveDesc d = loop_desc(1, 2, 2);
    d.albedo = {0.0f, 1.5f, 0.5f, -3.0f, 1.0f, 1e-4f, 0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
    ScriptedEvaluator e;
    ASSERT_TRUE(run_solve_loop(d, e).ok());
    const std::vector<float>& first = e.calls.at(0).albedo;
    const float want[] = {1e-4f, 1.0f, 0.5f, 1e-4f, 1.0f, 1e-4f, 0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
    // The tolerance is relative, since an absolute 1e-6 would allow an error of one percent at the
    // floor of 1e-4.
    for (std::size_t j = 0; j < 12; ++j) EXPECT_NEAR(first[j], want[j], 1e-6f * want[j]) << j;
}

TEST(InverseSolveLoop, TheFirstAdamStepMovesByTheLearningRateWhateverBeta1) {
    for (float beta1 : {0.9f, 0.5f}) {
        AdamState s = AdamState::create(1);
        s.beta1 = beta1;
        std::vector<float> p{0.0f};
        const std::vector<float> g{1.0f};
        s.step(p, g, 0.1f);
        // At the first step bias correction divides out the factor 1 - beta, leaving the gradient
        // and its square. The move is then lr * g / (|g| + eps) = 0.1 / (1 + 1e-8), with beta1
        // gone from the result.
        EXPECT_FLOAT_EQ(p[0], -0.1f / (1.0f + 1e-8f));
        EXPECT_EQ(s.t, 1u);
    }
    AdamState empty = AdamState::create(0);
    empty.step({}, {}, 0.1f);
    EXPECT_EQ(empty.t, 1u);  // time advances without parameters
}

TEST(InverseSolveLoop, ANonFiniteGradientMovesItsParameterOnlyByTheDecayedMomentum) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        AdamState with_bad = AdamState::create(2);
        AdamState with_zero = AdamState::create(2);
        std::vector<float> p_bad{1.0f, 1.0f};
        std::vector<float> p_zero{1.0f, 1.0f};
        // Both optimisers first take the same finite step to build up momentum. Without it the
        // zero gradient that follows would move nothing, and the check that p_bad still falls
        // would fail.
        with_bad.step(p_bad, std::vector<float>{1.0f, 0.5f}, 0.1f);
        with_zero.step(p_zero, std::vector<float>{1.0f, 0.5f}, 0.1f);
        const float after_first = p_bad[0];
        with_bad.step(p_bad, std::vector<float>{bad, 0.5f}, 0.1f);
        with_zero.step(p_zero, std::vector<float>{0.0f, 0.5f}, 0.1f);
        // Exact equality over both elements: the bad entry acts as a zero, and its neighbour with
        // gradient 0.5 is not disturbed.
        EXPECT_EQ(p_bad, p_zero);
        EXPECT_LT(p_bad[0], after_first);  // the momentum still moves it
        // The optimiser's state carries over from step to step, so a NaN stored here would spoil
        // the parameter for the rest of the run.
        EXPECT_TRUE(std::isfinite(with_bad.m[0]) && std::isfinite(with_bad.v[0]));
    }
    // In the loop: a NaN intensity gradient moves only the intensity's own
    // parameter as a zero gradient would.
    const auto run = [](float second_intensity_grad) {
        ScriptedEvaluator e;
        e.scalar_grad = [=](std::size_t k) {
            return std::vector<float>{0.3f, -0.2f, 0.1f, k == 1 ? second_intensity_grad : 0.05f, -0.04f, 0, 0, 0};
        };
        auto out = run_solve_loop(loop_desc(3), e);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns the parameters.
        EXPECT_TRUE(out.ok());
        // The third gradient call is the first to show the step taken with the altered gradient of
        // k == 1, so the loop needs at least three iterations.
        return gradient_calls_of(e).at(2).params;
    };
    const ScalarParams nan_run = run(std::numeric_limits<float>::quiet_NaN());
    const ScalarParams zero_run = run(0.0f);
    EXPECT_EQ(nan_run.sun_intensity, zero_run.sun_intensity);
    EXPECT_EQ(nan_run.sun_dir, zero_run.sun_dir);
    EXPECT_EQ(nan_run.turbidity, zero_run.turbidity);
}

TEST(InverseSolveLoop, ALossThatNeverImprovesStopsAfterThePatience) {
    struct Case {
        std::uint32_t patience, iterations_run;
    };
    // The first loss sets the best and each equal loss after it counts as stale, so patience 3
    // stops after 1 + 3 = 4 iterations. Patience 0 behaves as 1, because the first iteration has
    // nothing to fall short of.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{3, 4}, Case{8, 9}}) {
        InverseSolveDesc d = loop_desc(32);
        d.early_stop_patience = c.patience;
        ScriptedEvaluator e;
        e.gradient_loss = [](std::size_t) { return 0.5f; };
        auto out = run_solve_loop(d, e);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out->iterations_run, c.iterations_run) << c.patience;
        EXPECT_EQ(out->loss_history.size(), c.iterations_run);
        // Stopped before averaging: the best iterate, the first one, is final.
        EXPECT_FALSE(out->averaged_candidate_won);
        // An equal loss does not replace the best, so the starting intensity comes back although
        // later steps have moved it.
        EXPECT_EQ(out->params.sun_intensity, e.calls.at(0).params.sun_intensity);
    }
    // Tolerance 0: any strictly smaller loss is progress.
    InverseSolveDesc d = loop_desc(6);
    d.early_stop_tol = 0.0f;
    d.early_stop_patience = 1;
    ScriptedEvaluator e;
    // Floats just below 1 are about 6e-8 apart, so these losses round to 0, 2, 3, 5, 7 and 8
    // spacings under 1 and each is strictly smaller than the last. With patience 1 a single tie
    // would end the run early.
    e.gradient_loss = [](std::size_t k) { return 1.0f - 1e-7f * static_cast<float>(k); };
    auto out = run_solve_loop(d, e);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->iterations_run, 6u);
}

TEST(InverseSolveLoop, TheAveragedCandidateWinsATieWithTheBestLossAndLosesWhenWorse) {
    struct Case {
        float averaged_loss;
        bool wins;
    };
    const float best = 1.0f / 10.0f;  // the last of ten falling losses
    for (const Case c : {Case{best, true}, Case{best * 0.5f, true}, Case{best * 1.01f, false},
                         Case{std::numeric_limits<float>::quiet_NaN(), false}}) {
        ScriptedEvaluator judged;
        std::size_t loss_calls = 0;
        // Calls 1 to 3 are the line search and get 10; call 4 is the averaged candidate and gets
        // the loss under test. Both captures are references to locals that outlive the loop call.
        judged.loss_only = [&](const ScalarParams&) { return ++loss_calls == 4 ? c.averaged_loss : 10.0f; };
        auto out = run_solve_loop(loop_desc(10), judged);
        ASSERT_TRUE(out.ok());
        ASSERT_EQ(loss_calls, 4u);  // one line search after iteration 7, then the average
        EXPECT_EQ(out->averaged_candidate_won, c.wins) << c.averaged_loss;
        const ScalarParams last_evaluated = gradient_calls_of(judged).back().params;
        // Since render_beauty is not recorded, calls.back() is the evaluation of the average. If
        // the average loses, the tenth gradient call is the best iterate, as its loss is the
        // lowest.
        if (c.wins) {
            EXPECT_EQ(judged.rendered.sun_dir, judged.calls.back().params.sun_dir);
        } else {
            EXPECT_EQ(judged.rendered.sun_dir, last_evaluated.sun_dir);  // the best iterate
            EXPECT_EQ(out->albedo, gradient_calls_of(judged).back().albedo);
        }
    }
}

TEST(InverseSolveLoop, ANonFiniteLossFailsWithItsIterationAndNoResult) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        ScriptedEvaluator e;
        e.gradient_loss = [=](std::size_t k) { return k == 3 ? bad : 1.0f / static_cast<float>(k + 1); };
        auto out = run_solve_loop(loop_desc(8), e);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().display(), "Render error: inverse solve produced non-finite loss at iteration 3");
        // Iterations 0 to 3 make four gradient calls; the failing one must be the last, with no
        // further step or evaluation.
        EXPECT_EQ(gradient_calls_of(e).size(), 4u);
    }
}

TEST(InverseSolveLoop, ResultsStayInTheirRangesUnderHugeGradients) {
    ScriptedEvaluator e;
    e.scalar_grad = [](std::size_t k) {
        const float s = k % 2 == 0 ? 1e6f : -1e6f;
        // The direction gradients flip sign at each iteration, while the constant -1e6 keeps
        // pushing intensity and turbidity upwards.
        return std::vector<float>{s, -s, s, -1e6f, -1e6f, 0, 0, 0};
    };
    InverseSolveDesc d = loop_desc(12);
    // Adam normalises the gradient's size away, so it is the learning rate of 5 that makes the
    // steps large enough to reach the limits.
    d.lr_sun = d.lr_turbidity = 5.0f;
    auto out = run_solve_loop(d, e);
    ASSERT_TRUE(out.ok());
    // Checks each recorded call, line-search candidates and the average included, not just the
    // returned result.
    for (const ScriptedCall& c : e.calls) {
        const auto& s = c.params.sun_dir;
        EXPECT_NEAR(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1.0f, 1e-5f);
        EXPECT_LE(c.params.sun_intensity, 64.0f);
        EXPECT_GE(c.params.turbidity, 1.0f);
        EXPECT_LE(c.params.turbidity, 10.0f);
    }
    EXPECT_EQ(out->params.turbidity, 10.0f);
    EXPECT_EQ(out->params.sun_intensity, 64.0f);
}

TEST(InverseSolveLoop, PoolingIsTheExactTransposeOfTheUpsampling) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    struct Case {
        std::uint32_t grid, w, h;
    };
    // Upsampling takes the coarse map to the texels, so by the chain rule a texel gradient must go
    // back through its transpose. The 3-cell grid over 7 x 13 covers a map that is not square and
    // whose sides are no multiple of the grid.
    for (const Case c : {Case{2, 8, 8}, Case{2, 6, 6}, Case{3, 7, 13}, Case{16, 64, 70}}) {
        std::vector<float> coarse(3 * c.grid * c.grid);
        std::vector<float> fine(3 * c.w * c.h);
        for (float& v : coarse) v = value(random);
        for (float& v : fine) v = value(random);
        const std::vector<float> up = upsample3(coarse, c.grid, c.grid, c.w, c.h);
        const std::vector<float> pooled = pool3(fine, c.grid, c.w, c.h);
        double lhs = 0, rhs = 0;
        for (std::size_t j = 0; j < fine.size(); ++j) lhs += double{fine[j]} * up[j];
        for (std::size_t j = 0; j < coarse.size(); ++j) rhs += double{pooled[j]} * coarse[j];
        // The two inner products must agree. The 1 + |lhs| keeps a floor under the tolerance when
        // the random terms nearly cancel.
        EXPECT_NEAR(lhs, rhs, 1e-4 * (1 + std::abs(lhs))) << c.grid << " " << c.w << "x" << c.h;
    }
}

TEST(InverseSolveLoop, TheHostVisibleEstimateAddsTheThreeReadbacks) {
    InverseSolveDesc d = loop_desc(1);
    d.width = d.height = 16;
    // (align256(128) + 320) * 16 + 16 * 64 + 32
    EXPECT_EQ(solve_host_visible_estimate(d), 576u * 16u + 1024u + 32u);
    d.width = 33;
    d.height = 2;
    d.dem_w = d.dem_h = 1;
    // A row of 33 pixels takes 264 bytes, rounded up to 512, while the other readback's 33 * 20 =
    // 660 is not rounded. With two rows, 16 bytes for the single DEM texel and 32 more this is
    // 2392.
    EXPECT_EQ(solve_host_visible_estimate(d), (512u + 660u) * 2u + 16u + 32u);
    d.width = d.height = 0xFFFFFFFFu;
    // The true size passes 64 bits, and the estimate must saturate: a wrapped sum could look small
    // enough to fit a budget.
    EXPECT_EQ(solve_host_visible_estimate(d), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace qv::trace::inverse
