// Values the geo tests share.
#pragma once

#include <cstdint>
#include <limits>

#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::projection::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The built-in definition of a code the test knows to be built in.
inline ProjectionDefinition epsg(std::uint32_t code) { return epsg_projection_definition(code).value(); }

}  // namespace qv::geo::projection::testing
