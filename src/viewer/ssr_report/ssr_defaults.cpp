/*
 * Brings a report of any shape to the current layout in place. ensure_ssr_defaults first makes
 * sure of the root and its "ssr" object, then fills gaps through ensure_ssr_field, and settles the
 * status last. Values from the root take precedence over those in the section.
 */
#include "viewer/ssr_report/ssr_defaults.hpp"

#include <optional>
#include <string>

#include "viewer/ssr_report/ssr_status.hpp"

namespace qv::viewer::ssr_report {

namespace {

Json zero_perf() {
    Json perf = Json::object();
    perf["trace_ms"] = 0.0;
    perf["shade_ms"] = 0.0;
    perf["fallback_ms"] = 0.0;
    perf["total_ssr_ms"] = 0.0;
    return perf;
}

Json zero_streaks() {
    Json streaks = Json::object();
    streaks["num_streaks_gt1px"] = 0u;
    return streaks;
}

// The two values are equal, which evaluate_m5_status does not accept as an improvement, so this
// placeholder cannot make a report pass.
Json zero_ablation() {
    Json ablation = Json::object();
    ablation["undershoot_before"] = 0.0;
    ablation["undershoot_after"] = 0.0;
    return ablation;
}

}  // namespace

Json default_ssr_value() {
    Json section = Json::object();
    // Counters are unsigned integers and ratios floats, the distinction counter_or_zero relies on
    // when it reads a report back.
    for (const char* counter : {"num_rays", "num_hits", "total_steps", "num_misses", "miss_ibl_samples"})
        section[counter] = 0u;
    for (const char* ratio : {"hit_rate", "avg_steps", "miss_ibl_ratio"}) section[ratio] = 0.0;
    section["perf_ms"] = zero_perf();
    section["max_delta_e_miss"] = 0.0;
    section["min_rgb_miss"] = 0.0;
    section["stripe_contrast"] = Json::array();
    section["stripe_contrast_reference"] = Json::array();
    section["ref_vs_ssr_mean_abs_diff"] = 0.0;
    section["edge_streaks"] = zero_streaks();
    section["status"] = status::kSectionUninitialized;
    return section;
}

void ensure_ssr_field(Json& object, std::string_view key, const Json& fallback) {
    if (!object.is_object()) return;
    const std::string name(key);
    // Only the key's presence counts: a member holding null or a value of the wrong type is kept.
    if (!object.contains(name)) object[name] = fallback;
}

void ensure_ssr_defaults(Json& root) {
    if (!root.is_object()) root = Json::object();
    if (!root.contains("ssr")) root["ssr"] = default_ssr_value();

    // Both members leave the root here, whether or not the section has its own.
    const std::optional<Json> legacy_contrast = take_member(root, "ssr_stripe_contrast");
    const std::optional<Json> legacy_streaks = take_member(root, "ssr_edge_streaks");
    std::optional<Json> root_status;
    // Copied rather than taken, since this member, unlike the two above, stays at the root.
    if (const Json* found = find_member(root, "ssr_status")) root_status = *found;

    Json& section = root["ssr"];
    // An "ssr" member that holds, say, null or a number is replaced whole.
    if (!section.is_object()) section = default_ssr_value();

    ensure_ssr_field(section, "hit_rate", 0.0);
    ensure_ssr_field(section, "avg_steps", 0.0);
    ensure_ssr_field(section, "miss_ibl_ratio", 0.0);
    ensure_ssr_field(section, "perf_ms", zero_perf());
    ensure_ssr_field(section, "max_delta_e_miss", 0.0);
    ensure_ssr_field(section, "min_rgb_miss", 0.0);
    // default_ssr_value has no such member, so even a section created above gets it here.
    ensure_ssr_field(section, "thickness_ablation", zero_ablation());

    // Assigned outright, because a section just created already holds an empty array and
    // ensure_ssr_field would then drop the legacy values.
    if (legacy_contrast)
        section["stripe_contrast"] = *legacy_contrast;
    else
        ensure_ssr_field(section, "stripe_contrast", Json::array());
    if (legacy_streaks)
        section["edge_streaks"] = *legacy_streaks;
    else
        ensure_ssr_field(section, "edge_streaks", zero_streaks());

    // The root's status overrides the section's, so the two agree afterwards.
    if (root_status) {
        section["status"] = *root_status;
        root["ssr_status"] = *root_status;
    } else {
        ensure_ssr_field(section, "status", status::kSectionUninitialized);
    }
    if (!root.contains("ssr_status")) root["ssr_status"] = status::kRootUninitialized;
}

}  // namespace qv::viewer::ssr_report
