#include "geo/crs/projection_step.hpp"

namespace qv::crs {

gis::GisError from_proj_error(const geo::ProjError& error, Dimensions dimensions) {
    if (dimensions == Dimensions::Two && error.kind() == geo::ProjError::Kind::Domain) {
        return gis::GisError::invalid_bounds(error.message());
    }
    return gis::GisError::transform_failed(error.display());
}

qv::Unexpected<gis::GisError> not_finite_input() {
    return gis::fail(gis::GisError::transform_failed("coordinate values must be finite"));
}

}  // namespace qv::crs
