// Which of the oracle's triangles a pixel centre shows, with the
// rasteriser's rules: coverage on the 1/256-pixel grid with a top-left style
// tie rule (a centre on an edge shared by two triangles belongs to exactly
// one), depth in [0, 1), nearest wins, equal depth keeps the first visited.
#pragma once

#include <cstdint>
#include <optional>

#include "render/picking/visibility_id.hpp"
#include "terrain/renderer/state/cpu_visibility_oracle.hpp"

namespace qv::terrain::renderer {

// None for background. Pixels outside the frame simply find nothing; a
// hierarchy that names entries past the oracle's lists answers None.
std::optional<render::picking::VisibilityIdentity> query_visibility_oracle(const CpuVisibilityOracle& oracle,
                                                                   std::uint32_t x, std::uint32_t y);

}  // namespace qv::terrain::renderer
