// The inverse solver's optimiser: Adam over the log albedo (first a
// per-channel offset of the initial map, then a coarse grid, then every
// texel), the sun direction, the log sun intensity and the turbidity, with a
// cosine learning-rate schedule, a line search on the intensity every eighth
// iteration, best-iterate tracking, early stopping and averaging of the
// last iterates. The loop sees the GPU only through an evaluator, so that it
// can be driven by scripted losses as well as by the seed-set evaluation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/inverse/eval.hpp"
#include "trace/inverse/params.hpp"

namespace qv::trace::inverse {

struct AdamState {
    std::vector<float> m;
    std::vector<float> v;
    std::uint32_t t = 0;
    float beta1 = 0.9f;
    float beta2 = 0.999f;
    float eps = 1e-8f;

    static AdamState create(std::size_t count);
    // One update of `params` in place; a non-finite gradient counts as 0.
    // `grads` holds at least as many values as `params`.
    void step(std::span<float> params, std::span<const float> grads, float lr);
};

// What the loop asks of the GPU.
class SolveEvaluator {
public:
    virtual ~SolveEvaluator() = default;
    // The mean over the solve's replicate seeds.
    virtual Result<SeedSetResult> evaluate(const ScalarParams& params, std::span<const float> albedo,
                                           EvalMode mode) = 0;
    // The beauty image (RGBA8) of the descriptor's seed.
    virtual Result<std::vector<std::uint8_t>> render_beauty(const ScalarParams& params,
                                                            std::span<const float> albedo) = 0;
};

enum class AlbedoPhase : std::uint8_t { Offset, Coarse, Switch, Full };

// What one iteration did, for tests and diagnostics.
struct SolveIterationRecord {
    AlbedoPhase phase = AlbedoPhase::Full;
    bool line_search = false;
    bool averaged = false;
};

struct SolveLoopOutcome {
    std::vector<float> albedo;
    ScalarParams params;
    std::vector<float> loss_history;
    std::uint32_t iterations_run = 0;
    bool averaged_candidate_won = false;
    std::vector<std::uint8_t> rgba;
    std::vector<SolveIterationRecord> iterations;
};

// The coarse grid side G = min(16, max(2, max(dem_w, dem_h) / 4)); the
// coarse phase runs only when G is below both sides.
std::uint32_t coarse_grid_side(std::uint32_t dem_w, std::uint32_t dem_h) noexcept;
bool coarse_phase_enabled(std::uint32_t dem_w, std::uint32_t dem_h) noexcept;

// The exact transpose of upsample3 from a G x G grid to dem_w x dem_h.
std::vector<float> pool3(std::span<const float> fine, std::uint32_t grid, std::uint32_t dem_w, std::uint32_t dem_h);

// Bytes of the three host-visible readbacks a solve makes.
std::uint64_t solve_host_visible_estimate(const InverseSolveDesc& desc) noexcept;

// The loop on an evaluator, the final choice and its beauty render. The
// descriptor is valid.
Result<SolveLoopOutcome> run_solve_loop(const InverseSolveDesc& desc, SolveEvaluator& evaluator);

struct SolveOutcome {
    std::vector<float> albedo;
    ScalarParams params;
    std::vector<float> loss_history;
    std::uint32_t iterations_run = 0;
    std::uint64_t peak_host_visible_bytes = 0;
    std::vector<std::uint8_t> rgba;
};

// Validation, the host-visible pre-check, the GPU state under its own
// allocation owner and ledger capture, the loop and the peak check.
Result<SolveOutcome> solve(const gpu::Device& device, const gpu::Queue& queue, const InverseSolveDesc& desc);

}  // namespace qv::trace::inverse
