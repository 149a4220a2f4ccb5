// The CPU visibility oracle's methods of TerrainRenderer: the identity each
// pixel shows by the oracle, and the oracle itself as JSON.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain/renderer/renderer.hpp"

namespace qv::py::terrain {

void add_visibility_oracle_methods(pybind11::class_<qv::terrain::renderer::TerrainRenderer>& cls);

}  // namespace qv::py::terrain
