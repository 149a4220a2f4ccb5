// The target grid a resampling is asked for: an output shape in pixels, or a
// pixel size in the raster's units. A bare number is a size; a pair of
// integers is a shape.
#pragma once

#include <cstdint>
#include <variant>

namespace qv::geo::gis {

struct ResampleShape {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    bool operator==(const ResampleShape&) const = default;
};

// Kept in the order given; a single size is stored twice. Not checked here:
// the resampling functions refuse sizes that are not positive and finite.
struct ResampleResolution {
    double first = 0.0;
    double second = 0.0;
    bool operator==(const ResampleResolution&) const = default;
};

using ResampleTarget = std::variant<ResampleShape, ResampleResolution>;

}  // namespace qv::geo::gis
