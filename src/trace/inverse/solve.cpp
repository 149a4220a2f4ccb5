#include "trace/inverse/solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "foundation/memory/ledger.hpp"
#include "foundation/memory/owners.hpp"
#include "foundation/memory/registry.hpp"
#include "foundation/memory/saturating.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/pipeline.hpp"
#include "trace/inverse/scene_gpu.hpp"

namespace qv::trace::inverse {

namespace {

constexpr float kSolveLogAlbedoMin = -9.2103405f;  // ln 1e-4
constexpr float kSolveLogIntensityMin = -6.9077554f;  // ln 0.001
constexpr float kSolveLogIntensityMax = 4.158883f;    // ln 64
constexpr float kSolveLineStep = 0.15f;
constexpr float kSolveSolverBeta1 = 0.5f;
constexpr std::uint64_t kSolvePeakLimit = 536870912;

float solve_pow(float base, std::uint32_t exponent) noexcept {
    float result = 1.0f;
    for (float b = base; exponent != 0; exponent >>= 1, b *= b)
        if ((exponent & 1u) != 0) result *= b;
    return result;
}

AdamState solver_adam(std::size_t count) {
    AdamState state = AdamState::create(count);
    state.beta1 = kSolveSolverBeta1;
    return state;
}

void clamp_log_albedo(std::vector<float>& values) {
    for (float& v : values) v = std::clamp(v, kSolveLogAlbedoMin, 0.0f);
}

float solve_intensity_of(float log_intensity) { return std::min(64.0f, std::exp(log_intensity)); }

float gradient_at(const std::vector<float>& values, std::size_t index) {
    return index < values.size() ? values[index] : 0.0f;
}

}  // namespace

AdamState AdamState::create(std::size_t count) {
    AdamState state;
    state.m.assign(count, 0.0f);
    state.v.assign(count, 0.0f);
    return state;
}

void AdamState::step(std::span<float> params, std::span<const float> grads, float lr) {
    t += 1;
    const float b1t = solve_pow(beta1, t);
    const float b2t = solve_pow(beta2, t);
    for (std::size_t j = 0; j < params.size(); ++j) {
        const float x = std::isfinite(grads[j]) ? grads[j] : 0.0f;
        m[j] = beta1 * m[j] + (1.0f - beta1) * x;
        v[j] = beta2 * v[j] + (1.0f - beta2) * x * x;
        params[j] -= (m[j] / (1.0f - b1t)) * lr / (std::sqrt(v[j] / (1.0f - b2t)) + eps);
    }
}

std::uint32_t coarse_grid_side(std::uint32_t dem_w, std::uint32_t dem_h) noexcept {
    return std::min(16u, std::max(2u, std::max(dem_w, dem_h) / 4));
}

bool coarse_phase_enabled(std::uint32_t dem_w, std::uint32_t dem_h) noexcept {
    const std::uint32_t g = coarse_grid_side(dem_w, dem_h);
    return g < dem_w && g < dem_h;
}

std::vector<float> pool3(std::span<const float> fine, std::uint32_t grid, std::uint32_t dem_w, std::uint32_t dem_h) {
    std::vector<float> out(std::size_t{3} * grid * grid, 0.0f);
    for (std::uint32_t r = 0; r < dem_h; ++r) {
        const UpsampleTap ty = upsample_tap(r, grid, dem_h);
        for (std::uint32_t k = 0; k < dem_w; ++k) {
            const UpsampleTap tx = upsample_tap(k, grid, dem_w);
            for (std::uint32_t c = 0; c < 3; ++c) {
                const float v = fine[3 * (std::size_t{r} * dem_w + k) + c];
                const auto cell = [&](std::uint32_t y, std::uint32_t x) -> float& {
                    return out[3 * (std::size_t{y} * grid + x) + c];
                };
                cell(ty.i0, tx.i0) += (1.0f - ty.w) * (1.0f - tx.w) * v;
                cell(ty.i0, tx.i1) += (1.0f - ty.w) * tx.w * v;
                cell(ty.i1, tx.i0) += ty.w * (1.0f - tx.w) * v;
                cell(ty.i1, tx.i1) += ty.w * tx.w * v;
            }
        }
    }
    return out;
}

std::uint64_t solve_host_visible_estimate(const InverseSolveDesc& d) noexcept {
    using memory::saturating_add;
    using memory::saturating_mul;
    const std::uint64_t row = std::uint64_t{8} * d.width;
    const std::uint64_t aligned = (row + 255) / 256 * 256;
    const std::uint64_t per_row = saturating_add(aligned, std::uint64_t{20} * d.width);
    const std::uint64_t texels = std::uint64_t{d.dem_w} * d.dem_h;
    return saturating_add(saturating_add(saturating_mul(per_row, d.height), saturating_mul(16, texels)), 32);
}

Result<SolveLoopOutcome> run_solve_loop(const InverseSolveDesc& d, SolveEvaluator& evaluator) {
    const std::uint32_t n = d.iters;
    const std::uint32_t dem_w = d.dem_w;
    const std::uint32_t dem_h = d.dem_h;
    const std::size_t texels = std::size_t{dem_w} * dem_h;
    const std::size_t values = 3 * texels;

    // Initial parameters.
    std::vector<float> theta(values, 0.0f);
    for (std::size_t j = 0; j < values && j < d.albedo.size(); ++j)
        theta[j] = std::log(std::min(std::max(d.albedo[j], 1e-4f), 1.0f));
    const std::vector<float> theta_init = theta;
    std::array<float, 3> sun_dir = d.sun_dir;
    {
        const float length = std::sqrt(sun_dir[0] * sun_dir[0] + sun_dir[1] * sun_dir[1] + sun_dir[2] * sun_dir[2]);
        if (std::isfinite(length) && length > 1e-6f)
            for (float& c : sun_dir) c /= length;
    }
    float log_intensity = std::log(std::min(std::max(d.sun_intensity, 0.001f), 64.0f));
    float turbidity = std::min(std::max(d.turbidity, 1.0f), 10.0f);
    std::vector<float> albedo(values);
    std::transform(theta.begin(), theta.end(), albedo.begin(), [](float v) { return std::exp(v); });
    ScalarParams params{sun_dir, std::exp(log_intensity), turbidity};

    AdamState adam_albedo = solver_adam(values);
    AdamState adam_sun = solver_adam(4);
    AdamState adam_turbidity = solver_adam(1);
    AdamState adam_offset = solver_adam(3);
    std::array<float, 3> channel_offset{0.0f, 0.0f, 0.0f};

    const std::uint32_t grid = coarse_grid_side(dem_w, dem_h);
    const bool coarse = coarse_phase_enabled(dem_w, dem_h);
    double theta_sum = 0.0;
    for (float v : theta) theta_sum += v;
    std::vector<float> coarse_grid(std::size_t{3} * grid * grid,
                                   values == 0 ? 0.0f : static_cast<float>(theta_sum / static_cast<double>(values)));
    AdamState adam_coarse = solver_adam(coarse_grid.size());

    const std::uint32_t p1 = 3 * n / 20;
    const std::uint32_t p2 = 3 * n / 5;
    const auto average_start = static_cast<std::uint32_t>(std::floor(0.7f * static_cast<float>(n)));

    SolveLoopOutcome out;
    out.loss_history.reserve(n);
    float best_loss = std::numeric_limits<float>::infinity();
    std::vector<float> best_albedo = albedo;
    ScalarParams best_params = params;
    std::uint32_t stall = 0;
    std::vector<float> sum_log_albedo(values, 0.0f);
    std::array<float, 3> sum_dir{0.0f, 0.0f, 0.0f};
    float sum_log_intensity = 0.0f;
    float sum_turbidity = 0.0f;
    std::uint32_t avg_count = 0;
    std::vector<float> g_theta(values, 0.0f);

    for (std::uint32_t i = 0; i < n; ++i) {
        SolveIterationRecord record;
        auto evaluated = evaluator.evaluate(params, albedo, EvalMode::Gradient);
        QV_TRY(evaluated);
        const float loss = evaluated->loss;
        out.loss_history.push_back(loss);
        if (!std::isfinite(loss))
            return unexpected(Error::render("inverse solve produced non-finite loss at iteration " + std::to_string(i)));
        if (i == 0 || best_loss - loss > std::max(std::abs(best_loss), 1e-30f) * d.early_stop_tol) {
            best_loss = loss;
            best_albedo = albedo;
            best_params = params;
            stall = 0;
        } else {
            stall += 1;
        }

        const float c = (std::cos(std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n)) + 1.0f) / 2.0f;
        const float albedo_scale = 0.02f + 0.98f * c;
        const float scalar_scale = 0.1f + 0.9f * c;

        const std::vector<float>& g = evaluated->albedo_grad;
        std::fill(g_theta.begin(), g_theta.end(), 0.0f);
        for (std::size_t j = 0; j < std::min(g.size(), albedo.size()); ++j) g_theta[j] = g[j] * albedo[j];

        const float lr_albedo = d.lr_albedo * albedo_scale;
        if (i < p1) {
            record.phase = AlbedoPhase::Offset;
            std::array<float, 3> sums{0.0f, 0.0f, 0.0f};
            for (std::size_t j = 0; j < values; ++j) sums[j % 3] += g_theta[j];
            adam_offset.step(channel_offset, sums, lr_albedo);
            for (std::size_t j = 0; j < values; ++j)
                theta[j] = std::min(std::max(theta_init[j] + channel_offset[j % 3], kSolveLogAlbedoMin), 0.0f);
        } else if (coarse && i < p2) {
            record.phase = AlbedoPhase::Coarse;
            if (i == p1) {
                std::array<double, 3> means{0.0, 0.0, 0.0};
                for (std::size_t j = 0; j < values; ++j) means[j % 3] += theta[j];
                const double count = static_cast<double>(std::max<std::size_t>(texels, 1));
                for (std::size_t k = 0; k < coarse_grid.size(); ++k)
                    coarse_grid[k] = static_cast<float>(means[k % 3] / count);
            }
            const std::vector<float> pooled = pool3(g_theta, grid, dem_w, dem_h);
            adam_coarse.step(coarse_grid, pooled, lr_albedo);
            theta = upsample3(coarse_grid, grid, grid, dem_w, dem_h);
        } else if (coarse && i == p2) {
            record.phase = AlbedoPhase::Switch;
            theta = upsample3(coarse_grid, grid, grid, dem_w, dem_h);
            adam_albedo = solver_adam(values);
            adam_albedo.step(theta, g_theta, lr_albedo);
        } else {
            record.phase = AlbedoPhase::Full;
            adam_albedo.step(theta, g_theta, lr_albedo);
        }
        clamp_log_albedo(theta);
        clamp_log_albedo(coarse_grid);

        // The direction moves on the sphere: only the tangent part of its
        // gradient, through the normalisation.
        const std::vector<float>& s = evaluated->scalar_grad;
        const std::array<float, 3> sd{gradient_at(s, 0), gradient_at(s, 1), gradient_at(s, 2)};
        const float nd = std::max(std::sqrt(sun_dir[0] * sun_dir[0] + sun_dir[1] * sun_dir[1] + sun_dir[2] * sun_dir[2]),
                                  1e-8f);
        const std::array<float, 3> u{sun_dir[0] / nd, sun_dir[1] / nd, sun_dir[2] / nd};
        const float along = u[0] * sd[0] + u[1] * sd[1] + u[2] * sd[2];
        std::array<float, 4> sun_state{sun_dir[0], sun_dir[1], sun_dir[2], log_intensity};
        const std::array<float, 4> sun_grad{(sd[0] - along * u[0]) / nd, (sd[1] - along * u[1]) / nd,
                                            (sd[2] - along * u[2]) / nd, gradient_at(s, 3) * params.sun_intensity};
        const float lr_scalar_sun = d.lr_sun * scalar_scale;
        adam_sun.step(sun_state, sun_grad, lr_scalar_sun);
        {
            const float length = std::max(
                std::sqrt(sun_state[0] * sun_state[0] + sun_state[1] * sun_state[1] + sun_state[2] * sun_state[2]),
                1e-8f);
            sun_dir = {sun_state[0] / length, sun_state[1] / length, sun_state[2] / length};
        }
        log_intensity = std::clamp(sun_state[3], kSolveLogIntensityMin, kSolveLogIntensityMax);
        const float intensity = solve_intensity_of(log_intensity);

        std::array<float, 1> turbidity_state{turbidity};
        const std::array<float, 1> turbidity_grad{gradient_at(s, 4)};
        adam_turbidity.step(turbidity_state, turbidity_grad, d.lr_turbidity * scalar_scale);
        turbidity = std::clamp(turbidity_state[0], 1.0f, 10.0f);

        std::transform(theta.begin(), theta.end(), albedo.begin(), [](float v) { return std::exp(v); });
        params = {sun_dir, intensity, turbidity};
        out.iterations_run = i + 1;

        if ((i + 1) % 8 == 0 && i + 1 < n) {
            record.line_search = true;
            const auto loss_at = [&](float li) -> Result<float> {
                const ScalarParams trial{sun_dir, std::clamp(std::exp(li), 0.001f, 64.0f), turbidity};
                auto e = evaluator.evaluate(trial, albedo, EvalMode::Loss);
                QV_TRY(e);
                return e->loss;
            };
            const float ell = log_intensity;
            auto minus = loss_at(ell - kSolveLineStep);
            QV_TRY(minus);
            float l_minus = *minus;
            float minus_candidate = ell - kSolveLineStep;
            if (!std::isfinite(l_minus)) {
                l_minus = std::numeric_limits<float>::infinity();
                minus_candidate = ell;
            }
            auto zero = loss_at(ell);
            QV_TRY(zero);
            float chosen = minus_candidate;
            float reference = l_minus;
            if (std::isfinite(*zero) && l_minus > *zero) {
                chosen = ell;
                reference = *zero;
            }
            auto plus = loss_at(ell + kSolveLineStep);
            QV_TRY(plus);
            if (std::isfinite(*plus) && *plus < reference) chosen = ell + kSolveLineStep;
            log_intensity = chosen;
            params.sun_intensity = solve_intensity_of(log_intensity);
        }

        if (i >= average_start) {
            record.averaged = true;
            for (std::size_t j = 0; j < values; ++j) sum_log_albedo[j] += theta[j];
            for (int k = 0; k < 3; ++k) sum_dir[k] += sun_dir[k];
            sum_log_intensity += log_intensity;
            sum_turbidity += turbidity;
            avg_count += 1;
        }
        out.iterations.push_back(record);
        if (stall >= std::max(d.early_stop_patience, 1u)) break;
    }

