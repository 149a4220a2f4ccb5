/*
 * Fits a log albedo map and a sun and turbidity model by gradient descent, then returns the chosen
 * parameters with a rendered image. A single state object goes through each iteration: evaluate
 * loss and gradient at the current parameters, record the best, step the albedo, step the scalars,
 * then refresh the linear values that the next evaluation reads. That order matters, because the
 * chain-rule factors and the best-iterate copy need the values that were just evaluated. After the
 * loop the best iterate competes with an average of late iterates. The GPU entry point wraps all
 * of this in a memory budget check before and after.
 */
#include "trace/inverse/solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "foundation/core/interruption.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/owners.hpp"
#include "foundation/memory/registry.hpp"
#include "foundation/memory/saturating.hpp"
#include "foundation/util/progress_log.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/pipeline.hpp"
#include "trace/inverse/scene_gpu.hpp"

namespace qv::trace::inverse {

namespace {

// Together with the upper bound 0, which is ln 1, this keeps the albedo within 1e-4 to 1 and its
// logarithm finite.
constexpr float kSolveLogAlbedoMin = -9.2103405f;  // ln 1e-4
constexpr float kSolveLogIntensityMin = -6.9077554f;  // ln 0.001
constexpr float kSolveLogIntensityMax = 4.158883f;    // ln 64
constexpr float kSolveLineStep = 0.15f;
constexpr float kSolveSolverBeta1 = 0.5f;
// In bytes, 512 MiB. It is compared with the measured peak once the solve has finished.
constexpr std::uint64_t kSolvePeakLimit = 536870912;

// Raises by repeated squaring, so the loop runs once per bit of the exponent. Exponent 5 is binary
// 101, so the result takes base and base^4 and skips base^2; exponent 0 returns 1.
float solve_pow(float base, std::uint32_t exponent) noexcept {
    float result = 1.0f;
    for (float b = base; exponent != 0; exponent >>= 1, b *= b)
        if ((exponent & 1u) != 0) result *= b;
    return result;
}

// Every optimiser state of the solve comes from here, so all share a first-moment decay of 0.5 in
// place of the struct's default 0.9 and forget old gradients faster.
AdamState solver_adam(std::size_t count) {
    AdamState state = AdamState::create(count);
    state.beta1 = kSolveSolverBeta1;
    return state;
}

void clamp_log_albedo(std::vector<float>& values) {
    for (float& v : values) v = std::clamp(v, kSolveLogAlbedoMin, 0.0f);
}

// The cap is applied after the exponential because a log intensity raised by the line search can
// lie above ln 64.
float solve_intensity_of(float log_intensity) { return std::min(64.0f, std::exp(log_intensity)); }

// An entry the evaluator did not supply reads as a zero gradient instead of reading out of bounds.
float gradient_at(const std::vector<float>& values, std::size_t index) {
    return index < values.size() ? values[index] : 0.0f;
}

}  // namespace

// The count fixes how many parameters the state can serve: step indexes both moment arrays by
// parameter and does not resize them.
AdamState AdamState::create(std::size_t count) {
    AdamState state;
    state.m.assign(count, 0.0f);
    state.v.assign(count, 0.0f);
    return state;
}

void AdamState::step(std::span<float> params, std::span<const float> grads, float lr) {
    // Counting before the powers are taken makes t at least 1; with t at 0 both bias corrections
    // below would divide by zero.
    t += 1;
    const float b1t = solve_pow(beta1, t);
    const float b2t = solve_pow(beta2, t);
    for (std::size_t j = 0; j < params.size(); ++j) {
        // One NaN stored in a moment would stay there for all later steps. With 0 the moments only
        // decay, so the parameter may still move on its earlier momentum.
        const float x = std::isfinite(grads[j]) ? grads[j] : 0.0f;
        m[j] = beta1 * m[j] + (1.0f - beta1) * x;
        v[j] = beta2 * v[j] + (1.0f - beta2) * x * x;
        // Dividing by 1 - beta^t undoes the zero start of the moments. With beta1 0.5 and a first
        // gradient of 2, m is 1 and corrects to 2, v corrects to 4, and the move is lr * 2 / 2, so
        // about lr whatever the gradient's size.
        params[j] -= (m[j] / (1.0f - b1t)) * lr / (std::sqrt(v[j] / (1.0f - b2t)) + eps);
    }
}

std::uint32_t coarse_grid_side(std::uint32_t dem_w, std::uint32_t dem_h) noexcept {
    // Integer division, then the bounds: a longer side of 40 gives 10, 100 gives 25 capped to 16,
    // and 6 gives 1 raised to 2.
    return std::min(16u, std::max(2u, std::max(dem_w, dem_h) / 4));
}

bool coarse_phase_enabled(std::uint32_t dem_w, std::uint32_t dem_h) noexcept {
    const std::uint32_t g = coarse_grid_side(dem_w, dem_h);
    // Both sides must exceed the grid, so a narrow map can turn the phase off: 100 x 12 has a grid
    // side of 16, which is not below 12.
    return g < dem_w && g < dem_h;
}

// Spreads each fine value over the four grid cells that upsampling would read for that texel, with
// the same weights. This turns a gradient by texel into the gradient by grid cell. The input must
// hold 3 * dem_w * dem_h interleaved values.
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
                // The four weights add up to 1, so each channel keeps its total. Adding instead of
                // assigning matters because neighbouring texels share cells, and two taps may name
                // the same one.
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
    using foundation::memory::saturating_add;
    using foundation::memory::saturating_mul;
    const std::uint64_t row = std::uint64_t{8} * d.width;
    // Rounds the row up to a multiple of 256 bytes: a width of 100 gives 800, rounded to 1024. The
    // 20 bytes per pixel added next are not rounded, so that row counts 3024 bytes.
    const std::uint64_t aligned = (row + 255) / 256 * 256;
    const std::uint64_t per_row = saturating_add(aligned, std::uint64_t{20} * d.width);
    const std::uint64_t texels = std::uint64_t{d.dem_w} * d.dem_h;
    // Saturating arithmetic makes a huge size stick at the maximum, where a wrapped sum could look
    // small enough to pass the budget check.
    return saturating_add(saturating_add(saturating_mul(per_row, d.height), saturating_mul(16, texels)), 32);
}

