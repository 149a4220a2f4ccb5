// Linear and polygonal geometries written as Python GeoJSON dicts straight
// from the engine's geometry, without a JSON value between: the result the
// JSON writer and json_to_py give together, for results whose coordinates
// are most of what is returned.
#pragma once

#include <pybind11/pybind11.h>

#include "py/gis/py_json.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::py::gis {

// json_to_py(geometry_value(geometry)) for a geometry that passed
// check_writable: None for Empty, else {"coordinates", "type"} with every
// position a list [x, y] of floats. Strings and floats are shared through
// `shared`. Call with the lock held.
pyb::object geometry_to_py(const vector::geometry::Geometry& geometry, JsonToPy& shared);

}  // namespace qv::py::gis
