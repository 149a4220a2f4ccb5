// The host memory a tile loader's tiles may take at once, known before the
// loader starts: its answer channel holds up to its capacity of finished
// tiles, and each worker holds one more while it reads.
#pragma once

#include <cstdint>

namespace qv::terrain::height_streaming {

// Bytes a texel of a loaded tile takes: a float height and a coverage byte,
// or one RGBA8 colour.
inline constexpr std::uint32_t kHeightTileTexelBytes = 5;
inline constexpr std::uint32_t kColorTileTexelBytes = 4;

// Tiles a loader may hold at once: max(1, max_in_flight) finished ones plus
// one for each of its workers (clamped to 1..kMaxWorkers, as the scheduler
// starts them).
std::uint64_t loader_held_tiles(std::uint64_t max_in_flight, std::uint64_t workers) noexcept;

// loader_held_tiles tiles of tile_resolution² texels of `texel_bytes` bytes
// each; saturates at 2^64 - 1.
std::uint64_t loader_peak_bytes(std::uint32_t tile_resolution, std::uint32_t texel_bytes,
                                std::uint64_t max_in_flight, std::uint64_t workers) noexcept;

}  // namespace qv::terrain::height_streaming