namespace {

// Everything the loop carries from one iteration to the next.
struct SolveState {
    std::size_t texels = 0;
    // Three per texel, interleaved, so index j belongs to channel j % 3 throughout.
    std::size_t values = 0;
    std::vector<float> theta;  // log albedo
    // Stays fixed during the loop; the offset phase rebuilds theta from it at each iteration.
    std::vector<float> theta_init;
    std::array<float, 3> sun_dir{};
    float log_intensity = 0.0f;
    float turbidity = 0.0f;
    // The exponential of theta, refreshed after the steps. This, not theta, is what gets
    // evaluated.
    std::vector<float> albedo;
    // The scalars in the form the evaluator takes. They lag behind sun_dir, log_intensity and
    // turbidity while an iteration is stepping them.
    ScalarParams params;

    AdamState adam_albedo;
    AdamState adam_sun;
    AdamState adam_turbidity;
    AdamState adam_offset;
    // The total shift from theta_init so far, not the shift of one iteration.
    std::array<float, 3> channel_offset{0.0f, 0.0f, 0.0f};

    std::uint32_t grid = 0;
    bool coarse = false;
    std::vector<float> coarse_grid;
    AdamState adam_coarse;

    // Iterations [0, p1) move the per-channel offset, [p1, p2) the coarse
    // grid, from p2 on every texel; averaging starts at average_start.
    std::uint32_t p1 = 0;
    std::uint32_t p2 = 0;
    std::uint32_t average_start = 0;

    float best_loss = std::numeric_limits<float>::infinity();
    std::vector<float> best_albedo;
    ScalarParams best_params;
    // Consecutive iterations without sufficient improvement; reset to 0 by each new best.
    std::uint32_t stall = 0;

