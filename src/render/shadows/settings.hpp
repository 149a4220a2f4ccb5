// The shadow settings chosen from Python (class ShadowSettings) and the
// 48-byte native record they convert to. The Python object keeps the values,
// not the record: it converts on construction and on every memory estimate.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/result.hpp"
#include "render/shadows/technique.hpp"

namespace qv::render::shadows {

struct ShadowSettings {
    std::uint32_t tech = 1;
    std::uint32_t map_res = 2048;
    float bias = 0.0f;
    float normal_bias = 0.0f;
    float softness = 0.0f;
    float pcss_blocker_radius = 0.0f;
    float pcss_filter_radius = 0.0f;
    float light_size = 0.0f;
    float moment_bias = 0.0f;
    std::uint32_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(ShadowSettings) == 48);

struct PyShadowSettings {
    std::string technique = "PCF";
    std::uint32_t map_res = 2048;
    float bias = 0.002f;
    float normal_bias = 0.5f;
    float softness = 1.25f;
    float pcss_blocker_radius = 0.03f;
    float pcss_filter_radius = 0.06f;
    float light_size = 0.25f;
    float moment_bias = 0.0005f;

    // The record, or the first failed check's message as an InvalidArgument
    // error. NaN passes every float check (the checks are ordered
    // comparisons).
    Result<ShadowSettings> to_native() const;
    // MiB of the depth map plus, for the moment techniques, the moment map.
    Result<double> memory_mb() const;
};

}  // namespace qv::render::shadows
