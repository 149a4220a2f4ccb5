// The "ssr" section of the verification report as a glossy reflection
// capture writes it: the trace counters with their ratios and timings, the
// miss metrics, the per-sphere stripe contrasts of the reflection and the
// reference image compared side by side, the edge streaks, the mean image
// difference and the status the acceptance rules give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "viewer/ssr_report/report_json.hpp"
#include "viewer/ssr_report/ssr_status.hpp"

namespace qv::viewer::ssr_report {

struct SsrMetaInputs {
    std::optional<SsrTraceStats> trace_stats;
    std::optional<StripeContrast> stripe_contrast;
    std::optional<StripeContrast> stripe_contrast_reference;
    float ref_vs_ssr_mean_abs_diff = 0.0f;
    std::uint32_t num_streaks_gt1px = 0;
    float max_delta_e_miss = 0.0f;
    float min_rgb_miss = 0.0f;
};

struct BuiltSsrMeta {
    std::string status;
    Json meta;  // the section object
};

// Without counters every counter, ratio and time is 0; ratios over no rays
// (or no misses) are 0. "stripe_analysis" is filled only when both contrast
// rows are given, and is an empty object otherwise.
BuiltSsrMeta build_ssr_meta(const SsrMetaInputs& inputs);

}  // namespace qv::viewer::ssr_report
