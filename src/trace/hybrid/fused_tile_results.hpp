// What a fused tile render makes of its read-back bytes: the tile check,
// the final reservoirs, the per-pixel statistics, the accumulated radiance,
// the displayable colour and the emission plane's hit data. Host functions,
// no GPU; the first bad record stops the tile with its Render error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "trace/hybrid/half_blocks.hpp"

namespace qv::trace::hybrid::render_fused {

// Render "fused tile {w}x{h} at ({x},{y}) exceeds the {W}x{H} image" for an
// empty tile or one reaching past the image (sums in 64 bits).
Result<void> check_fused_tile(const TileRect& tile, std::uint32_t image_width, std::uint32_t image_height);

struct FusedReservoirResults {
    std::vector<float> visibility;  // per pixel, -1 where the reservoir is not valid
    std::uint64_t valid_count = 0;
};

// `pixels` 80-byte reservoir records: a record is valid when target_pdf > 0,
// weight > 0 and m != 0, and then gives the visibility kept in its sample's
// intensity field. A non-finite w_sum, weight or target_pdf is refused.
Result<FusedReservoirResults> fused_reservoir_results(std::span<const std::uint8_t> bytes, std::size_t pixels);

// The largest Welford M2 of `pixels` 48-byte statistics records (0 for
// none). Refused, per record in order: a counter overflow, a traversal that
// dropped a node of the fused tree, then a mean or M2 that is not finite
// and >= 0 (-0 passes).
Result<float> fused_statistics_max_m2(std::span<const std::uint8_t> bytes, std::size_t pixels);

// Three floats per pixel: the 16-byte accumulation record's sum divided by
// max(count, 1); a non-finite result is refused.
Result<std::vector<float>> fused_accumulated_radiance(std::span<const std::uint8_t> bytes, std::size_t pixels);

// Four bytes per whole 8-byte half-float texel: R, G, B clamped to [0, 1],
// scaled to 0..255 with rounding, alpha 255.
std::vector<std::uint8_t> fused_display_rgba(std::span<const std::uint8_t> texels);

// The emission plane's channel 0 as the primary hit kind: rounded to the
// nearest integer (halves away from zero), clamped to [0, 255]; NaN is 0.
std::uint8_t fused_hit_kind(float channel) noexcept;

}  // namespace qv::trace::hybrid::render_fused
