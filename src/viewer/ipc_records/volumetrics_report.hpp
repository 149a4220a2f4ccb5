// The volumetrics report: which density volumes the terrain scene's
// volumetrics pass packed into its atlas, as the viewer answers a peer. The
// pass builds it with `build_volumetrics_report` each time it runs; the
// server writes the published copy with `volumetrics_report_json`.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_state/published_records.hpp"

namespace qv::viewer::ipc_records {

// At most this many volumes reach the atlas; later ones are ignored.
inline constexpr std::size_t kMaxAtlasVolumes = 4;

// The volume as the pass uses it: preset "localized_haze" or "plume" exactly,
// else "valley_fog"; size at least 1.0 and resolution 8..96 per axis; the
// density scale, edge softness, noise strength, ceiling and plume spread
// clamped into their ranges; centre, floor offset, wind and seed unchanged.
commands::ViewerDensityVolumeConfig normalize_density_volume(commands::ViewerDensityVolumeConfig volume);

// The first four volumes, normalised, stacked along z in list order: the
// atlas is as wide and deep as the largest x and y resolutions and as tall as
// the z resolutions together. `raymarch_steps` and `half_res` are the
// settings in effect; without volumes there is no atlas and the allocation id
// is not reported.
ipc_state::TerrainVolumetricsReport build_volumetrics_report(std::span<const commands::ViewerDensityVolumeConfig> volumes,
                                                  std::uint32_t raymarch_steps, bool half_res,
                                                  std::uint64_t atlas_allocation_id);

// Compact JSON, members in their fixed order; numbers in the shortest form
// that reads back to the same 32-bit float, non-finite ones as null.
std::string volumetrics_report_json(const ipc_state::TerrainVolumetricsReport& report);

}  // namespace qv::viewer::ipc_records