    // Sums of logarithms, so dividing by avg_count and taking the exponential yields a geometric
    // mean.
    std::vector<float> sum_log_albedo;
    std::array<float, 3> sum_dir{0.0f, 0.0f, 0.0f};
    float sum_log_intensity = 0.0f;
    float sum_turbidity = 0.0f;
    std::uint32_t avg_count = 0;
    std::vector<float> g_theta;  // the gradient by the log albedo
};

SolveState initial_state(const InverseSolveDesc& d) {
    const std::uint32_t n = d.iters;
    SolveState st;
    st.texels = std::size_t{d.dem_w} * d.dem_h;
    st.values = 3 * st.texels;
    const std::size_t values = st.values;

    st.theta.assign(values, 0.0f);
    // Values the descriptor does not supply keep log 0, an albedo of 1. The lower bound of 1e-4
    // avoids the logarithm of zero.
    for (std::size_t j = 0; j < values && j < d.albedo.size(); ++j)
        st.theta[j] = std::log(std::min(std::max(d.albedo[j], 1e-4f), 1.0f));
    st.theta_init = st.theta;
    st.sun_dir = d.sun_dir;
    {
        const float length = std::sqrt(st.sun_dir[0] * st.sun_dir[0] + st.sun_dir[1] * st.sun_dir[1] +
                                       st.sun_dir[2] * st.sun_dir[2]);
        // A zero, tiny or non-finite direction is left as given, since dividing by its length
        // would spoil it.
        if (std::isfinite(length) && length > 1e-6f)
            for (float& c : st.sun_dir) c /= length;
    }
    st.log_intensity = std::log(std::min(std::max(d.sun_intensity, 0.001f), 64.0f));
    st.turbidity = std::min(std::max(d.turbidity, 1.0f), 10.0f);
    st.albedo.resize(values);
    std::transform(st.theta.begin(), st.theta.end(), st.albedo.begin(), [](float v) { return std::exp(v); });
    st.params = ScalarParams{st.sun_dir, std::exp(st.log_intensity), st.turbidity};

    st.adam_albedo = solver_adam(values);
    // Direction and log intensity share one state of four values, hence one step count.
    st.adam_sun = solver_adam(4);
    st.adam_turbidity = solver_adam(1);
    st.adam_offset = solver_adam(3);

    st.grid = coarse_grid_side(d.dem_w, d.dem_h);
    st.coarse = coarse_phase_enabled(d.dem_w, d.dem_h);
    double theta_sum = 0.0;
    for (float v : st.theta) theta_sum += v;
    // A flat grid at the mean over all channels. The first coarse iteration replaces it with
    // per-channel means, but a solve of one iteration has p1 and p2 both 0 and upsamples this grid
    // directly.
    st.coarse_grid.assign(std::size_t{3} * st.grid * st.grid,
                          values == 0 ? 0.0f : static_cast<float>(theta_sum / static_cast<double>(values)));
    st.adam_coarse = solver_adam(st.coarse_grid.size());

    // For 100 iterations the phases change at 15 and 60, and averaging starts at 70.
    st.p1 = 3 * n / 20;
    st.p2 = 3 * n / 5;
    st.average_start = static_cast<std::uint32_t>(std::floor(0.7f * static_cast<float>(n)));

    // Starting from the initial map gives the final choice something valid even when no iteration
    // runs.
    st.best_albedo = st.albedo;
    st.best_params = st.params;
    st.sum_log_albedo.assign(values, 0.0f);
    st.g_theta.assign(values, 0.0f);
    return st;
}

// Keeps the best iterate; counts the iterations that did not improve on it
// by the relative early-stop tolerance.
void track_best(SolveState& st, float loss, std::uint32_t i, float early_stop_tol) {
    // The first iteration has to be forced: best_loss is infinite then, and infinity is not
    // greater than infinity. Later, with a best of 2.0 and a tolerance of 0.01, a loss must fall
    // below 1.98; 1.99 is not stored and counts as a stall. The 1e-30 floor keeps the threshold
    // meaningful at a best of 0.
    if (i == 0 || st.best_loss - loss > std::max(std::abs(st.best_loss), 1e-30f) * early_stop_tol) {
        st.best_loss = loss;
        st.best_albedo = st.albedo;
        st.best_params = st.params;
        st.stall = 0;
    } else {
        st.stall += 1;
    }
}

// One Adam step of the log albedo in the phase iteration i belongs to.
AlbedoPhase step_albedo(SolveState& st, std::uint32_t i, float lr_albedo, std::uint32_t dem_w, std::uint32_t dem_h) {
    const std::size_t values = st.values;
    AlbedoPhase phase = AlbedoPhase::Full;
    if (i < st.p1) {
        phase = AlbedoPhase::Offset;
        std::array<float, 3> sums{0.0f, 0.0f, 0.0f};
        // One offset shifts all texels of its channel equally, so its gradient is the sum of
        // theirs.
        for (std::size_t j = 0; j < values; ++j) sums[j % 3] += st.g_theta[j];
        st.adam_offset.step(st.channel_offset, sums, lr_albedo);
        // Rebuilding from the initial map keeps its texel detail, and a texel clamped in one
        // iteration regains its true offset later.
        for (std::size_t j = 0; j < values; ++j)
            st.theta[j] = std::min(std::max(st.theta_init[j] + st.channel_offset[j % 3], kSolveLogAlbedoMin), 0.0f);
    } else if (st.coarse && i < st.p2) {
        phase = AlbedoPhase::Coarse;
        // On entry the grid takes the mean of theta per channel. The offset found so far survives
        // in those means, while the texel detail of the initial map is dropped.
        if (i == st.p1) {
            std::array<double, 3> means{0.0, 0.0, 0.0};
            for (std::size_t j = 0; j < values; ++j) means[j % 3] += st.theta[j];
            const double count = static_cast<double>(std::max<std::size_t>(st.texels, 1));
            for (std::size_t k = 0; k < st.coarse_grid.size(); ++k)
                st.coarse_grid[k] = static_cast<float>(means[k % 3] / count);
        }
        const std::vector<float> pooled = pool3(st.g_theta, st.grid, dem_w, dem_h);
        st.adam_coarse.step(st.coarse_grid, pooled, lr_albedo);
        // The grid is the only free parameter in this phase, so theta is overwritten as a whole.
        st.theta = upsample3(st.coarse_grid, st.grid, st.grid, dem_w, dem_h);
    } else if (st.coarse && i == st.p2) {
        phase = AlbedoPhase::Switch;
        // Theta restarts from the grid as clamped at the end of the previous iteration, and the
        // texel optimiser begins with empty moments and a step count of 0.
        st.theta = upsample3(st.coarse_grid, st.grid, st.grid, dem_w, dem_h);
        st.adam_albedo = solver_adam(values);
        st.adam_albedo.step(st.theta, st.g_theta, lr_albedo);
    } else {
        // Reached after the switch, or directly from p1 on when the coarse phase is off; in that
        // case theta still carries the initial detail.
        st.adam_albedo.step(st.theta, st.g_theta, lr_albedo);
    }
    clamp_log_albedo(st.theta);
    // The grid is bounded too, so that it cannot drift outside the range while theta hides it by
    // its own clamp.
    clamp_log_albedo(st.coarse_grid);
    return phase;
}

// One Adam step of the sun (direction and log intensity) and of the
// turbidity. The direction moves on the sphere: only the tangent part of
// its gradient, through the normalisation.
void step_scalars(SolveState& st, const std::vector<float>& s, float scalar_scale, const InverseSolveDesc& d) {
    const std::array<float, 3>& dir = st.sun_dir;
    // Layout of the scalar gradient: entries 0 to 2 are the direction, 3 the intensity and 4 the
    // turbidity.
    const std::array<float, 3> sd{gradient_at(s, 0), gradient_at(s, 1), gradient_at(s, 2)};
    const float nd = std::max(std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]), 1e-8f);
    const std::array<float, 3> u{dir[0] / nd, dir[1] / nd, dir[2] / nd};
    // The part of the gradient along the direction only changes its length, so it is subtracted.
    // For direction (0, 0, 1) and gradient (1, 0, 5) this is 5, which leaves (1, 0, 0).
    const float along = u[0] * sd[0] + u[1] * sd[1] + u[2] * sd[2];
    std::array<float, 4> sun_state{dir[0], dir[1], dir[2], st.log_intensity};
    // The last entry is the chain rule for the logarithm: the gradient by intensity times the
    // intensity. It uses st.params, which still holds the evaluated value at this point.
    const std::array<float, 4> sun_grad{(sd[0] - along * u[0]) / nd, (sd[1] - along * u[1]) / nd,
                                        (sd[2] - along * u[2]) / nd, gradient_at(s, 3) * st.params.sun_intensity};
    const float lr_scalar_sun = d.lr_sun * scalar_scale;
    st.adam_sun.step(sun_state, sun_grad, lr_scalar_sun);
    {
        // Adam scales each component separately and moves in a straight line, so the result leaves
        // the unit sphere and is normalised again.
        const float length = std::max(
            std::sqrt(sun_state[0] * sun_state[0] + sun_state[1] * sun_state[1] + sun_state[2] * sun_state[2]), 1e-8f);
        st.sun_dir = {sun_state[0] / length, sun_state[1] / length, sun_state[2] / length};
    }
    st.log_intensity = std::clamp(sun_state[3], kSolveLogIntensityMin, kSolveLogIntensityMax);

    std::array<float, 1> turbidity_state{st.turbidity};
    const std::array<float, 1> turbidity_grad{gradient_at(s, 4)};
    st.adam_turbidity.step(turbidity_state, turbidity_grad, d.lr_turbidity * scalar_scale);
    st.turbidity = std::clamp(turbidity_state[0], 1.0f, 10.0f);
}

