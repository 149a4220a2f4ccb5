// Polygonal GeoJSON between Python and the engine's geometry without a JSON
// value between, where the coordinates are most of what crosses: plain
// Polygon and MultiPolygon dicts read straight into rings, and linear and
// polygonal results written straight from them, the same as the JSON way
// gives.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "py/gis/py_json.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::py::gis {

// json_to_py(geometry_value(geometry)) for a geometry that passed
// check_writable: None for Empty, else {"coordinates", "type"} with every
// position a list [x, y] of floats. The key and type strings are shared
// through `shared`. Call with the lock held.
pyb::object geometry_to_py(const vector::geometry::Geometry& geometry, JsonToPy& shared);

// The result dict of an operation on geometries, {"geometry", "operation"}
// (keys in ascending order, as json_to_py writes an object's), with the
// collector paused while it is made. Call with the lock held.
pyb::object geometry_result_to_py(const vector::geometry::Geometry& geometry, nlohmann::json operation);

// The geometries of a list or tuple of plain polygonal GeoJSON dicts, each
// of the exact builtin types throughout: a dict with the keys "type"
// ("Polygon" or "MultiPolygon") and "coordinates" alone, non-empty lists
// or tuples of rings (and of polygons) down to positions of exactly two
// finite floats. What parse_geometry gives for each; nothing for any other
// value, which the JSON way then reads with its own errors. Reading these
// runs no Python code. Call with the lock held.
std::optional<std::vector<vector::geometry::Geometry>> plain_polygonal_geometries(const pyb::handle& value);

// The same for one such dict.
std::optional<vector::geometry::Geometry> plain_polygonal_geometry(const pyb::handle& value);

}  // namespace qv::py::gis
