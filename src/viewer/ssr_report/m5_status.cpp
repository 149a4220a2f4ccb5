/*
 * Judges a stored report by feeding the values of its "ssr" section to classify_ssr_status, and
 * turns to the thickness ablation only when that returns kOk. Lookups can be chained through
 * absent members because find_member accepts a null object and passes the null on.
 */
#include "viewer/ssr_report/m5_status.hpp"

namespace qv::viewer::ssr_report {

std::optional<StripeContrast> parse_stripe_array(const Json* value) {
    StripeContrast contrast{};
    // The length must match exactly, and a single element that is not a number, such as a null,
    // rejects the whole row.
    if (!value || !value->is_array() || value->size() != contrast.size()) return std::nullopt;
    for (std::size_t i = 0; i < contrast.size(); ++i) {
        const Json& element = (*value)[i];
        if (!element.is_number()) return std::nullopt;
        contrast[i] = number_or_zero(&element);
    }
    return contrast;
}

std::string_view evaluate_m5_status(const Json& root) {
    const Json* section = find_member(root, "ssr");
    // Without a section the rules are told there are no trace statistics at all. A section that
    // merely lacks its counters is passed on as statistics with zero rays and hits.
    if (!section || !section->is_object())
        return classify_ssr_status(std::nullopt, std::nullopt, std::nullopt, 0, 0.0f, 0.0f);

    SsrTraceStats stats;
    stats.counters.rays = counter_or_zero(find_member(section, "num_rays"));
    stats.counters.hits = counter_or_zero(find_member(section, "num_hits"));
    const Json* analysis = find_member(section, "stripe_analysis");
    const std::string_view status = classify_ssr_status(
        stats, parse_stripe_array(find_member(analysis, "ssr")), parse_stripe_array(find_member(analysis, "reference")),
        counter_or_zero(find_member(find_member(section, "edge_streaks"), "num_streaks_gt1px")),
        number_or_zero(find_member(section, "max_delta_e_miss")), number_or_zero(find_member(section, "min_rgb_miss")));
    if (status != status::kOk) return status;

    const Json* ablation = find_member(section, "thickness_ablation");
    if (!ablation || !ablation->is_object()) return status::kThicknessAblationNotImproved;
    const float before = number_or_zero(find_member(ablation, "undershoot_before"));
    const float after = number_or_zero(find_member(ablation, "undershoot_after"));
    if (after > before && after >= 0.0f && before >= 0.0f) return status::kOk;
    return status::kThicknessAblationNotImproved;
}

}  // namespace qv::viewer::ssr_report
