#include "geo/vector_geometry/geometry_error_conversion.hpp"

namespace qv::geo::vector_geometry {

gis::GisError to_gis_error(vector::geometry::GeometryError error) {
    switch (error.kind) {
    case vector::geometry::GeometryErrorKind::InvalidGeometry:
        return gis::GisError::invalid_geometry(std::move(error.message));
    }
    return gis::GisError::invalid_geometry(std::move(error.message));
}

}  // namespace qv::geo::vector_geometry