// The log intensity one line step down, where it is and one step up: the
// lowest finite loss wins, ties to the lower intensity.
Result<void> line_search_intensity(SolveState& st, SolveEvaluator& evaluator) {
    // Tries one log intensity with everything else held fixed. The trial intensity is bounded to
    // 0.001 to 64, and an evaluation error ends the whole search.
    const auto loss_at = [&](float li) -> Result<float> {
        const ScalarParams trial{st.sun_dir, std::clamp(std::exp(li), 0.001f, 64.0f), st.turbidity};
        auto e = evaluator.evaluate(trial, st.albedo, EvalMode::Loss);
        QV_TRY(e);
        return e->loss;
    };
    const float ell = st.log_intensity;
    auto minus = loss_at(ell - kSolveLineStep);
    QV_TRY(minus);
    float l_minus = *minus;
    float minus_candidate = ell - kSolveLineStep;
    // A non-finite lower trial is given an infinite loss and the current position as its
    // candidate. If all three losses are non-finite, the intensity therefore stays where it is.
    if (!std::isfinite(l_minus)) {
        l_minus = std::numeric_limits<float>::infinity();
        minus_candidate = ell;
    }
    auto zero = loss_at(ell);
    QV_TRY(zero);
    float chosen = minus_candidate;
    float reference = l_minus;
    // Strict comparisons here and for the upper trial settle ties downwards: losses of 0.5, 0.4
    // and 0.4 keep the middle position.
    if (std::isfinite(*zero) && l_minus > *zero) {
        chosen = ell;
        reference = *zero;
    }
    auto plus = loss_at(ell + kSolveLineStep);
    QV_TRY(plus);
    if (std::isfinite(*plus) && *plus < reference) chosen = ell + kSolveLineStep;
    st.log_intensity = chosen;
    // Params was filled before the search, so the next evaluation would use the old intensity
    // without this update.
    st.params.sun_intensity = solve_intensity_of(st.log_intensity);
    return {};
}

