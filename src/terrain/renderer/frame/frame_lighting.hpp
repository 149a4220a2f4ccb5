// Per-frame lights and GPU timing of the terrain: the sun light of the
// settings, and the certificate passes made from the frame's timing scopes.
#pragma once

#include <optional>

#include "render/lighting/gpu/light_buffer.hpp"
#include "terrain/params/light_settings.hpp"
#include "repro/timing/gpu_timing.hpp"

namespace qv::terrain::renderer {

// The one light of a frame without overrides: the settings' sun, or, for
// an intensity at or below 0 (or NaN), a white light of intensity 0 along +Y.
render::lighting::Light sun_light(const terrain::params::LightSettingsNative& light);

// The timing configuration of terrain frames: "quarvex", 32 queries,
// timestamps on, the rest off.
repro::timing::GpuTimingConfig terrain_timing_config();

// Submits what the manager still holds, reads every submitted scope (waiting
// for the GPU) and records each as a certificate pass; failures are logged,
// never returned.
void record_render_timings(std::optional<repro::timing::GpuTimingManager>& manager);

}  // namespace qv::terrain::renderer
