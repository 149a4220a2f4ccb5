// The 16 x 16 pixel tile bins of a coverage scene: how many (record, tile)
// memberships its records' own extents (their bounds) make, the deepest tile, and the bytes
// the binning buffers take. A scene whose buffers would pass the bin budget
// is refused whole (kind Budget), never binned with truncated tile lists.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "vector/coverage/primitive_records.hpp"

namespace qv::vector::coverage {

inline constexpr std::uint32_t kCoverageTileSize = 16;
inline constexpr std::uint64_t kCoverageBinBudget = 536870912;  // 512 MiB

struct BinLayout {
    std::uint64_t measured_memberships = 0;
    std::uint64_t membership_capacity = 0;  // tile slots times tile capacity
    std::uint64_t required_bytes = 0;
    std::uint32_t tile_columns = 0;
    std::uint32_t tile_rows = 0;
    std::uint32_t tile_count = 0;
    std::uint32_t layer_count = 0;
    std::uint32_t tile_capacity = 0;  // the most records of one layer in one tile, at least 1

    static Result<BinLayout> measure(const CoverageGeometry& geometry);
};

}  // namespace qv::vector::coverage
