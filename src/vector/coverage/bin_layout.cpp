#include "vector/coverage/bin_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vector/coverage/checked_size.hpp"

namespace qv::vector::coverage {

namespace {

Unexpected<Error> bin_budget(std::string_view what) {
    return unexpected(Error::budget("vector_coverage_bin_budget: " + std::string(what)));
}

// A bound as a tile coordinate: max(bound, 0) truncated towards zero and
// saturated at the largest u32, then divided by the tile size.
std::uint32_t tile_of(float bound) {
    if (!(bound > 0.0f)) return 0;  // NaN too
    const double v = bound;
    const double capped = std::min(std::trunc(v), static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(capped) >> 4;
}

// The first and last tile of a bin box along one axis, or none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> tile_span(float lo, float hi, std::uint32_t tiles) {
    const std::uint32_t t0 = std::min(tile_of(lo), tiles - 1);
    const std::uint32_t end = tile_of(hi);
    if (end < t0) return std::nullopt;
    return std::pair{t0, std::max(t0, std::min(end, tiles - 1))};
}

std::optional<std::uint64_t> binning_bytes(std::uint64_t records, std::uint64_t slots, std::uint64_t capacity) {
    const auto record_bytes = checked_mul(std::max<std::uint64_t>(records, 1), 64);
    const auto counter_bytes = checked_mul(std::max<std::uint64_t>(slots, 1), 4);
    const auto memberships = checked_mul(slots, capacity);
    if (!record_bytes || !counter_bytes || !memberships) return std::nullopt;
    const auto index_bytes = checked_mul(*memberships, 4);
    if (!index_bytes) return std::nullopt;
    auto total = checked_add(*record_bytes, *counter_bytes);
    if (total) total = checked_add(*total, *index_bytes);
    if (total) total = checked_add(*total, 16 + 32);
    return total;
}

}  // namespace

Result<BinLayout> BinLayout::measure(const CoverageGeometry& geometry) {
    BinLayout layout;
    const std::uint64_t columns = (std::uint64_t{geometry.width} + kCoverageTileSize - 1) / kCoverageTileSize;
    const std::uint64_t rows = (std::uint64_t{geometry.height} + kCoverageTileSize - 1) / kCoverageTileSize;
    const std::uint64_t tile_count = columns * rows;
    if (tile_count > std::numeric_limits<std::uint32_t>::max()) return bin_budget("tile-count overflow");
    if (geometry.layers.size() > std::numeric_limits<std::uint32_t>::max()) return bin_budget("layer-count overflow");
    if (geometry.primitives.size() > std::numeric_limits<std::uint32_t>::max())
        return bin_budget("primitive-count overflow");
    layout.tile_columns = static_cast<std::uint32_t>(columns);
    layout.tile_rows = static_cast<std::uint32_t>(rows);
    layout.tile_count = static_cast<std::uint32_t>(tile_count);
    layout.layer_count = static_cast<std::uint32_t>(geometry.layers.size());
    const std::uint64_t slots = tile_count * layout.layer_count;  // both below 2^32: no overflow
    // Every slot holds at least one index: a scene whose buffers exceed the
    // budget even so is refused before its counters are made.
    const auto at_least = binning_bytes(geometry.primitives.size(), slots, 1);
    if (!at_least || *at_least > kCoverageBinBudget)
        return bin_budget("tile_slots=" + std::to_string(slots) + " records=" +
                          std::to_string(geometry.primitives.size()) + " need more than budget=" +
                          std::to_string(kCoverageBinBudget) + "; refusing to truncate");
    // Each record adds one to every tile its own extent touches (not its
    // ring's box: a tile's winding from the records left of it is in the
    // pixel baselines), so the bins grow with the edges, not edges times
    // tiles. Each rectangle adds one to its tiles. The rectangles
    // are summed as corner differences and integrated once, so the work is
    // the number of records plus the number of slots, however large the
    // rectangles (u32 arithmetic wraps back to the true counts).
    std::vector<std::uint32_t> counters(slots, 0);
    const auto width = static_cast<float>(geometry.width);
    const auto height = static_cast<float>(geometry.height);
    for (const PrimitiveRecord& record : geometry.primitives) {
        const auto& [bx0, by0, bx1, by1] = record.bounds;
        if (tile_count == 0 || bx0 >= width || by0 >= height || bx1 < 0.0f || by1 < 0.0f) continue;
        const auto ty = tile_span(by0, by1, layout.tile_rows);
        const auto tx = tile_span(bx0, bx1, layout.tile_columns);
        if (!ty || !tx) continue;
        if (record.layer() >= layout.layer_count) return bin_budget("membership index overflow");
        const std::uint64_t base = std::uint64_t{record.layer()} * tile_count;
        const auto at = [&](std::uint64_t y, std::uint64_t x) -> std::uint32_t& { return counters[base + y * columns + x]; };
        at(ty->first, tx->first) += 1;
        if (tx->second + 1 < columns) at(ty->first, tx->second + 1) -= 1;
        if (ty->second + 1 < rows) at(ty->second + 1, tx->first) -= 1;
        if (tx->second + 1 < columns && ty->second + 1 < rows) at(ty->second + 1, tx->second + 1) += 1;
        const std::uint64_t area = std::uint64_t{ty->second - ty->first + 1} * (tx->second - tx->first + 1);
        const auto total = checked_add(layout.measured_memberships, area);
        if (!total) return bin_budget("membership index overflow");
        layout.measured_memberships = *total;
    }
    for (std::uint64_t layer = 0; layer < layout.layer_count; ++layer) {
        std::uint32_t* grid = counters.data() + layer * tile_count;
        for (std::uint64_t y = 0; y < rows; ++y) {
            for (std::uint64_t x = 1; x < columns; ++x) grid[y * columns + x] += grid[y * columns + x - 1];
            if (y > 0) {
                for (std::uint64_t x = 0; x < columns; ++x) grid[y * columns + x] += grid[(y - 1) * columns + x];
            }
        }
    }
    // A count reaches the largest u32 only with more records than 32 bits
    // count, which the record count check refuses.
    for (const std::uint32_t c : counters) {
        if (c == std::numeric_limits<std::uint32_t>::max()) return bin_budget("per-tile count overflow");
    }
    std::uint32_t capacity = 1;
    for (const std::uint32_t c : counters) capacity = std::max(capacity, c);
    layout.tile_capacity = capacity;
    const auto membership_capacity = checked_mul(slots, capacity);
    if (!membership_capacity) return bin_budget("index-slot overflow");
    layout.membership_capacity = *membership_capacity;
    const auto bytes = binning_bytes(geometry.primitives.size(), slots, capacity);
    if (!bytes) return bin_budget("byte-count overflow");
    layout.required_bytes = *bytes;
    if (layout.required_bytes > kCoverageBinBudget)
        return bin_budget("required=" + std::to_string(layout.required_bytes) + " budget=" +
                          std::to_string(kCoverageBinBudget) + " memberships=" +
                          std::to_string(layout.measured_memberships) + " tile_capacity=" +
                          std::to_string(layout.tile_capacity) + "; refusing to truncate");
    return layout;
}

}  // namespace qv::vector::coverage
