// One boundary geometry from a GeoJSON polygon file: the features that pass
// an optional attribute comparison, optionally moved into another CRS, and
// their geometry: the one kept feature's own, the exact union of all kept
// polygons, or a GeometryCollection of them. A complete result or the
// first error; nothing is kept between calls.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_boundary {

struct BoundaryRequest {
    std::string path;
    std::optional<std::string> layer;  // the layer name the file must have
    std::optional<std::string> where;  // one comparison (where_clause.hpp)
    bool union_kept = true;            // false: a GeometryCollection of the kept geometries
    std::optional<geo::crs::CrsSpec> dst_crs;
};

// In this order, the first failure ending the call: the read (no filters
// but the layer); the clause, parsed when there is a feature to test (a
// file without features never reports a clause error), the metadata record
// then rebuilt over the kept features; the reprojection of the kept
// features; every kept feature must hold a valid Polygon or MultiPolygon
// (InvalidGeometry "invalid_geometry: Feature requires geometry", or the
// check's refusal under the name "load_boundary"); the union's CRS
// classification and the union itself. Nothing kept: no geometry and an
// "empty_feature_set" warning unless the record has one; a geometry whose
// type differs from the kept features' adds "geometry_type_changed".
// "changed" is whether the geometry is not simply the file's single
// feature's, or the collection of all its features.
gis::GisResult<nlohmann::json> load_boundary(BoundaryRequest request);

}  // namespace qv::geo::vector_boundary
