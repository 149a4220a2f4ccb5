/*
 * Builds closures that write a capture's measurements into a JSON record handed to them later; the
 * record is untouched until the closure runs. The measurements are captured by value, so the
 * caller's report may be gone by then. The Cornell sections are assigned whole, while the temporal
 * and thickness sections are reached through object_member so that neighbouring members survive.
 */
#include "viewer/capture/report_sections.hpp"

namespace qv::viewer::capture {

namespace {

using ssr_report::metric_value;

// The object member, replaced by an empty object when it holds anything
// else (it could not be merged into).
Json& object_member(Json& object, const char* name) {
    // Indexing an absent name gives a member that is not an object, so a missing section and one
    // holding a number take the same path below. The returned reference points into the record
    // itself.
    Json& member = object[name];
    if (!member.is_object()) member = Json::object();
    return member;
}

}  // namespace

Json ssgi_perf_ms(const SsgiStageTimings& t) {
    // Added one stage at a time in float: another order, or a double sum, could round differently
    // and change the last digits of the total.
    float total = t.trace_ms;
    total += t.shade_ms;
    total += t.temporal_ms;
    total += t.upsample_ms;
    return Json{{"trace_ms", metric_value(t.trace_ms)},
                {"shade_ms", metric_value(t.shade_ms)},
                {"temporal_ms", metric_value(t.temporal_ms)},
                {"upsample_ms", metric_value(t.upsample_ms)},
                {"total_ssgi_ms", metric_value(total)}};
}

ReportUpdate ssgi_cornell_update(const SsgiCornellReport& report) {
    return [report](Json& record) {
        record["ssgi"] = Json{{"miss_ratio", metric_value(report.miss_ratio)},
                              {"avg_steps", metric_value(report.avg_steps)},
                              {"accumulation_alpha", metric_value(report.accumulation_alpha)},
                              {"perf_ms", ssgi_perf_ms(report.timings)},
                              {"max_delta_e", metric_value(report.max_delta_e)}};
        record["ssgi_bounce"] =
            Json{{"red_pct", metric_value(report.red_pct)}, {"green_pct", metric_value(report.green_pct)}};
    };
}

ReportUpdate ssgi_temporal_update(float ssim_frame8_9) {
    return [ssim_frame8_9](Json& record) {
        Json& temporal = object_member(record, "ssgi_temporal");
        temporal["ssim_frame8_9"] = metric_value(ssim_frame8_9);
        temporal["accumulation_frames"] = 16;
    };
}

ReportUpdate thickness_ablation_update(float undershoot_before, float undershoot_after) {
    return [undershoot_before, undershoot_after](Json& record) {
        // The inner call runs first, so "ssr" is already an object when "thickness_ablation" is
        // looked up in it.
        Json& ablation = object_member(object_member(record, "ssr"), "thickness_ablation");
        ablation["undershoot_before"] = metric_value(undershoot_before);
        ablation["undershoot_after"] = metric_value(undershoot_after);
    };
}

}  // namespace qv::viewer::capture
