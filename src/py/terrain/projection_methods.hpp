// The CPU projection methods of TerrainRenderParams.
#pragma once

#include <pybind11/pybind11.h>

#include "py/terrain/terrain_params_object.hpp"

namespace qv::py::terrain {

void add_projection_methods(pyb::class_<TerrainRenderParams>& cls);

}  // namespace qv::py::terrain
