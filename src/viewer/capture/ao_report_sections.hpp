// What the ambient-occlusion captures merge into the report record: the
// split's highlight check, and the buffers grid's settings, timings and
// measures, as updates for write_p5_meta.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/capture/ao_grid_measures.hpp"
#include "viewer/capture/report_meta.hpp"

namespace qv::viewer::capture {

// Sets "specular_preservation" to the text (specular_preservation_text).
ReportUpdate specular_preservation_update(std::string text);

// The occlusion chain as the grid capture left it.
struct AoGridReport {
    std::uint32_t technique = 0;  // 0 SSAO, 1 GTAO
    float radius = 0.0f;
    float intensity = 0.0f;
    float bias = 0.0f;
    std::uint32_t num_samples = 0;
    float temporal_alpha = 0.0f;
    bool temporal_enabled = false;
    float ao_ms = 0.0f;
    float blur_ms = 0.0f;
    float temporal_ms = 0.0f;
    AoGridMeasures measures;
};

// Sets "technique" ("SSAO" or "GTAO"), "params" (radius, intensity, bias,
// temporal_alpha, temporal_enabled, blur always true, samples and the
// reported directions), "timings_ms" (the three passes and "total_ms",
// their single-precision sum) and the three measures, each replaced whole.
ReportUpdate ao_grid_update(const AoGridReport& report);

}  // namespace qv::viewer::capture
