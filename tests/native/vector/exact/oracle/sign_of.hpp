// The sign a caller reads from a predicate's value: NaN counts as zero.
#pragma once

namespace qv::vector::exact::testing {

inline int sign_of(double v) { return v > 0.0 ? 1 : v < 0.0 ? -1 : 0; }

}  // namespace qv::vector::exact::testing
