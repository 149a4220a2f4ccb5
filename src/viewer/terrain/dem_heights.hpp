// The height rules of a loaded DEM. Valid heights are finite, strictly
// between -1000 and 10000 and not the file's nodata value; they alone set
// the range. Every other sample is drawn at the lowest valid height, except
// the two bounds themselves, which are kept as they are without counting
// towards the range.
#pragma once

#include <optional>
#include <span>

#include "foundation/core/error.hpp"

namespace qv::viewer::terrain {

inline constexpr float kLowestHeight = -1000.0f;
inline constexpr float kHighestHeight = 10000.0f;

struct HeightRange {
    float min_h = 0.0f;
    float max_h = 0.0f;
};

// Cleans the heights in place and returns their range. A DEM without one
// valid height is refused (InvalidData "DEM has no valid height samples")
// and left as it was: it has no height to draw the others at.
Result<HeightRange> clean_heights(std::span<float> heights, std::optional<double> nodata);

}  // namespace qv::viewer::terrain
