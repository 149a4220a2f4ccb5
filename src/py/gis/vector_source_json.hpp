// The `vectors` argument of the burning functions as one GeoJSON value: a
// str is the path of a vector file, read whole; anything else is taken as
// JSON-compatible GeoJSON.
#pragma once

#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>

namespace qv::py::gis {

namespace pyb = pybind11;

// A str (or str subclass) path becomes {"type": "FeatureCollection",
// "features": the features read, "info": the read's record as
// geo::vector_info::vector_info_json gives it (the burning functions take the source's
// CRS from its crs_authority and crs_wkt), "warnings": [{code, message,
// field}]}, the reader's error raised; any other object is converted
// strictly (a path object is not a path).
nlohmann::json vector_source_to_json(const pyb::handle& vectors);

}  // namespace qv::py::gis
