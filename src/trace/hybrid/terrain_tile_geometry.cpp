/*
 * Works out where a tile lies in its full frame, either from a sensor rectangle or from a pixel
 * offset, and derives the one from the other. Requests that contradict themselves are refused
 * before any arithmetic, and a rectangle must also land on whole pixels.
 */
#include "trace/hybrid/terrain_tile_geometry.hpp"

#include <cmath>
#include <string>

#include "foundation/util/message_values.hpp"

namespace qv::trace::hybrid {

namespace {

// Measured in pixels, not in normalised units, so it absorbs float rounding after scaling by the
// frame size.
constexpr float kTilePixelTolerance = 0.0001f;

// To the nearest integer, halves away from zero, saturated into u32.
std::uint32_t nearest_u32(float value) {
    const float rounded = std::round(value);
    // Written as a negated test so that NaN gives 0 too; converting NaN or a value out of range to
    // an integer is undefined.
    if (!(rounded > 0.0f)) return 0;
    if (rounded >= 4294967296.0f) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

bool off_grid(float value) { return std::fabs(value - std::round(value)) > kTilePixelTolerance; }

}  // namespace

Result<TerrainTileGeometry> terrain_tile_geometry(const TerrainTileRequest& request) {
    const bool has_full = request.full_width.has_value() && request.full_height.has_value();
    if (request.full_width.has_value() != request.full_height.has_value())
        return unexpected(Error::invalid_argument("full_width and full_height must be provided together"));
    // An offset of (0, 0) says nothing new and is accepted without a full size, as is the
    // whole-frame rectangle below.
    if (request.pixel_offset && !has_full && *request.pixel_offset != std::pair<std::uint32_t, std::uint32_t>{0, 0})
        return unexpected(Error::invalid_argument("offset renders require full_width and full_height"));
    if (request.sensor_rect && !has_full && *request.sensor_rect != std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f})
        return unexpected(Error::invalid_argument("cropped sensor_rect requires full_width and full_height"));

    TerrainTileGeometry tile;
    // Without a full size the tile is its own full frame.
    tile.full_width = has_full ? *request.full_width : request.width;
    tile.full_height = has_full ? *request.full_height : request.height;
    const float fw = static_cast<float>(tile.full_width);
    const float fh = static_cast<float>(tile.full_height);
    if (request.sensor_rect) {
        const auto [x0, y0, x1, y1] = *request.sensor_rect;
        // For a full width of 400, x0 = 0.25 and x1 = 0.5 span 100 pixels, so the tile must be 100
        // wide.
        if (std::fabs((x1 - x0) * fw - static_cast<float>(request.width)) > kTilePixelTolerance ||
            std::fabs((y1 - y0) * fh - static_cast<float>(request.height)) > kTilePixelTolerance)
            return unexpected(Error::invalid_argument("sensor_rect span must match the output tile dimensions"));
        const float px = x0 * fw;
        const float py = y0 * fh;
        if (off_grid(px) || off_grid(py))
            return unexpected(Error::invalid_argument("sensor_rect origin must be pixel-aligned"));
        tile.origin = {nearest_u32(px), nearest_u32(py)};
        // Compared after rounding, so the given offset must equal the origin exactly.
        if (request.pixel_offset && *request.pixel_offset != tile.origin)
            return unexpected(Error::invalid_argument(
                "pixel_offset " + foundation::util::message_pair(request.pixel_offset->first, request.pixel_offset->second) +
                " does not match sensor_rect origin " + foundation::util::message_pair(tile.origin.first, tile.origin.second)));
        tile.sensor_rect = *request.sensor_rect;
    } else {
        // The reverse path: offset 100 and width 100 in a frame of 400 give x from 0.25 to 0.5. No
        // offset means the origin (0, 0).
        if (request.pixel_offset) tile.origin = *request.pixel_offset;
        const float ox = static_cast<float>(tile.origin.first);
        const float oy = static_cast<float>(tile.origin.second);
        tile.sensor_rect = {ox / fw, oy / fh, (ox + static_cast<float>(request.width)) / fw,
                            (oy + static_cast<float>(request.height)) / fh};
    }
    // Stays false just for a pinhole tile at the origin with no full size given. A full size equal
    // to the tile's own still turns it on.
    tile.seamless = request.camera_model != 0 || request.full_width.has_value() || request.full_height.has_value() ||
                    tile.origin != std::pair<std::uint32_t, std::uint32_t>{0, 0};
    return tile;
}

}  // namespace qv::trace::hybrid
