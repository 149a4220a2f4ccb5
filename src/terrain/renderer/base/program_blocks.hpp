// The terrain program's two per-frame shading blocks by the renderer's names
// for them (declared in terrain/frame_values, where the viewer's draw names
// them too).
#pragma once

#include "terrain/frame_values/program_blocks.hpp"

namespace qv::terrain::renderer {

using frame_values::OverlayBlock;
using frame_values::ShadingBlock;

}  // namespace qv::terrain::renderer
