// The lower bound settings put on a float. Written so that a NaN, which
// compares false everywhere, takes the bound as a value below it does.
#pragma once

namespace qv::foundation::util {

inline float at_least(float value, float floor) noexcept { return value >= floor ? value : floor; }

}  // namespace qv::foundation::util
