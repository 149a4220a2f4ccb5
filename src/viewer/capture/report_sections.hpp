// The sections of the report record whose members the record itself fixes:
// what the indirect-light captures and the reflection thickness capture
// merge into it, as updates for write_p5_meta.
#pragma once

#include "viewer/capture/report_meta.hpp"

namespace qv::viewer::capture {

// The stage timings of the indirect-light chain, in milliseconds.
struct SsgiStageTimings {
    float trace_ms = 0.0f;
    float shade_ms = 0.0f;
    float temporal_ms = 0.0f;
    float upsample_ms = 0.0f;
};

// "perf_ms": the four timings and "total_ssgi_ms", their single-precision
// sum taken in the order trace, shade, temporal, upsample.
Json ssgi_perf_ms(const SsgiStageTimings& timings);

struct SsgiCornellReport {
    float miss_ratio = 0.0f;
    float avg_steps = 0.0f;
    float accumulation_alpha = 0.0f;
    SsgiStageTimings timings;
    float max_delta_e = 0.0f;
    float red_pct = 0.0f;
    float green_pct = 0.0f;
};

// Replaces "ssgi" and "ssgi_bounce" whole.
ReportUpdate ssgi_cornell_update(const SsgiCornellReport& report);

// Merges "ssim_frame8_9" and "accumulation_frames" (always 16) into
// "ssgi_temporal" (made when absent), keeping its other members.
ReportUpdate ssgi_temporal_update(float ssim_frame8_9);

// Merges "undershoot_before" and "undershoot_after" into
// "ssr"."thickness_ablation" (both made when absent), keeping the other
// members of both objects.
ReportUpdate thickness_ablation_update(float undershoot_before, float undershoot_after);

}  // namespace qv::viewer::capture
