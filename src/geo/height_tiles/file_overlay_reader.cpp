/*
 * Decodes a tile's overlay image and resizes it to the requested grid, discarding any read error
 * in favour of a blank tile.
 */
#include "geo/height_tiles/file_overlay_reader.hpp"

#include "geo/height_tiles/tile_path.hpp"
#include "formats/image/image_file.hpp"
#include "formats/image/triangle_resize.hpp"

namespace qv::geo::height_tiles {

std::vector<std::uint8_t> FileOverlayReader::read(const WorldBounds&, const TileId& tile, std::uint32_t columns,
                                                  std::uint32_t rows, float, float) const {
    auto image = formats::image::read_image_file(expand_tile_path(template_, tile), kMaxTileImageDimension);
    // Four bytes per pixel: a 2 x 3 request yields 24 zeros. Widening columns first keeps the
    // product out of 32-bit arithmetic.
    if (!image.ok()) return std::vector<std::uint8_t>(std::size_t{columns} * rows * 4, 0);
    return formats::image::resize_triangle(*image, columns, rows).pixels;
}

}  // namespace qv::geo::height_tiles