void accumulate_average(SolveState& st) {
    for (std::size_t j = 0; j < st.values; ++j) st.sum_log_albedo[j] += st.theta[j];
    // Directions are summed as vectors; the final choice normalises the sum, so no division by the
    // count is needed.
    for (int k = 0; k < 3; ++k) st.sum_dir[k] += st.sun_dir[k];
    st.sum_log_intensity += st.log_intensity;
    st.sum_turbidity += st.turbidity;
    st.avg_count += 1;
}

// One iteration: the gradient at the current parameters, the best-iterate
// bookkeeping and the steps. False when the loop stops early.
Result<bool> run_iteration(SolveState& st, std::uint32_t i, const InverseSolveDesc& d, SolveEvaluator& evaluator,
                           SolveLoopOutcome& out) {
    const std::uint32_t n = d.iters;
    SolveIterationRecord record;
    // Evaluates what the previous iteration left behind. The parameters after the last step are
    // thus never tracked as a best iterate and can count only through the average.
    auto evaluated = evaluator.evaluate(st.params, st.albedo, EvalMode::Gradient);
    QV_TRY(evaluated);
    const float loss = evaluated->loss;
    out.loss_history.push_back(loss);
    if (!std::isfinite(loss))
        return unexpected(Error::render("inverse solve produced non-finite loss at iteration " + std::to_string(i)));
    // Has to come before the steps, while st.albedo and st.params still belong to this loss.
    track_best(st, loss, i, d.early_stop_tol);

    // Falls from 1 at the first iteration towards 0 at the end. Halfway it is 0.5, which scales
    // the albedo rate by 0.51 and the scalar rates by 0.55; the floors are 0.02 and 0.1.
    const float c = (std::cos(std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n)) + 1.0f) / 2.0f;
    const float albedo_scale = 0.02f + 0.98f * c;
    const float scalar_scale = 0.1f + 0.9f * c;

    const std::vector<float>& g = evaluated->albedo_grad;
    std::fill(st.g_theta.begin(), st.g_theta.end(), 0.0f);
    // Converts the gradient by albedo into one by log albedo. Entries beyond a shorter gradient
    // keep the zero written by the fill.
    for (std::size_t j = 0; j < std::min(g.size(), st.albedo.size()); ++j) st.g_theta[j] = g[j] * st.albedo[j];

    record.phase = step_albedo(st, i, d.lr_albedo * albedo_scale, d.dem_w, d.dem_h);
    step_scalars(st, evaluated->scalar_grad, scalar_scale, d);
    const float intensity = solve_intensity_of(st.log_intensity);

    std::transform(st.theta.begin(), st.theta.end(), st.albedo.begin(), [](float v) { return std::exp(v); });
    st.params = {st.sun_dir, intensity, st.turbidity};
    out.iterations_run = i + 1;

    // Runs after iterations 8, 16 and so on, but not after the final one: a solve of 16 iterations
    // searches once. It comes after the refresh above because the trials read st.albedo.
    if ((i + 1) % 8 == 0 && i + 1 < n) {
        record.line_search = true;
        QV_TRY(line_search_intensity(st, evaluator));
    }
    // Placed after the line search so that the average takes the intensity it picked.
    if (i >= st.average_start) {
        record.averaged = true;
        accumulate_average(st);
    }
    out.iterations.push_back(record);
    // A patience of 0 acts as 1, since stall < 0 could never hold and the loop would stop after
    // its first iteration.
    return st.stall < std::max(d.early_stop_patience, 1u);
}

