// The clamps of the settings and effects, each explicit about NaN: some
// ranges take a NaN to a bound, others keep it so that a broken value stays
// visible, as each setter documents.
#pragma once

#include "foundation/util/float_bounds.hpp"

namespace qv::scene::settings {

// min(1, max(0, x)), with NaN taken as 0.
inline float clamp01(float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// x held to [lo, hi]; a NaN stays NaN.
inline float clamp_keep_nan(float x, float lo, float hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }

// max(x, minimum), with NaN taken as the minimum.
using foundation::util::at_least;

}  // namespace qv::scene::settings
