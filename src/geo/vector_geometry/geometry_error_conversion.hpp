// A failure of the geometry layer as the geospatial layer's error: the same
// kind and the same text.
#pragma once

#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry_error.hpp"

namespace qv::geo::vector_geometry {

gis::GisError to_gis_error(vector::geometry::GeometryError error);

// The value of a geometry result, or its error converted.
template <class T>
gis::GisResult<T> to_gis_result(vector::geometry::GeometryResult<T>&& result) {
    if (!result.ok()) return gis::fail(to_gis_error(std::move(result).error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

}  // namespace qv::geo::vector_geometry
