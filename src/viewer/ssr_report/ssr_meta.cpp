/*
 * Turns the measurements of one capture into the report's reflection section and its status.
 * Absent inputs are written as zeros or empty containers, but reach classify_ssr_status still
 * marked as absent, so the status can depend on the difference. Floats pass through metric_value,
 * so one that is not finite appears as null instead of spoiling the document.
 */
#include "viewer/ssr_report/ssr_meta.hpp"

#include <cmath>
#include <limits>

namespace qv::viewer::ssr_report {

namespace {

// 30 hits of 120 rays give 0.25. A zero divisor gives 0, so a capture without rays or misses does
// not store null.
float ratio(std::uint32_t part, std::uint32_t whole) {
    return whole == 0 ? 0.0f : static_cast<float>(part) / static_cast<float>(whole);
}

// An absent contrast gives an empty array. A value that is not finite becomes a null in its place,
// so the others keep their positions; parse_stripe_array then rejects the row when the report is
// read back.
Json contrast_row(const std::optional<StripeContrast>& contrast) {
    Json row = Json::array();
    if (contrast)
        for (float value : *contrast) row.push_back(metric_value(value));
    return row;
}

// The smallest contrast, NaN values left out; null when it is not finite.
Json smallest_contrast(const StripeContrast& contrast) {
    // NaN fails the comparison below and is skipped. If no value is smaller than infinity, the
    // infinity remains and is stored as null.
    float smallest = std::numeric_limits<float>::infinity();
    for (float value : contrast)
        if (value < smallest) smallest = value;
    return metric_value(smallest);
}

Json stripe_analysis(const StripeContrast& ssr, const StripeContrast& reference) {
    StripeContrast delta{};
    // Negative where the reflection shows less contrast than the reference: 0.4 against 0.5 gives
    // about -0.1.
    for (std::size_t i = 0; i < delta.size(); ++i) delta[i] = ssr[i] - reference[i];
    Json analysis = Json::object();
    analysis["reference"] = contrast_row(reference);
    analysis["ssr"] = contrast_row(ssr);
    analysis["delta"] = contrast_row(delta);
    analysis["monotonic_ref"] = is_monotonic_decreasing(reference);
    analysis["monotonic_ssr"] = is_monotonic_decreasing(ssr);
    analysis["min_contrast_ref"] = smallest_contrast(reference);
    analysis["min_contrast_ssr"] = smallest_contrast(ssr);
    return analysis;
}

}  // namespace

BuiltSsrMeta build_ssr_meta(const SsrMetaInputs& inputs) {
    // The zeros standing in for missing statistics serve only the numbers written below.
    const SsrTraceStats stats = inputs.trace_stats.value_or(SsrTraceStats{});
    const render::screen_space::SsrCounters& counts = stats.counters;

    Json perf = Json::object();
    perf["trace_ms"] = metric_value(stats.trace_ms);
    perf["shade_ms"] = metric_value(stats.shade_ms);
    perf["fallback_ms"] = metric_value(stats.fallback_ms);
    // If one of the three timings is not finite, the total is null as well.
    perf["total_ssr_ms"] = metric_value(stats.trace_ms + stats.shade_ms + stats.fallback_ms);

    Json streaks = Json::object();
    streaks["num_streaks_gt1px"] = inputs.num_streaks_gt1px;

    // Receives the optional statistics themselves, not the zero-filled copy, so a capture that has
    // none is not presented as one that traced zero rays.
    const std::string status(classify_ssr_status(inputs.trace_stats, inputs.stripe_contrast,
                                                 inputs.stripe_contrast_reference, inputs.num_streaks_gt1px,
                                                 inputs.max_delta_e_miss, inputs.min_rgb_miss));

    Json meta = Json::object();
    meta["num_rays"] = counts.rays;
    meta["num_hits"] = counts.hits;
    meta["total_steps"] = counts.total_steps;
    meta["num_misses"] = counts.misses;
    meta["miss_ibl_samples"] = counts.miss_ibl_samples;
    meta["hit_rate"] = metric_value(ratio(counts.hits, counts.rays));
    // Steps per ray, so unlike the ratios of a part to its whole it can exceed 1.
    meta["avg_steps"] = metric_value(ratio(counts.total_steps, counts.rays));
    // Measured against the misses, not the rays: 10 samples for 40 misses give 0.25, however many
    // rays were traced.
    meta["miss_ibl_ratio"] = metric_value(ratio(counts.miss_ibl_samples, counts.misses));
    meta["perf_ms"] = std::move(perf);
    meta["max_delta_e_miss"] = metric_value(inputs.max_delta_e_miss);
    meta["min_rgb_miss"] = metric_value(inputs.min_rgb_miss);
    // The comparison needs both rows. With either missing the object stays empty, and
    // evaluate_m5_status then reads both contrasts as absent, even the one stored separately
    // below.
    meta["stripe_analysis"] = inputs.stripe_contrast && inputs.stripe_contrast_reference
                                  ? stripe_analysis(*inputs.stripe_contrast, *inputs.stripe_contrast_reference)
                                  : Json::object();
    meta["stripe_contrast"] = contrast_row(inputs.stripe_contrast);
    meta["stripe_contrast_reference"] = contrast_row(inputs.stripe_contrast_reference);
    meta["edge_streaks"] = std::move(streaks);
    meta["ref_vs_ssr_mean_abs_diff"] = metric_value(inputs.ref_vs_ssr_mean_abs_diff);
    meta["status"] = status;
    return {status, std::move(meta)};
}

}  // namespace qv::viewer::ssr_report
