// The probe steps of a terrain frame: bake (or reuse) the irradiance probes
// and the reflection probes for the frame's heights and settings, and
// upload them into the scene's group-6 resources.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "terrain/params/probe_settings.hpp"
#include "terrain/probes/height_grid.hpp"
#include "terrain/probes/irradiance_bake.hpp"
#include "terrain/probes/reflection_bake.hpp"
#include "terrain/probes/reflection_surface.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Writes the records into the probe storage buffer, replacing it with a
// new "terrain.probes.ssbo" when the record count changed (a creation
// failure keeps the old one and is returned), then the 48-byte grid
// uniform. The report counts 48 uniform bytes when `report_count` > 0 and
// report_count x 144 storage bytes.
Result<void> upload_probe_data(TerrainScene& scene, const terrain::probes::ProbeGridUniforms& uniforms,
                               std::span<const terrain::probes::GpuProbeData> records, std::uint32_t report_count);

// The irradiance probe step. Disabled: the inactive uniform with one zero
// record. Otherwise bakes when the key differs from the last bake's (a
// frame with probes off leaves the bake for a later frame to reuse) and
// uploads the grid's uniform and records.
Result<void> prepare_probes(TerrainScene& scene, const terrain::params::ProbeSettingsNative& settings,
                            const terrain::probes::HeightGrid& heights, float span, float height_scale,
                            std::uint64_t heightmap_identity);

// Releases the reflection-probe texture, points the active view at the
// fallback and zeroes the report's probe count, mip count and texture bytes.
Result<void> clear_reflection_probe_texture(TerrainScene& scene);

// The reflection probe step. Disabled: clears the texture and writes the
// inactive uniform. Otherwise bakes when the key differs (or the texture
// is gone), uploads every probe's chain into
// "terrain.reflection_probes.texture" (layer = probe x 6 + face) and writes
// the active uniform. A texture that cannot be created is returned as the
// error, with the previous texture and bake kept.
Result<void> prepare_reflection_probes(TerrainScene& scene,
                                       const terrain::params::ReflectionProbeSettingsNative& settings,
                                       const terrain::probes::SurfaceShading& shading,
                                       const terrain::probes::ReflectionEnvironment& environment,
                                       const terrain::probes::HeightGrid& heights, float span, float height_scale,
                                       std::uint64_t heightmap_identity);

}  // namespace qv::terrain::renderer
