// The input of one geometry operation: a bare geometry, a Feature or (when
// the operation takes one) a FeatureCollection, parsed into geometries, with
// the CRS metadata of its "info" members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

struct NormalizedInput {
    // One for a geometry or a Feature; one per feature, in order, for a
    // FeatureCollection (possibly none).
    std::vector<vector::geometry::Geometry> geometries;
    // "FeatureCollection", or the type name of the single geometry (a
    // Feature reports its geometry's type, "Empty" for a null one).
    std::string input_geometry_type;
    // {"authority", "source_kind": "vector", "wkt"}; none when the input
    // carries no CRS metadata.
    std::optional<nlohmann::json> crs_metadata;
    // Features of a collection; members of a GeometryCollection; else 1.
    std::uint64_t input_count = 0;
};

gis::GisResult<NormalizedInput> normalize_input(const nlohmann::json& value, bool allow_feature_collection);

// What normalize_input gives for the geometry written as a bare GeoJSON
// geometry without CRS metadata.
NormalizedInput bare_geometry_input(vector::geometry::Geometry geometry);

// The "crs_authority" and "crs_wkt" members of the value's "info" object,
// copied as they are; none when the value has no info object or both are
// missing or null.
std::optional<nlohmann::json> extract_crs_metadata(const nlohmann::json& value);

// The metadata standing for a whole collection: its own, else the first
// feature's that has any. Every CRS on the way must agree ("crs_mismatch:
// FeatureCollection CRS {a} conflicts with {b}").
gis::GisResult<std::optional<nlohmann::json>> merged_feature_collection_crs(const std::optional<nlohmann::json>& own,
                                                                            const nlohmann::json& features);

}  // namespace qv::geo::vector_geometry
