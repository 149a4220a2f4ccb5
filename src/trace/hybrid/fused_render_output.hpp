// What a fused render hands back: one tile's planes and counters, the whole
// view's output they are gathered into, and the checks a finished view and
// a finished sequence pass. Host functions, no GPU.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "points/splat/page_service.hpp"
#include "trace/hybrid/fused_render_desc.hpp"
#include "trace/hybrid/half_blocks.hpp"

namespace qv::trace::hybrid {

// The planes a fused render fills (row-major, top row first); the
// auxiliary ones stay empty unless the view asks for them.
struct FusedPlanes {
    std::vector<std::uint8_t> rgba;   // 4 per pixel
    std::vector<float> radiance;      // 3 per pixel
    std::vector<float> albedo;        // 3
    std::vector<float> normal;        // 3
    std::vector<float> depth;         // 1
    std::vector<float> direct;        // 3
    std::vector<float> transmittance; // 4: total, splat, point, terrain
    std::vector<std::uint8_t> hit_kind;  // 1
    std::vector<float> sun_cosine;    // 1
    std::vector<float> self_bias;     // 1
    std::vector<float> position;      // 3
    std::vector<float> reservoir_visibility;  // 1, -1 where not valid
};

struct FusedTileOutput {
    FusedPlanes planes;  // over the tile
    std::uint64_t reservoir_valid_count = 0;
    std::uint32_t frames = 0;
    std::uint32_t restarts = 0;
    std::uint32_t stale_frames = 0;
    float max_m2 = 0.0f;
};

struct FusedRenderOutput {
    FusedPlanes planes;  // over the whole image
    std::uint64_t reservoir_valid_count = 0;
    std::uint64_t logical_primitives = 0;
    points::splat::PagingStats paging;
    std::uint64_t terrain_bytes = 0;
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t peak_device_local_bytes = 0;
    std::uint64_t peak_total_bytes = 0;
    std::uint64_t tracker_host_visible_bytes = 0;
    std::uint64_t tracker_peak_host_visible_bytes = 0;
    std::uint64_t tracker_limit_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames = 0;
    std::uint32_t restarts = 0;
    std::uint32_t stale_frames = 0;
    float variance = 0.0f;
    std::uint32_t tiles = 0;
    std::uint32_t page_count = 0;
    std::uint32_t tlas_node_count = 0;
    bool terrain_minmax_f16 = false;
};

namespace render_fused {

// The view's zero-filled planes: colour and radiance always, the auxiliary
// planes only with `aovs`. The caller has checked the image size.
FusedPlanes fused_image_planes(std::uint32_t width, std::uint32_t height, bool aovs);

// The bytes of the planes of a view's output (saturating at 2^64 - 1).
std::uint64_t fused_plane_bytes(std::uint32_t width, std::uint32_t height, bool aovs) noexcept;

// The outputs of all views are held until the sequence ends: planes that
// together pass what the process can still obtain (`obtainable`; none when
// unknown) are refused up front, an Io error of ENOMEM, instead of failing
// an allocation later.
Result<void> check_fused_plane_headroom(std::span<const FusedRenderDesc> views,
                                        std::optional<std::uint64_t> obtainable);

// Copies the tile's planes to its place in the output and adds its
// counters: restarts, stale frames and valid reservoirs summed, the frame
// count the tile's, and the largest variance of the mean over tiles
// (M2 / ((n - 1) n) for n >= 2 frames, in 64 bits; NaN terms ignored).
void add_fused_tile(FusedRenderOutput& output, const FusedTileOutput& tile, const TileRect& rect);

// A sun-lit view whose AOVs show a hit the sun can light (its albedo shares
// a channel with the sun's colour) after two or more frames must have kept
// some valid reservoir; else temporal reuse is broken (Render).
Result<void> check_fused_restir_chain(const FusedRenderDesc& view, const FusedRenderOutput& output);

// The passes of a view whose timer recorded nothing, untimed: the G-buffer
// once, then the four frame passes once per frame.
void record_untimed_fused_passes(std::uint32_t frames);

// The memory figures of a finished sequence.
struct FusedSequenceMemory {
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t peak_device_local_bytes = 0;
    std::uint64_t peak_total_bytes = 0;
    std::uint64_t tracker_host_visible_bytes = 0;
    std::uint64_t tracker_peak_host_visible_bytes = 0;
    std::uint64_t tracker_limit_bytes = 0;
    // The process's host-visible peak when the sequence began: a peak over
    // the limit that some earlier work raised is not this sequence's.
    std::uint64_t tracker_peak_host_visible_at_start = 0;
};

// Writes the figures into every output, then refuses (Budget) a sequence
// whose own peak passed the limit, or that raised the process's
// host-visible peak past it.
Result<void> finish_fused_sequence(std::vector<FusedRenderOutput>& outputs, const FusedSequenceMemory& memory);

}  // namespace render_fused

}  // namespace qv::trace::hybrid
