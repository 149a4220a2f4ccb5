// The lower bound the light setters put on their values: a NaN takes the
// bound, as a value below it does.
#pragma once

#include <algorithm>
#include <cmath>

namespace qv::scene::lights {

inline float at_least(float value, float floor) noexcept { return std::isnan(value) ? floor : std::max(value, floor); }

}  // namespace qv::scene::lights
