/*
 * Copies equally sized RGBA8 tiles into one zero-filled image, row by row. The checks come first
 * and in order: the output size, then the number of tiles, then each tile's byte count. The copy
 * loop does no bounds checks of its own and relies on them.
 */
#include "viewer/capture/tile_layout.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace qv::viewer::capture {

Result<ReportImage> compose_tiles(std::span<const std::vector<std::uint8_t>> tiles, std::uint32_t tile_width,
                                  std::uint32_t tile_height, std::uint32_t columns, std::uint32_t rows) {
    // Widened before multiplying, since a 32-bit product would wrap: 65536 columns of 65536 pixels
    // would give 0 and pass the limit below.
    const std::uint64_t out_w = std::uint64_t{columns} * tile_width;
    const std::uint64_t out_h = std::uint64_t{rows} * tile_height;
    if (out_w > 4294967295u || out_h > 4294967295u)
        return unexpected(Error::invalid_argument("tile composition of " + std::to_string(out_w) + "x" +
                                                  std::to_string(out_h) + " pixels is too large"));
    // Tiles are in memory already, so only an area the byte count cannot
    // hold is refused here.
    if (out_w != 0 && out_h > (std::uint64_t{1} << 62) / 4 / out_w)
        return unexpected(Error::invalid_argument("tile composition of " + std::to_string(out_w) + "x" +
                                                  std::to_string(out_h) + " pixels is too large"));
    // This also guards the divisions below: with zero columns only an empty tile list gets
    // through, so k % columns is not reached.
    if (tiles.size() > std::uint64_t{columns} * rows)
        return unexpected(Error::invalid_argument(std::to_string(tiles.size()) + " tiles do not fit a " +
                                                  std::to_string(columns) + " x " + std::to_string(rows) + " grid"));
    const std::size_t tile_bytes = std::size_t{tile_width} * tile_height * 4;
    for (std::size_t k = 0; k < tiles.size(); ++k)
        if (tiles[k].size() != tile_bytes)
            return unexpected(Error::invalid_argument("tile " + std::to_string(k) + " holds " +
                                                      std::to_string(tiles[k].size()) + " bytes, expected " +
                                                      std::to_string(tile_bytes)));
    ReportImage out{std::vector<std::uint8_t>(static_cast<std::size_t>(out_w * out_h * 4), 0),
                    static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h)};
    const std::size_t row_bytes = std::size_t{tile_width} * 4;
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        // With 3 columns of 100 x 50 tiles, tile 4 falls in column 1, row 1, and starts at x 100,
        // y 50.
        const std::size_t x0 = (k % columns) * std::size_t{tile_width};
        const std::size_t y0 = (k / columns) * std::size_t{tile_height};
        // Offsets are counted in pixels, then multiplied by 4. For that tile in a 300 pixel wide
        // image, row 2 is read from byte 800 and written at (52 x 300 + 100) x 4 = 62800.
        for (std::uint32_t y = 0; y < tile_height; ++y)
            std::copy_n(tiles[k].begin() + static_cast<std::ptrdiff_t>(y * row_bytes), row_bytes,
                        out.pixels.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * out_w + x0) * 4));
    }
    return out;
}

}  // namespace qv::viewer::capture
