// TerrainRenderer.pick_visibility_pixels: the triangle identities the
// latest visibility-shaded frame shows at given pixels.
#pragma once

#include "py/binding_catalog.hpp"
#include "terrain/renderer/renderer.hpp"

namespace qv::py::terrain {

void add_visibility_pick_methods(pyb::class_<qv::terrain::renderer::TerrainRenderer>& cls);

}  // namespace qv::py::terrain