    std::vector<float> final_albedo = best_albedo;
    ScalarParams final_params = best_params;
    if (avg_count > 0) {
        const float r = 1.0f / static_cast<float>(avg_count);
        std::vector<float> avg_albedo(values);
        for (std::size_t j = 0; j < values; ++j) avg_albedo[j] = std::exp(sum_log_albedo[j] * r);
        const float length =
            std::max(std::sqrt(sum_dir[0] * sum_dir[0] + sum_dir[1] * sum_dir[1] + sum_dir[2] * sum_dir[2]), 1e-8f);
        const ScalarParams avg_params{{sum_dir[0] / length, sum_dir[1] / length, sum_dir[2] / length},
                                      std::min(64.0f, std::exp(sum_log_intensity * r)),
                                      std::min(std::max(sum_turbidity * r, 1.0f), 10.0f)};
        auto judged = evaluator.evaluate(avg_params, avg_albedo, EvalMode::Loss);
        QV_TRY(judged);
        if (std::isfinite(judged->loss) && judged->loss <= best_loss) {
            final_albedo = std::move(avg_albedo);
            final_params = avg_params;
            out.averaged_candidate_won = true;
        }
    }
    auto beauty = evaluator.render_beauty(final_params, final_albedo);
    QV_TRY(beauty);
    out.rgba = std::move(*beauty);
    out.albedo = std::move(final_albedo);
    out.params = final_params;
    return out;
}

