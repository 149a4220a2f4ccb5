// The acceptance rules of the reflection captures: what the trace counters,
// the miss metrics, the edge streaks and the per-sphere stripe contrasts
// must show before a reflection report reads "OK". The first rule a capture
// breaks names its status, so a report says what to look at first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "render/screen_space/ssr_settings.hpp"

namespace qv::viewer::ssr_report {

// The counters a capture reads back from the reflection pass, with the
// pass's recording times.
using SsrTraceStats = render::screen_space::SsrStats;

// One reflection contrast per sphere of the test scene, left to right.
using StripeContrast = std::array<float, 9>;

namespace status {
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kTraceStatsUnavailable = "FAIL: trace_stats_unavailable";
inline constexpr std::string_view kHitRateBelowMin = "FAIL: hit_rate_below_min";
inline constexpr std::string_view kTraceStatsInvalid = "FAIL: trace_stats_invalid";
inline constexpr std::string_view kMissDeltaETooLarge = "FAIL: miss_delta_e_too_large";
inline constexpr std::string_view kMissMinRgbTooDark = "FAIL: miss_min_rgb_too_dark";
inline constexpr std::string_view kEdgeStreaksExceedTolerance = "FAIL: edge_streaks_exceed_tolerance";
inline constexpr std::string_view kStripeContrastInvalid = "FAIL: stripe_contrast_invalid";
inline constexpr std::string_view kStripeContrastNotMonotonic = "FAIL: stripe_contrast_not_monotonic";
inline constexpr std::string_view kThicknessAblationNotImproved = "FAIL: thickness_ablation_not_improved";
// Placeholders of a report no reflection capture has measured yet: in the
// section, and at the report's root.
inline constexpr std::string_view kSectionUninitialized = "UNINITIALIZED";
inline constexpr std::string_view kRootUninitialized = "SSR_UNINITIALIZED";
}  // namespace status

// Rougher spheres blur the reflected stripe, so contrast may only fall from
// left to right: each value at most 0.001 above the one before it. A NaN
// anywhere makes the row fail.
bool is_monotonic_decreasing(const StripeContrast& contrast);

// The status of one reflection measurement, the first failing rule winning:
// counters present with rays traced; a hit rate of at least 0.005; finite
// miss metrics with a colour difference of at most 2 and a darkest channel
// of at least 2/255; at most two edge streaks; every contrast (of the
// reference too, when given) finite and positive; contrasts falling.
std::string_view classify_ssr_status(const std::optional<SsrTraceStats>& stats,
                                     const std::optional<StripeContrast>& ssr_contrast,
                                     const std::optional<StripeContrast>& reference_contrast,
                                     std::uint32_t num_streaks_gt1px, float max_delta_e_miss, float min_rgb_miss);

}  // namespace qv::viewer::ssr_report
