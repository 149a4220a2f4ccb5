// The vertical reference a raster source's values are given in. Only these
// four names are ever accepted: a height is meaningless without knowing
// what it is measured from, so an unknown name is refused, not guessed.
#pragma once

#include <cstdint>
#include <string_view>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::scene_domain {

class DemHeightSystem {
public:
    enum Value : std::uint8_t { Unspecified, OrthometricEgm96, Ellipsoidal, ChartDatum };

    constexpr DemHeightSystem(Value value = Unspecified) noexcept : value_(value) {}

    // "unspecified", "orthometric_egm96", "ellipsoidal" or "chart_datum",
    // matched exactly; anything else is InvalidArgument 'invalid_argument:
    // unsupported height_system "Ellipsoidal"'.
    static gis::GisResult<DemHeightSystem> parse(std::string_view text);

    constexpr Value value() const noexcept { return value_; }
    std::string_view name() const noexcept;
    constexpr bool operator==(const DemHeightSystem&) const = default;

private:
    Value value_;
};

}  // namespace qv::geo::scene_domain