// The best iterate, or the average of the last iterates when its loss is
// no worse, and its beauty render.
Result<void> choose_final(SolveState& st, SolveEvaluator& evaluator, SolveLoopOutcome& out) {
    const std::size_t values = st.values;
    std::vector<float> final_albedo = st.best_albedo;
    ScalarParams final_params = st.best_params;
    // No average exists when the loop stopped before average_start or did not run.
    if (st.avg_count > 0) {
        const float r = 1.0f / static_cast<float>(st.avg_count);
        std::vector<float> avg_albedo(values);
        // Albedos of 0.1 and 0.4 average to 0.2 this way, not 0.25.
        for (std::size_t j = 0; j < values; ++j) avg_albedo[j] = std::exp(st.sum_log_albedo[j] * r);
        const std::array<float, 3>& sd = st.sum_dir;
        const float length = std::max(std::sqrt(sd[0] * sd[0] + sd[1] * sd[1] + sd[2] * sd[2]), 1e-8f);
        const ScalarParams avg_params{{sd[0] / length, sd[1] / length, sd[2] / length},
                                      std::min(64.0f, std::exp(st.sum_log_intensity * r)),
                                      std::min(std::max(st.sum_turbidity * r, 1.0f), 10.0f)};
        auto judged = evaluator.evaluate(avg_params, avg_albedo, EvalMode::Loss);
        QV_TRY(judged);
        // The average has not been evaluated before, so it is judged once here. An equal loss
        // favours it, and a non-finite one leaves the best iterate in place.
        if (std::isfinite(judged->loss) && judged->loss <= st.best_loss) {
            final_albedo = std::move(avg_albedo);
            final_params = avg_params;
            out.averaged_candidate_won = true;
        }
    }
    // Only the winner is rendered.
    auto beauty = evaluator.render_beauty(final_params, final_albedo);
    QV_TRY(beauty);
    out.rgba = std::move(*beauty);
    out.albedo = std::move(final_albedo);
    out.params = final_params;
    return {};
}

}  // namespace

