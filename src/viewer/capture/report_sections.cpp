#include "viewer/capture/report_sections.hpp"

#include "foundation/json/object_edit.hpp"

namespace qv::viewer::capture {

namespace {

// The object member, replaced by an empty object when it holds anything
// else (it could not be merged into).
json::Value& object_member(json::Value& object, std::string_view name) {
    json::Value& member = json::member_or_insert(object, name, json::make_object());
    if (member.kind != json::Kind::Object) member = json::make_object();
    return member;
}

}  // namespace

json::Value ssgi_perf_ms(const SsgiStageTimings& t) {
    json::Value perf = json::make_object();
    json::set_member(perf, "trace_ms", metric_value(t.trace_ms));
    json::set_member(perf, "shade_ms", metric_value(t.shade_ms));
    json::set_member(perf, "temporal_ms", metric_value(t.temporal_ms));
    json::set_member(perf, "upsample_ms", metric_value(t.upsample_ms));
    float total = t.trace_ms;
    total += t.shade_ms;
    total += t.temporal_ms;
    total += t.upsample_ms;
    json::set_member(perf, "total_ssgi_ms", metric_value(total));
    return perf;
}

ReportUpdate ssgi_cornell_update(const SsgiCornellReport& report) {
    return [report](json::Value& record) {
        json::Value ssgi = json::make_object();
        json::set_member(ssgi, "miss_ratio", metric_value(report.miss_ratio));
        json::set_member(ssgi, "avg_steps", metric_value(report.avg_steps));
        json::set_member(ssgi, "accumulation_alpha", metric_value(report.accumulation_alpha));
        json::set_member(ssgi, "perf_ms", ssgi_perf_ms(report.timings));
        json::set_member(ssgi, "max_delta_e", metric_value(report.max_delta_e));
        json::set_member(record, "ssgi", std::move(ssgi));
        json::Value bounce = json::make_object();
        json::set_member(bounce, "red_pct", metric_value(report.red_pct));
        json::set_member(bounce, "green_pct", metric_value(report.green_pct));
        json::set_member(record, "ssgi_bounce", std::move(bounce));
    };
}

ReportUpdate ssgi_temporal_update(float ssim_frame8_9) {
    return [ssim_frame8_9](json::Value& record) {
        json::Value& temporal = object_member(record, "ssgi_temporal");
        json::set_member(temporal, "ssim_frame8_9", metric_value(ssim_frame8_9));
        json::set_member(temporal, "accumulation_frames", json::make_unsigned(16));
    };
}

ReportUpdate thickness_ablation_update(float undershoot_before, float undershoot_after) {
    return [undershoot_before, undershoot_after](json::Value& record) {
        json::Value& ablation = object_member(object_member(record, "ssr"), "thickness_ablation");
        json::set_member(ablation, "undershoot_before", metric_value(undershoot_before));
        json::set_member(ablation, "undershoot_after", metric_value(undershoot_after));
    };
}

}  // namespace qv::viewer::capture
