// Which terrain triangle the latest visibility-shaded frame shows at given
// pixels: the identities of the scene's visibility buffer, read back on the
// GPU and decoded; and the same question put to the scene's CPU visibility
// oracle, and that oracle as JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/picking/visibility_id.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// One answer per pixel, in order: None for background, else the decoded
// (tile_id, triangle_id). Render errors: "no completed visibility render is
// available" until a visibility-shaded frame wrote the identities, and
// again after a forward-shaded clipmap frame cleared them (also for an
// empty list);
// "visibility pick coordinate is outside the texture" for any pixel past
// its width or height, before any GPU work; "visibility picking callback
// dropped" and "visibility picking map failed: " + the device's text; the
// readback buffer's creation error. Holds the buffer's lock throughout.
Result<std::vector<std::optional<render::picking::VisibilityIdentity>>> pick_visibility_pixels(
    TerrainScene& scene, std::span<const std::array<std::uint32_t, 2>> pixels);

// The CPU oracle's readers first complete a rebuild that a frame left
// waiting for its GPU tile selection, then build the oracle the latest frame
// left unbuilt. One answer per pixel, in order: None for background. Without
// an oracle: "no CPU BVH visibility oracle is available".
Result<std::vector<std::optional<render::picking::VisibilityIdentity>>> pick_visibility_pixels_cpu(
    TerrainScene& scene, std::span<const std::array<std::uint32_t, 2>> pixels);

Result<std::string> visibility_cpu_frame_json(TerrainScene& scene);

}  // namespace qv::terrain::renderer
