/*
 * Turns a frame size into depth pyramid dimensions and a 48-byte readback into culling statistics.
 * The raw bytes are decoded by read_cull_counters, reduced by culling_stats, and handed to
 * publish_culling_stats, which replaces the record that last_culling_stats copies out. That record
 * is the one piece of state shared between threads, and both sides take its mutex.
 */
#include "terrain/frame_counters/hzb_cull_stats.hpp"

#include <algorithm>
#include <bit>
#include <mutex>

#include "foundation/util/le_bytes.hpp"

namespace qv::terrain::frame_counters {

namespace {

std::uint32_t le_u32(std::span<const std::uint8_t, kCullStatsReadbackBytes> bytes, std::size_t offset) noexcept {
    return foundation::util::load_le<std::uint32_t>(bytes.data() + offset);
}

struct PublishedCullingStats {
    std::mutex lock;
    CullingStats stats;
};

PublishedCullingStats& published() noexcept {
    static PublishedCullingStats record;
    return record;
}

}  // namespace

HzbCullSizing hzb_cull_sizing(std::uint32_t width, std::uint32_t height) noexcept {
    HzbCullSizing sizing;
    sizing.pyramid_width = std::max(width / 2u, 1u);
    sizing.pyramid_height = std::max(height / 2u, 1u);
    // The bit width of the longer side is floor(log2) + 1. A 1920 x 1080 frame has a 960 x 540
    // pyramid, and bit_width(960) = 10 gives mips 0 to 9. The clamps above keep the count at 1 or
    // more, so max_mip cannot wrap.
    sizing.mip_count =
        static_cast<std::uint32_t>(std::bit_width(std::max(sizing.pyramid_width, sizing.pyramid_height)));
    sizing.max_mip = sizing.mip_count - 1u;
    // A frame of at most 1 x 1 is not halved, because its pyramid is clamped to 1 x 1, so no level
    // is skipped.
    sizing.mip_bias = (width > 1u || height > 1u) ? 1u : 0u;
    return sizing;
}

CullCounters read_cull_counters(std::span<const std::uint8_t, kCullStatsReadbackBytes> bytes) noexcept {
    CullCounters counters;
    counters.visible_count = le_u32(bytes, 0);
    // Offsets 16 to 28 are the four words of phase 1's header; 32 is the first word of phase 2's.
    counters.phase1_draw_count = le_u32(bytes, 16);
    counters.phase1_rejected_count = le_u32(bytes, 20);
    counters.projection_bypassed = le_u32(bytes, 24);
    counters.background_bypassed = le_u32(bytes, 28);
    counters.phase2_draw_count = le_u32(bytes, 32);
    return counters;
}

CullingStats culling_stats(const CullCounters& counters) noexcept {
    CullingStats stats;
    stats.frustum_passing = counters.visible_count;
    stats.phase1_drawn = counters.phase1_draw_count;
    stats.phase1_rejected = counters.phase1_rejected_count;
    stats.phase2_recovered = counters.phase2_draw_count;
    // Unsigned addition wraps, as the counters do on the GPU.
    stats.final_drawn = stats.phase1_drawn + stats.phase2_recovered;
    // Saturates instead of wrapping: 300 rejected and 120 recovered give 180, while 100 rejected
    // and 120 recovered give 0.
    stats.culled = stats.phase1_rejected > stats.phase2_recovered ? stats.phase1_rejected - stats.phase2_recovered : 0u;
    stats.projection_bypassed = counters.projection_bypassed;
    stats.background_bypassed = counters.background_bypassed;
    return stats;
}

double cull_percent(const CullingStats& stats) noexcept {
    if (stats.frustum_passing == 0) return 0.0;
    // Widened before multiplying, since culled * 100 would wrap in 32 bits above 42,949,672.
    return static_cast<double>(stats.culled) * 100.0 / static_cast<double>(stats.frustum_passing);
}

void publish_culling_stats(const CullingStats& stats) noexcept {
    PublishedCullingStats& record = published();
    const std::lock_guard guard(record.lock);
    record.stats = stats;
}

CullingStats last_culling_stats() noexcept {
    PublishedCullingStats& record = published();
    const std::lock_guard guard(record.lock);
    return record.stats;
}

}  // namespace qv::terrain::frame_counters
