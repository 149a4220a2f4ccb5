// The small value types the terrain scene and the units it owns share, by
// the renderer's names for them: kept apart from scene.hpp so that a unit
// the scene holds by value can name them without including the scene. They
// are declared below the renderer (terrain/frame_values), where its callers
// name them too.
#pragma once

#include "terrain/frame_values/height_paging.hpp"
#include "terrain/frame_values/shared_resources.hpp"

namespace qv::terrain::renderer {

using frame_values::HeightPagingBinding;
using frame_values::SharedBuffer;
using frame_values::SharedTexture;
using frame_values::ViewedTexture;

}  // namespace qv::terrain::renderer
