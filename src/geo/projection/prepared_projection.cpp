/*
 * Keeps a definition together with the transverse Mercator constants worked out in the
 * constructor; whether that optional is filled decides if a point takes the prepared path or the
 * definition's own dispatch.
 */
#include "geo/projection/prepared_projection.hpp"

#include <utility>

namespace qv::geo::projection {

PreparedProjection::PreparedProjection(ProjectionDefinition definition) : definition_(std::move(definition)) {
    // Reads the member, since the parameter has already been moved from.
    if (definition_.kind() == ProjectionKind::TransverseMercator) {
        transverse_mercator_ = definition_.params<TransverseMercator>()->constants();
    }
}

ProjResult<ProjectedXY> PreparedProjection::forward(double lon_deg, double lat_deg) const {
    if (transverse_mercator_) {
        // params() is not null here: the optional is filled only for the kind whose factory stores
        // this record.
        return definition_.params<TransverseMercator>()->forward(lon_deg, lat_deg, *transverse_mercator_);
    }
    return definition_.forward(lon_deg, lat_deg);
}

ProjResult<LonLat> PreparedProjection::inverse(double x, double y) const {
    if (transverse_mercator_) return definition_.params<TransverseMercator>()->inverse(x, y, *transverse_mercator_);
    return definition_.inverse(x, y);
}

}  // namespace qv::geo::projection
