// Numbers in SVG path text: fixed notation, correctly rounded, without
// trailing zeros or a bare point, and never "-0".
#pragma once

#include <string>

namespace qv::text::shaping {

// `precision` digits after the point before zeros are dropped; NaN and the
// infinities print as "NaN", "inf" and "-inf".
std::string coordinate(float value, unsigned precision);

}  // namespace qv::text::shaping
