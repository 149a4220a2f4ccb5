// The failure of the geometry layer: a kind and a complete message led by a
// snake_case code ("invalid_geometry: ..."). The geospatial layer turns it
// into its own error of the same kind and text.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/result.hpp"

namespace qv::vector::geometry {

enum class GeometryErrorKind : std::uint8_t {
    // Malformed or unsupported input, and refusals of the overlay.
    InvalidGeometry,
};

struct GeometryError {
    GeometryErrorKind kind = GeometryErrorKind::InvalidGeometry;
    std::string message;
};

template <class T>
using GeometryResult = Result<T, GeometryError>;

inline Unexpected<GeometryError> invalid_geometry(std::string message) {
    return unexpected(GeometryError{GeometryErrorKind::InvalidGeometry, std::move(message)});
}

}  // namespace qv::vector::geometry
