// The host side of two-phase occlusion culling: how large the depth
// pyramids are for a frame size, the counters one readback brings back,
// the statistics derived from them, and the process-wide record the
// diagnostics read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::terrain::frame_counters {

struct HzbCullSizing {
    // Half the frame in each axis, never below 1.
    std::uint32_t pyramid_width = 1;
    std::uint32_t pyramid_height = 1;
    // Levels of the pyramid's full mip chain down to 1 x 1.
    std::uint32_t mip_count = 1;
    std::uint32_t max_mip = 0;
    // 1 when the pyramid is half resolution: its mip 0 stands for the
    // frame's mip 1.
    std::uint32_t mip_bias = 0;
};

HzbCullSizing hzb_cull_sizing(std::uint32_t width, std::uint32_t height) noexcept;

// Byte layout of the statistics readback: the selection's header, then the
// headers of phase 1 and phase 2, 16 bytes each.
inline constexpr std::uint32_t kCullStatsReadbackBytes = 48;

struct CullCounters {
    std::uint32_t visible_count = 0;
    std::uint32_t phase1_draw_count = 0;
    std::uint32_t phase1_rejected_count = 0;
    std::uint32_t projection_bypassed = 0;
    std::uint32_t background_bypassed = 0;
    std::uint32_t phase2_draw_count = 0;

    bool operator==(const CullCounters&) const = default;
};

// Reads the little-endian counters out of the mapped readback.
CullCounters read_cull_counters(std::span<const std::uint8_t, kCullStatsReadbackBytes> bytes) noexcept;

struct CullingStats {
    std::uint32_t frustum_passing = 0;
    std::uint32_t phase1_drawn = 0;
    std::uint32_t phase1_rejected = 0;
    std::uint32_t phase2_recovered = 0;
    std::uint32_t final_drawn = 0;
    std::uint32_t culled = 0;
    std::uint32_t projection_bypassed = 0;
    std::uint32_t background_bypassed = 0;

    bool operator==(const CullingStats&) const = default;
};

// The eight counters' names in their order, with their members.
struct CullingStatsField {
    std::string_view name;
    std::uint32_t CullingStats::*member;
};
inline constexpr std::array<CullingStatsField, 8> kCullingStatsFields{{
    {"frustum_passing", &CullingStats::frustum_passing},
    {"phase1_drawn", &CullingStats::phase1_drawn},
    {"phase1_rejected", &CullingStats::phase1_rejected},
    {"phase2_recovered", &CullingStats::phase2_recovered},
    {"final_drawn", &CullingStats::final_drawn},
    {"culled", &CullingStats::culled},
    {"projection_bypassed", &CullingStats::projection_bypassed},
    {"background_bypassed", &CullingStats::background_bypassed},
}};

// The share of the frustum-passing tiles that occlusion culled, in
// percent (0 when no tile passed the frustum).
double cull_percent(const CullingStats& stats) noexcept;

// Phase 2's own bypass counters are not reported: its tiles were already
// counted when phase 1 tested them.
CullingStats culling_stats(const CullCounters& counters) noexcept;

// The statistics of the last finished frame, for the diagnostics functions
// (which may run on another thread). All zero until a frame publishes.
void publish_culling_stats(const CullingStats& stats) noexcept;
CullingStats last_culling_stats() noexcept;

}  // namespace qv::terrain::frame_counters
