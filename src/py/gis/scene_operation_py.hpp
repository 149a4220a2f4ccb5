// The "operation" entry of the scene-preparation results: which function
// ran, how many inputs it consumed and outputs it made, whether it changed
// the data, and the warnings it raised.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "geo/gis/raster_warning.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// {"name", "source_kind": "memory", "input_count", "output_count",
// "input_crs": None, "output_crs": None, "target_grid": None, "changed",
// "warnings"}, in this order.
pyb::dict operation_py(std::string_view name, std::uint64_t input_count, std::uint64_t output_count, bool changed,
                       std::vector<geo::gis::RasterWarning> warnings);

}  // namespace qv::py::gis
