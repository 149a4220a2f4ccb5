// A projection definition ready for many points: the constants its formulas
// derive from the parameters alone (the transverse Mercator's series and
// scale) are computed once, when it is prepared. Every point gives exactly
// the definition's own forward and inverse, values and errors.
#pragma once

#include <optional>

#include "geo/projection/projection_definition.hpp"

namespace qv::geo::projection {

class PreparedProjection {
public:
    explicit PreparedProjection(ProjectionDefinition definition);

    const ProjectionDefinition& definition() const noexcept { return definition_; }

    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    ProjResult<LonLat> inverse(double x, double y) const;

private:
    ProjectionDefinition definition_;
    std::optional<TransverseMercator::Constants> transverse_mercator_;
};

}  // namespace qv::geo::projection
