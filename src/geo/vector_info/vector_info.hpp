// The metadata record of every vector source and result: where the data came
// from, how many features it holds, their geometry type, the inferred
// attribute schema, the CRS, the extent and the warnings gathered on the
// way. A plain value: copies are deep, and every outward form (JSON, the
// Python class, the Python dict) is built fresh from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/vector_crs/vector_crs_fields.hpp"

namespace qv::geo::vector_info {

// One attribute column. Inference fills `nullable` and leaves `width` and
// `precision` unset; records rebuilt from Python may carry any of them.
struct SchemaField {
    std::string name;
    // "null", "boolean", "integer", "float", "string", "array", "object"
    // or "mixed".
    std::string type;
    std::optional<bool> nullable;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> precision;

    bool operator==(const SchemaField&) const = default;
};

// The CRS fields (`crs_wkt`, `crs_authority`) come from VectorCrsFields, so
// a record is what CRS resolution (crs_spec_from_vector_crs_fields) reads.
struct VectorInfo : vector_crs::VectorCrsFields {
    std::string path;  // empty when the data came from no file
    std::string driver = "GeoJSON";
    std::optional<std::string> layer_name;
    std::uint32_t layer_count = 1;
    // A GeoJSON geometry type name, "Empty", "Unknown" or "Mixed".
    std::string geometry_type = "Unknown";
    std::uint64_t feature_count = 0;
    std::vector<SchemaField> schema;  // in ascending byte order of the names when inferred
    // min x, min y, max x, max y of all geometries.
    std::optional<gis::Bounds> bounds;
    bool is_georeferenced = false;
    std::vector<gis::RasterWarning> warnings;  // in the order they were added

    // VectorInfo(path="a.geojson", driver="GeoJSON", layer_name=Some("a"),
    // feature_count=3): texts quoted with escapes, None without a layer.
    std::string repr() const;
};

}  // namespace qv::geo::vector_info
