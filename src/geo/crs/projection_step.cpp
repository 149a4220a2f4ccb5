/*
 * Translates projection errors for the step template: a domain error in 2D becomes InvalidBounds
 * with the plain message, while other failures become TransformFailed with the error's display
 * text.
 */
#include "geo/crs/projection_step.hpp"

namespace qv::geo::crs {

gis::GisError from_proj_error(const projection::ProjError& error, Dimensions dimensions) {
    if (dimensions == Dimensions::Two && error.kind() == projection::ProjError::Kind::Domain) {
        return gis::GisError::invalid_bounds(error.message());
    }
    return gis::GisError::transform_failed(error.display());
}

qv::Unexpected<gis::GisError> not_finite_input() {
    return gis::fail(gis::GisError::transform_failed("coordinate values must be finite"));
}

}  // namespace qv::geo::crs
