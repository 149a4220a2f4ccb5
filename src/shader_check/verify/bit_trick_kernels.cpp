// The result ranges of the library's bit-trick reciprocal and inverse
// square root: the kernels' own 32-bit arithmetic evaluated at the ends of
// the argument range, so that the ranges are what the GPU returns, widened
// by the few units the kernels are not monotone by.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "shader_check/verify/bit_trick_kernels.hpp"
#include "shader_check/verify/determinism_summary.hpp"

namespace qv::shader_check::verify::ir::engine {

using domain::Interval;
using value::Value;

// Each line is one rounded 32-bit operation, in the shader's order.
float bit_trick_reciprocal(float y) {
    float r = std::bit_cast<float>(0x7EF311C3u - std::bit_cast<std::uint32_t>(y));
    for (int step = 0; step < 3; ++step) {
        const float product = y * r;
        const float difference = 2.0f - product;
        r = r * difference;
    }
    return r;
}

float bit_trick_inverse_sqrt(float b) {
    const float x = std::max(b, domain::kSmallestNormal);
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<std::uint32_t>(x) >> 1));
    const float h = x * 0.5f;
    for (int step = 0; step < 3; ++step) {
        const float square = y * y;
        const float scaled = square * h;
        const float difference = 1.5f - scaled;
        y = y * difference;
    }
    return y;
}

namespace {

const Interval* finite_float(const Value& v) {
    const Interval* i = v.as_float();
    if (!i || i->is_empty() || i->has_non_finite_flag()) return nullptr;
    return i;
}

// [lo, hi] moved outward by the kernel's largest rise, so that the values
// between the two ends are covered too.
Interval kernel_range_widened(float lo, float hi, int ulps) {
    for (int step = 0; step < ulps; ++step) {
        lo = domain::step_down(lo);
        hi = domain::step_up(hi);
    }
    Interval out;
    out.lo = lo;
    out.hi = hi;
    out.may_neg_zero = out.lo <= 0.0f && 0.0f <= out.hi;
    return out;
}

}  // namespace

std::optional<Interval> deterministic_rcp_interval(const Value& v, std::optional<float> min_abs) {
    const Interval* i = finite_float(v);
    if (!i) return std::nullopt;
    const float lo = i->lo, hi = i->hi;
    float c = 0.0f;
    if (lo > 0.0f) c = lo;
    else if (hi < 0.0f) c = -hi;
    else if (!min_abs) return std::nullopt;
    if (min_abs) c = *min_abs;
    // A NaN fact leaves the smallest normal, which std::max keeps first.
    const float m = std::max(domain::kSmallestNormal, c);
    std::vector<float> candidates;
    const auto positive_side = [&] {
        candidates.push_back(bit_trick_reciprocal(std::max(hi, m)));
        candidates.push_back(bit_trick_reciprocal(std::max(lo, m)));
    };
    if (lo <= -m) {
        candidates.push_back(-bit_trick_reciprocal(std::max(-lo, m)));
        candidates.push_back(-bit_trick_reciprocal(std::max(-std::min(hi, -m), m)));
        if (hi >= m) positive_side();
    } else if (hi >= m) {
        positive_side();
    } else {
        return std::nullopt;
    }
    // The kernel is not finite at the top of the range: a range that reaches
    // there has no finite bound, whatever the other end gives.
    if (std::any_of(candidates.begin(), candidates.end(), [](float x) { return !std::isfinite(x); }))
        return std::nullopt;
    return kernel_range_widened(*std::min_element(candidates.begin(), candidates.end()),
                                *std::max_element(candidates.begin(), candidates.end()), kReciprocalKernelRiseUlps);
}

std::optional<Interval> deterministic_inverse_sqrt_interval(const Value& v) {
    const Interval* i = finite_float(v);
    if (!i) return std::nullopt;
    const float at_hi = bit_trick_inverse_sqrt(i->hi);
    const float at_lo = bit_trick_inverse_sqrt(i->lo);
    if (!std::isfinite(at_hi) || !std::isfinite(at_lo)) return std::nullopt;
    // The kernel falls with its argument but for a rise of a few units, so
    // the value at the upper end may lie above the value at the lower end;
    // the widening by that rise covers both orders.
    return kernel_range_widened(std::fmin(at_hi, at_lo), std::fmax(at_hi, at_lo), kInverseSqrtKernelRiseUlps);
}
}  // namespace qv::shader_check::verify::ir::engine
