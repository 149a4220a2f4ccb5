// What an encoder failure becomes in the geospatial layer: WriteFailed with
// the encoder's own text (for an operating-system error, the system's).
#pragma once

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::raster_write {

template <class T>
gis::GisResult<T> from_encoder(Result<T> result) {
    if (!result.ok()) return gis::fail(gis::GisError::write_failed(result.error().message()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

}  // namespace qv::geo::raster_write
