/*
 * Copies the geometry out of each feature, leaving the features intact for the caller, and stops
 * at the first refused feature, so the result is a full list or an error.
 */
#include "geo/vector_boundary/boundary_geometries.hpp"

#include <utility>

#include "geo/vector_read/feature_values.hpp"

namespace qv::geo::vector_boundary {

gis::GisResult<std::vector<nlohmann::json>> boundary_geometries(const std::vector<nlohmann::json>& features) {
    std::vector<nlohmann::json> geometries;
    geometries.reserve(features.size());
    for (const nlohmann::json& feature : features) {
        auto geometry = vector_read::feature_geometry(feature);
        if (!geometry.ok()) return gis::fail(std::move(geometry).error());
        geometries.push_back(*geometry.value());
    }
    return geometries;
}

}  // namespace qv::geo::vector_boundary
