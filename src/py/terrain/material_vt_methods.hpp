// TerrainRenderer's methods of the material virtual texture: registering
// image sources, statistics, feedback and provenance readers, and the test
// seams that steer paging.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain/renderer/renderer.hpp"

namespace qv::py::terrain {

// Registration, statistics, the test seams and the feedback reader.
void add_material_vt_methods(pybind11::class_<qv::terrain::renderer::TerrainRenderer>& cls);
// The provenance readers.
void add_material_vt_provenance_methods(pybind11::class_<qv::terrain::renderer::TerrainRenderer>& cls);

}  // namespace qv::py::terrain
