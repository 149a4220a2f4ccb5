// How the sky and fog settings are held to the ranges their shaders can
// use: NaN always takes the lower bound, so no shader ever sees it.
#pragma once

#include <algorithm>
#include <cmath>

namespace qv::viewer {

inline float held_to(float v, float low, float high) { return std::isnan(v) ? low : std::clamp(v, low, high); }
inline float non_negative(float v) { return std::isnan(v) || v < 0.0f ? 0.0f : v; }

}  // namespace qv::viewer
