/*
 * Checks the statistics records read back from the terrain kernel and turns one pixel's M2 into
 * the variance of its mean. Both functions share one test for a usable moment.
 */
#include "trace/hybrid/terrain_statistics.hpp"

#include <cmath>
#include <cstdint>

namespace qv::trace::hybrid {

namespace {

bool valid_moment(float value) noexcept { return std::isfinite(value) && value >= 0.0f; }

}  // namespace

// The result is a view into the caller's bytes, which must stay alive and unchanged while it is
// used.
Result<std::span<const TerrainStatistics>> parse_terrain_statistics(std::span<const std::uint8_t> bytes) {
    const std::size_t count = bytes.size() / sizeof(TerrainStatistics);
    // Returns before the alignment test, so an empty span with a null pointer is fine.
    if (count == 0) return std::span<const TerrainStatistics>{};
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(TerrainStatistics) != 0)
        return unexpected(Error::render("terrain PT statistics bytes are not 4-byte aligned"));
    const std::span<const TerrainStatistics> records(reinterpret_cast<const TerrainStatistics*>(bytes.data()), count);
    for (const TerrainStatistics& record : records) {
        // Tested first, so a record with several faults reports its overflow.
        if (record.overflow != 0) return unexpected(Error::render("terrain PT traversal counters overflowed u32"));
        if (record.trace_error != 0)
            return unexpected(Error::render("terrain PT SDF traversal did not converge or produced invalid geometry"));
        if (!valid_moment(record.x) || !valid_moment(record.y))
            return unexpected(Error::render("terrain PT produced invalid frame-radiance moments"));
    }
    return records;
}

Result<float> estimator_variance(float m2, std::uint32_t frames) {
    if (frames < 2 || !valid_moment(m2))
        return unexpected(Error::render("terrain PT produced invalid frame-radiance moments"));
    // Widened before multiplying: as u32, 65537 * 65536 would already wrap.
    const double n = static_cast<double>(frames);
    return static_cast<float>(static_cast<double>(m2) / ((n - 1.0) * n));
}

}  // namespace qv::trace::hybrid
