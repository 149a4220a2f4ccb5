// Values shared by the clipmap tests (one unity batch: each is defined once).
#pragma once

#include <limits>

namespace qv::terrain::clipmap::test {

inline constexpr double kEarth = 6371000.0;
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace qv::terrain::clipmap::test
