// TerrainRenderer's methods of the material virtual texture: registering
// image sources, statistics, feedback and provenance readers, and the test
// seams that steer paging.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain_renderer/renderer.hpp"

namespace qv::py::terrain {

void add_material_vt_methods(pybind11::class_<terrain_renderer::TerrainRenderer>& cls);

}  // namespace qv::py::terrain
