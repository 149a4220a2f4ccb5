// VectorInfo, the vector metadata record, in its Python forms: an instance
// of the read-only class VectorInfo, the info dict of twelve keys that read
// results carry, and the record rebuilt from either of them. Every getter
// builds new objects, so changing a returned list leaves the record as it is.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "geo/vector_info/vector_info.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// A new VectorInfo instance that owns the record.
pyb::object vector_info_to_py(geo::vector_info::VectorInfo info);
// "path", "driver", "layer_name", "layer_count", "geometry_type",
// "feature_count", "schema", "crs_wkt", "crs_authority", "bounds" (a tuple),
// "is_georeferenced", "warnings", in this order; absent values are None.
pyb::dict vector_info_to_py_dict(const geo::vector_info::VectorInfo& info);
// One dict per field: "name", "type", "nullable", "width", "precision".
pyb::list schema_to_py(const std::vector<geo::vector_info::SchemaField>& schema);

// The record of a VectorInfo instance; null for any other object.
const geo::vector_info::VectorInfo* vector_info_record(const pyb::handle& value);

// A copy of a VectorInfo's record, or the record an info dict describes,
// missing keys defaulted (no path, driver "GeoJSON", one layer, geometry
// type "Unknown", no features, no CRS or bounds, not georeferenced). Raises
// the ValueError of InvalidArgument "source info must be a VectorInfo or
// dict", "schema must be a list of field dicts", "schema entries must be
// dicts", "warnings must be a list of warning dicts", "warning entries must
// be dicts" or "{key} is required"; a value of the wrong type raises the
// conversion's own TypeError or OverflowError.
geo::vector_info::VectorInfo vector_info_from_info_value(const pyb::handle& value);

// The metadata record of a vector source, in this order: a VectorInfo; a
// str path, read (with the layer); a dict whose "vector_info" is a
// VectorInfo; a dict holding "geometry_type" and "feature_count" (itself an
// info dict); a dict with an "info" member (rebuilt from it). Nothing for
// any other value. Reading errors raise.
std::optional<geo::vector_info::VectorInfo> vector_info_from_source(const pyb::handle& source,
                                                                    const std::optional<std::string>& layer);

}  // namespace qv::py::gis
