// The base clipmap mesh of a rebuild and the morph adjustments the frame
// makes to it: rings whose streamed data is incomplete are drawn fully
// morphed towards the next coarser level, and a compiled animation frame
// scales each ring's morph weights.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "terrain/clipmap/config.hpp"
#include "terrain/clipmap/level.hpp"
#include "foundation/core/error.hpp"
#include "terrain/renderer/inputs/clipmap/geometry_key.hpp"

namespace qv::terrain::renderer {

// The flat mesh around `center` over the extent: "flat clipmap mesh
// generation failed: " and the generator's message on failure.
Result<terrain::clipmap::ClipmapMesh> flat_base_mesh(const terrain::clipmap::ClipmapConfig& config, std::array<float, 2> center,
                                            float terrain_extent);

// Ring k not ready, or its next level not ready: every positive morph
// weight of its vertex range becomes exactly 1 (skirts, zeros and NaNs stay).
// A ring without a readiness entry counts as not ready.
void force_unready_ring_morph(terrain::clipmap::ClipmapMesh& mesh, std::span<const RingReadiness> readiness);

// Every non-skirt vertex whose ring level (ring index, or -index - 1 for
// planetary vertices, truncated and saturated) has a weight in `weights`
// (first match) gets its morph weight multiplied by it.
void apply_compiled_ring_weights(terrain::clipmap::ClipmapMesh& mesh,
                                 std::span<const std::pair<std::uint32_t, float>> weights);

}  // namespace qv::terrain::renderer
