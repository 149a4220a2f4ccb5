/*
 * Grades one reflection measurement through a chain of early returns, so the order of the tests is
 * also their priority. Each test leans on the ones before it: rays are nonzero before the
 * division, the miss metrics are finite before they meet their limits, and the contrasts are
 * finite and positive before the row is tested for falling.
 */
#include "viewer/ssr_report/ssr_status.hpp"

#include <cmath>

namespace qv::viewer::ssr_report {

namespace {

constexpr float kMinHitRate = 0.005f;
constexpr float kMaxMissDeltaE = 2.0f;
constexpr float kMinMissRgb = 2.0f / 255.0f;
constexpr std::uint32_t kMaxEdgeStreaks = 2;
constexpr float kMonotonicSlack = 0.001f;

bool all_positive(const StripeContrast& contrast) {
    for (float value : contrast)
        if (!std::isfinite(value) || !(value > 0.0f)) return false;
    return true;
}

}  // namespace

bool is_monotonic_decreasing(const StripeContrast& contrast) {
    // The negated <= makes a NaN on either side fail, where a plain > would let it through. After
    // 0.500, a 0.5005 still passes and 0.502 does not.
    for (std::size_t i = 0; i + 1 < contrast.size(); ++i)
        if (!(contrast[i + 1] <= contrast[i] + kMonotonicSlack)) return false;
    return true;
}

std::string_view classify_ssr_status(const std::optional<SsrTraceStats>& stats,
                                     const std::optional<StripeContrast>& ssr_contrast,
                                     const std::optional<StripeContrast>& reference_contrast,
                                     std::uint32_t num_streaks_gt1px, float max_delta_e_miss, float min_rgb_miss) {
    if (!stats || stats->counters.rays == 0) return status::kTraceStatsUnavailable;
    // Five hits in 1000 rays give 0.005 and pass, since only a rate below the minimum fails.
    const float hit = static_cast<float>(stats->counters.hits) / static_cast<float>(stats->counters.rays);
    if (!std::isfinite(hit) || hit < kMinHitRate) return status::kHitRateBelowMin;
    // A NaN compares false with the limit below, so without this test it would pass as a small
    // difference.
    if (!std::isfinite(max_delta_e_miss)) return status::kTraceStatsInvalid;
    if (max_delta_e_miss > kMaxMissDeltaE) return status::kMissDeltaETooLarge;
    if (!std::isfinite(min_rgb_miss)) return status::kTraceStatsInvalid;
    if (min_rgb_miss < kMinMissRgb) return status::kMissMinRgbTooDark;
    if (num_streaks_gt1px > kMaxEdgeStreaks) return status::kEdgeStreaksExceedTolerance;
    if (!ssr_contrast || !all_positive(*ssr_contrast)) return status::kStripeContrastInvalid;
    if (reference_contrast && !all_positive(*reference_contrast)) return status::kStripeContrastInvalid;
    if (!is_monotonic_decreasing(*ssr_contrast)) return status::kStripeContrastNotMonotonic;
    return status::kOk;
}

}  // namespace qv::viewer::ssr_report
