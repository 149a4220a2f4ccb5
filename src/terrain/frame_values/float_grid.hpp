// A caller's grid of floats (heights, a water mask) as the terrain frame
// reads it, borrowed for the call.
#pragma once

#include <cstdint>
#include <span>

namespace qv::terrain::frame_values {

// A read-only 2-D float grid in row-major order.
struct FloatGrid {
    std::span<const float> values;  // rows x columns
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
};

}  // namespace qv::terrain::frame_values
