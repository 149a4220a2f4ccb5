// The offline accumulation methods of TerrainRenderer: begin and end a
// session, add batches of jittered samples, read convergence metrics,
// resolve, upload and tone-map HDR frames.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain/renderer/renderer.hpp"

namespace qv::py::terrain {

void add_offline_accumulation_methods(pybind11::class_<qv::terrain::renderer::TerrainRenderer>& cls);

}  // namespace qv::py::terrain
