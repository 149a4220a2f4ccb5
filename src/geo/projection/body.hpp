// The three bodies the geospatial and geodesy functions work on: the Earth
// (WGS 84), Mars and the Moon, with their reference ellipsoids and IAU
// rotation models. The registered bodies are constants handed out by
// reference; other code decides whether a body it was given is one of them
// by equality.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"

namespace qv::geo::projection {

enum class BodyKind : std::uint8_t { Earth = 0, Mars = 1, Moon = 2 };

struct Body {
    std::string name;
    double semi_major_m = 0.0;
    double flattening = 0.0;
    // The IAU rotation model W = W0 + Ẇ·d, d in days.
    double prime_meridian_w0_deg = 0.0;
    double rotation_rate_deg_per_day = 0.0;
    BodyKind kind = BodyKind::Earth;

    // Field by field, floats as numbers: a NaN field makes two bodies
    // unequal, and 0.0 equals −0.0.
    friend bool operator==(const Body&, const Body&) = default;
};

const Body& earth();
const Body& mars();
const Body& moon();

// The registered body of that name: white space around it is ignored and
// ASCII letters match in either case ("earth", "moon", "mars"). The error
// is the name as it was given, for the caller to word.
qv::Result<std::reference_wrapper<const Body>, std::string> body(std::string_view name);

}  // namespace qv::geo::projection
