// The height streaming methods of TerrainRenderer: enabling streaming over a
// DEM, stepping it with the camera, reading its statistics, switching it off
// and the test barrier that waits for uploads and reads.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain/renderer/renderer.hpp"

namespace qv::py::terrain {

// The statistics of one streaming step as the Python methods return them.
pybind11::dict height_streaming_stats_dict(const qv::terrain::height_streaming::HeightStreamingStats& stats);

void add_height_streaming_methods(pybind11::class_<qv::terrain::renderer::TerrainRenderer>& cls);

}  // namespace qv::py::terrain
