// What comes back from a GPU level-of-detail selection: the readback bytes
// read as a selection result, and the draining of the readbacks that have
// completed since the last look.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// A readback is the 16-byte header (visible count, total triangles, two
// zero words) and room for `capacity` 56-byte tile records. Only the first
// min(visible count, capacity) records are the selection; the culled count
// is what the capacity leaves (0 when the count claims more). Bytes of any
// other length: Readback error "LOD selection readback size drift".
Result<LodSelectionResult> parse_lod_selection_readback(std::span<const std::uint8_t> bytes, std::uint32_t capacity);

// Takes every selection readback that has completed, oldest first, without
// waiting for the device. Returns the one whose ticket tag is `wanted`
// (with its tag) as soon as it is found; the others are consumed and
// dropped, so without `wanted` nothing is returned. Nothing as well for
// geometry without a GPU selection. A readback that failed to map ends the
// call with its Readback error ("LOD selection callback dropped", or "LOD
// selection map failed: " and the device's text).
Result<std::optional<std::pair<LodSelectionResult, std::uint64_t>>> drain_completed_lod_selection(
    TerrainScene& scene, std::optional<std::uint64_t> wanted);

}  // namespace qv::terrain::renderer
