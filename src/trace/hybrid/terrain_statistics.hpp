// The per-pixel record the terrain kernel keeps in its statistics buffer
// (48 bytes, little-endian, no padding), and the check of a read-back copy:
// a wrapped counter, a failed SDF march or a broken Welford moment in any
// pixel makes the whole render invalid.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"

namespace qv::trace::hybrid {

struct TerrainStatistics {
    float x = 0.0f;  // Welford mean of the pixel's per-frame mean luminance
    float y = 0.0f;  // Welford M2 of the same series
    std::uint32_t overflow = 0;
    std::uint32_t trace_error = 0;
    // Lanes: node visits, min-max loads, height loads, rays.
    std::array<std::uint32_t, 4> primary{};
    std::array<std::uint32_t, 4> shadow{};
};
static_assert(sizeof(TerrainStatistics) == 48);

// The records the bytes hold, read in place: the bytes must be 4-byte
// aligned (as every mapped or vector buffer is), and a trailing part record
// is ignored. The first record that reports an overflow, a trace error, or
// a mean or M2 that is not finite and >= 0 is refused (Render).
Result<std::span<const TerrainStatistics>> parse_terrain_statistics(std::span<const std::uint8_t> bytes);

// The variance of the mean of `frames` per-frame values with Welford M2
// `m2`: M2 / ((frames - 1) frames) in double precision, rounded to f32.
// Fewer than 2 frames, or an M2 that is not finite and >= 0 (either zero
// passes), is Render "terrain PT produced invalid frame-radiance moments".
Result<float> estimator_variance(float m2, std::uint32_t frames);

}  // namespace qv::trace::hybrid
