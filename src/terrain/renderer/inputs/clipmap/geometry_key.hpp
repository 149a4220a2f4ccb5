// The clipmap geometry key of a frame and its comparison, bit for bit: a
// frame whose key equals the stored provider's reuses it, any difference
// rebuilds all of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "terrain/clipmap/config.hpp"
#include "terrain/renderer/state/clipmap_geometry_key.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::renderer {

// Floats compare by bit pattern: 0.0 and -0.0 differ, equal NaNs match.
bool same_geometry_key(const ClipmapGeometryKey& a, const ClipmapGeometryKey& b) noexcept;

// SipHash-1-3 (zero keys) over the curve mode's bytes and 0xFF, the bit
// patterns of strength and power, then each lookup-table value (no length).
std::uint64_t height_curve_hash(const terrain::params::TerrainParams& params) noexcept;

// The terrain extent every clipmap step uses: the span, at least 1 (a NaN
// span gives 1).
float clipmap_terrain_extent(float terrain_span) noexcept;

// The span the clipmap vertex stage places flat vertices over (its
// horizontal spacing): max(terrain_span, 0.001), a NaN span staying NaN
// as it does there.
float clipmap_placement_span(float terrain_span) noexcept;

// Culling "hzb_two_phase" exactly (case-sensitive).
bool two_phase_culling_requested(const terrain::params::TerrainParams& params) noexcept;

// Readiness of `ring_count` rings. Without a height streaming runtime every
// ring is ready, unless the globe scene's waypoint weight (when set) is at
// most 0, which makes every ring unready.
std::vector<RingReadiness> unstreamed_ring_readiness(std::uint32_t ring_count,
                                                     std::optional<float> waypoint_terrain_weight);

// The key of a flat frame without a streaming runtime.
ClipmapGeometryKey flat_clipmap_geometry_key(const terrain::params::TerrainParams& params,
                                             const terrain::clipmap::ClipmapConfig& config,
                                             std::span<const RingReadiness> readiness,
                                             std::array<float, 2> render_center, std::uint64_t height_digest);

}  // namespace qv::terrain::renderer