Result<SolveLoopOutcome> run_solve_loop(const InverseSolveDesc& d, SolveEvaluator& evaluator) {
    SolveState st = initial_state(d);
    SolveLoopOutcome out;
    out.loss_history.reserve(d.iters);
    foundation::util::ProgressLog progress("quarvex::path_tracing::inverse_solve");
    for (std::uint32_t i = 0; i < d.iters; ++i) {
        auto more = run_iteration(st, i, d, evaluator, out);
        QV_TRY(more);
        // An early stop still leads to the final choice, while an error or an interruption returns
        // without a result.
        if (!*more) break;
        // Each iteration's evaluations are read back before it ends: a stop
        // here leaves nothing running on the device.
        if (i + 1 < d.iters && interrupt_requested())
            return unexpected(interrupted_error("the inverse solve after " + std::to_string(i + 1) + " of " +
                                                std::to_string(d.iters) + " iterations"));
        progress.report([&] {
            return "inverse solve: " + std::to_string(i + 1) + " of " + std::to_string(d.iters) + " iterations";
        });
    }
    QV_TRY(choose_final(st, evaluator, out));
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
        // The pass with the descriptor's seed has to come first, because the image is then read
        // back from the same scene.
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
    // A copy would abort the capture a second time from its own destructor.
    SolveCaptureCloser(const SolveCaptureCloser&) = delete;
    SolveCaptureCloser& operator=(const SolveCaptureCloser&) = delete;
    ~SolveCaptureCloser() {
        if (open) foundation::memory::abort_ledger_capture();
    }
};

}  // namespace

Result<SolveOutcome> solve(const gpu::Device& device, const gpu::Queue& queue, const InverseSolveDesc& d) {
    QV_TRY(validate_solve_desc(d));
    QV_TRY(check_edge_term_size(d));
    // Checked before any GPU object is created, so an oversized request fails early.
    QV_TRY(foundation::memory::ResourceRegistry::global().check_labeled_budget("inverse-pt-solve", solve_host_visible_estimate(d)));

    const foundation::memory::AllocationOwner owner;
    const foundation::memory::AllocationOwnerGuard active = owner.activate();
    foundation::memory::begin_ledger_capture(owner.id());
    // Declared right after the capture begins, so that each early return below ends it.
    SolveCaptureCloser closer;

    SolveOutcome outcome;
    foundation::memory::LedgerReport report;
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
        // The capture is finished while the GPU objects still exist. Clearing the flag then stops
        // the closer from aborting a capture that has already ended.
        report = foundation::memory::finish_ledger_capture();
        closer.open = false;
        outcome.albedo = std::move(loop->albedo);
        outcome.params = loop->params;
        outcome.loss_history = std::move(loop->loss_history);
        outcome.iterations_run = loop->iterations_run;
        outcome.rgba = std::move(loop->rgba);
    }
    outcome.peak_host_visible_bytes = report.peak_host_visible_bytes;
    // The measured peak is checked as well as the estimate. A peak equal to the limit passes;
    // above it the finished result is discarded and an error returned.
    if (outcome.peak_host_visible_bytes > kSolvePeakLimit)
        return unexpected(Error::render("inverse solve exceeded the " + std::to_string(kSolvePeakLimit) +
                                        "-byte host-visible budget (peak " +
                                        std::to_string(outcome.peak_host_visible_bytes) + ")"));
    return outcome;
}

}  // namespace qv::trace::inverse
