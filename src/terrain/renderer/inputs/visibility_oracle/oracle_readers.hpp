// What callers read from the scene's CPU visibility oracle: the identity a
// pixel shows, and the oracle as JSON. Both first complete a rebuild that a
// frame left waiting for its GPU tile selection, then build the oracle the
// latest frame left unbuilt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "render/picking/visibility_id.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// One answer per pixel, in order: None for background. Without an oracle:
// "no CPU BVH visibility oracle is available".
Result<std::vector<std::optional<render::picking::VisibilityIdentity>>> pick_visibility_pixels_cpu(
    TerrainScene& scene, std::span<const std::array<std::uint32_t, 2>> pixels);

Result<std::string> visibility_cpu_frame_json(TerrainScene& scene);

}  // namespace qv::terrain::renderer
