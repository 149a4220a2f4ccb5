// Where one output tile of a terrain reference sits in its full frame, from
// what a caller gave: the full frame's size, the tile's pixel offset or its
// normalised sensor rectangle. Every tile is traced with the full frame's
// camera, so tiles of one poster stitch without seams; a rectangle that is
// not the tile's own pixel grid is refused rather than resampled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "foundation/core/error.hpp"

namespace qv::trace::hybrid {

struct TerrainTileRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint32_t> full_width;
    std::optional<std::uint32_t> full_height;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_offset;
    std::optional<std::array<float, 4>> sensor_rect;  // x0, y0, x1, y1; y downwards
    std::uint8_t camera_model = 0;                    // 0 pinhole, 1 orthographic, 2 off-axis
};

struct TerrainTileGeometry {
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
    std::pair<std::uint32_t, std::uint32_t> origin{0, 0};
    std::array<float, 4> sensor_rect{0.0f, 0.0f, 1.0f, 1.0f};
    // Pixels addressed by their full-frame position (the global sensor path).
    bool seamless = false;
};

// The first inconsistency is an InvalidArgument error: "full_width and
// full_height must be provided together", "offset renders require
// full_width and full_height", "cropped sensor_rect requires full_width and
// full_height", "sensor_rect span must match the output tile dimensions",
// "sensor_rect origin must be pixel-aligned" (both within 0.0001 pixel) and
// "pixel_offset (a, b) does not match sensor_rect origin (c, d)". The
// rectangle's range and the tile inside its frame are the descriptor's checks.
Result<TerrainTileGeometry> terrain_tile_geometry(const TerrainTileRequest& request);

}  // namespace qv::trace::hybrid