namespace {

// The seed-set evaluation on one solve's GPU state.
class SolveGpuEvaluator final : public SolveEvaluator {
public:
    explicit SolveGpuEvaluator(EvalGpu gpu) : gpu_(gpu) {}

    Result<SeedSetResult> evaluate(const ScalarParams& params, std::span<const float> albedo, EvalMode mode) override {
        return eval_mean(gpu_, params, albedo, mode);
    }

    Result<std::vector<std::uint8_t>> render_beauty(const ScalarParams& params, std::span<const float> albedo) override {
        QV_TRY(eval_pass(gpu_, params, albedo, gpu_.desc.seed));
        auto beauty = read_beauty(gpu_.device, gpu_.queue, gpu_.scene);
        QV_TRY(beauty);
        return std::move(beauty->rgba);
    }

private:
    EvalGpu gpu_;
};

// Aborts the thread's ledger capture unless it was finished.
struct SolveCaptureCloser {
    bool open = true;
    SolveCaptureCloser() = default;
    SolveCaptureCloser(const SolveCaptureCloser&) = delete;
    SolveCaptureCloser& operator=(const SolveCaptureCloser&) = delete;
    ~SolveCaptureCloser() {
        if (open) memory::abort_ledger_capture();
    }
};

}  // namespace

Result<SolveOutcome> solve(const gpu::Device& device, const gpu::Queue& queue, const InverseSolveDesc& d) {
    QV_TRY(validate_solve_desc(d));
    QV_TRY(check_edge_term_size(d));
    QV_TRY(memory::ResourceRegistry::global().check_labeled_budget("inverse-pt-solve", solve_host_visible_estimate(d)));

    const memory::AllocationOwner owner;
    const memory::AllocationOwnerGuard active = owner.activate();
    memory::begin_ledger_capture(owner.id());
    SolveCaptureCloser closer;

    SolveOutcome outcome;
    memory::LedgerReport report;
    {
        auto pipelines = InversePipelines::create(device);
        QV_TRY(pipelines);
        auto buffers = InverseBuffers::create(device, queue, d.width, d.height, d.dem_w, d.dem_h,
                                              inverse_history_slots(d.tile_size, d.frames), d.target_rgba);
        QV_TRY(buffers);
        auto scene = InverseSceneGpu::create(device, queue, d, *pipelines, *buffers);
        QV_TRY(scene);
        SolveGpuEvaluator evaluator(EvalGpu{device, queue, d, *pipelines, *scene, *buffers});
        auto loop = run_solve_loop(d, evaluator);
        QV_TRY(loop);
        report = memory::finish_ledger_capture();
        closer.open = false;
        outcome.albedo = std::move(loop->albedo);
        outcome.params = loop->params;
        outcome.loss_history = std::move(loop->loss_history);
        outcome.iterations_run = loop->iterations_run;
        outcome.rgba = std::move(loop->rgba);
    }
    outcome.peak_host_visible_bytes = report.peak_host_visible_bytes;
    if (outcome.peak_host_visible_bytes > kSolvePeakLimit)
        return unexpected(Error::render("inverse solve exceeded the " + std::to_string(kSolvePeakLimit) +
                                        "-byte host-visible budget (peak " +
                                        std::to_string(outcome.peak_host_visible_bytes) + ")"));
    return outcome;
}

}  // namespace qv::trace::inverse
