// The IAU 2015 coordinate systems of the Moon (301xx) and Mars (499xx) that
// the engine supports: planetocentric, east-positive, on the body's sphere
// or (Mars only) its ellipsoid. A code is usable only with its own body,
// compared by equality with the registered Moon or Mars.
#pragma once

#include <cstdint>
#include <optional>

#include "geo/projection/body.hpp"
#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/projection_definition.hpp"

namespace qv::geo::projection {

// The reference surface of the code, or nothing for an unknown code or a
// body it does not belong to.
std::optional<Ellipsoid> iau_ellipsoid(const Body& body, std::uint32_t code);
// Whether the code is the body's geographic (longitude, latitude) system.
bool iau_geographic(const Body& body, std::uint32_t code);
// The code's map projection, or nothing (also for the geographic codes).
std::optional<ProjectionDefinition> iau_projection(const Body& body, std::uint32_t code);

}  // namespace qv::geo::projection
