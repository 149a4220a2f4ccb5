// The Moon's albedo map the night-sky overlay shades the lunar disc with,
// built into the library (data/moon_albedo.bin, see data/NOTICE): 128 × 64
// grey texels, equirectangular with the centre of the Earth-facing disc in
// the middle and north in row 0.
#pragma once

#include <cstdint>
#include <span>

namespace qv::render::night_sky {

inline constexpr std::uint32_t kMoonAlbedoWidth = 128;
inline constexpr std::uint32_t kMoonAlbedoHeight = 64;

// The texels, rows top first (the asset's 16-byte header is skipped: its
// size is fixed and checked when the build is configured).
std::span<const std::uint8_t> moon_albedo_texels() noexcept;

}  // namespace qv::render::night_sky
