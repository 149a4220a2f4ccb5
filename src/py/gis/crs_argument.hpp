// CRS arguments as Python callers write them: None, an EPSG code as an int,
// an authority string or WKT, a dict of name/code/wkt, or a dict describing
// a custom projection by its method and parameters. Every geospatial
// function reads its CRS through extract_crs, so one form reads the same
// everywhere.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "geo/crs/crs_spec.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// None (or a null handle) gives no CRS. Refusals are raised: the
// CRS record's own InvalidCrs errors, "crs must be a string, dict, or
// None" for any other object, and the interpreter's conversion errors of
// projection parameters unchanged.
std::optional<geo::crs::CrsSpec> extract_crs(const pyb::handle& value);
// The same where a CRS is required: None is MissingCrs "missing_crs: CRS
// argument is required".
geo::crs::CrsSpec required_crs(const pyb::handle& value);

// extract_crs and required_crs for the geometry operations: a code or
// text the CRS parser refuses is refused in the terms of their CRS
// classification where it is an EPSG code outside its table.
std::optional<geo::crs::CrsSpec> extract_geometry_crs(const pyb::handle& value);
geo::crs::CrsSpec required_geometry_crs(const pyb::handle& value);

// A str as it is, anything else through str(); its failures pass through.
std::string py_value_to_string(const pyb::handle& value);

// An unsigned 32-bit integer under the index protocol (True is 1, a float
// never), or nothing; the interpreter's error is cleared.
std::optional<std::uint32_t> index_as_u32(const pyb::handle& value);

}  // namespace qv::py::gis
