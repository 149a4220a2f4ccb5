// The terrain program's two per-frame shading blocks, as the host fills
// them: TerrainShadingUniforms (176 bytes) and OverlayUniforms (128 bytes).
#pragma once

#include <array>

namespace qv::terrain::frame_values {

using ShadingBlock = std::array<float, 44>;
using OverlayBlock = std::array<float, 32>;

}  // namespace qv::terrain::frame_values
