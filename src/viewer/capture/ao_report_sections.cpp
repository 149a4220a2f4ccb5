/*
 * Packs capture results into callables that write them into a report record later. Each callable
 * owns a copy of its data, so it stays valid after the caller's report or text is gone. When run,
 * it assigns its own keys and leaves the record's others alone.
 */
#include "viewer/capture/ao_report_sections.hpp"

#include <utility>

namespace qv::viewer::capture {

using ssr_report::metric_value;

ReportUpdate specular_preservation_update(std::string text) {
    // The text is moved into the closure but copied into the record, since the closure's members
    // are const when it runs; the update can thus be applied more than once.
    return [text = std::move(text)](Json& record) { record["specular_preservation"] = text; };
}

ReportUpdate ao_grid_update(const AoGridReport& report) {
    // Capturing the report by value is essential: a captured reference could dangle by the time
    // the update runs.
    return [report](Json& record) {
        // The passes are added one at a time in float, before metric_value is applied, so the
        // total is not a sum of converted figures. Passes of 1.5, 0.5 and 0.25 ms give 2.25.
        float total = report.ao_ms;
        total += report.blur_ms;
        total += report.temporal_ms;
        record["technique"] = report.technique == 0 ? "SSAO" : "GTAO";
        record["params"] = Json{{"radius", metric_value(report.radius)},
                                {"intensity", metric_value(report.intensity)},
                                {"bias", metric_value(report.bias)},
                                {"temporal_alpha", metric_value(report.temporal_alpha)},
                                {"temporal_enabled", report.temporal_enabled},
                                // The grid always shows the blurred stage.
                                {"blur", true},
                                {"samples", report.num_samples},
                                {"directions", reported_ao_directions(report.num_samples, report.technique)}};
        record["timings_ms"] = Json{{"ao_ms", metric_value(report.ao_ms)},
                                    {"blur_ms", metric_value(report.blur_ms)},
                                    {"temporal_ms", metric_value(report.temporal_ms)},
                                    {"total_ms", metric_value(total)}};
        record["center_ao_mean"] = metric_value(report.measures.center_ao_mean);
        record["corner_ao_mean"] = metric_value(report.measures.corner_ao_mean);
        record["blur_gradient_reduction"] = metric_value(report.measures.blur_gradient_reduction);
    };
}

}  // namespace qv::viewer::capture
