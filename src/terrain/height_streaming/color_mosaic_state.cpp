#include "terrain/height_streaming/color_mosaic_state.hpp"

#include <string>

#include "terrain/height_streaming/row_padding.hpp"

namespace qv::terrain::height_streaming {

Result<ColorMosaicState> ColorMosaicState::create(const ColorMosaicConfig& config) {
    if (config.tile_px == 0 || config.tiles_x == 0 || config.tiles_y == 0)
        return unexpected(Error::invalid_argument("overlay mosaic dimensions must be non-zero"));
    if (!mosaic_sides_fit_u32(config.tile_px, config.tiles_x, config.tiles_y))
        return unexpected(Error::invalid_argument("overlay mosaic of " + std::to_string(config.tiles_x) + "x" +
                                                  std::to_string(config.tiles_y) + " slots of " +
                                                  std::to_string(config.tile_px) +
                                                  " texels exceeds the 32-bit texture size"));
    auto residency = HeightPageResidency::create(config.tiles_x, config.tiles_y, std::nullopt);
    if (!residency) return unexpected(std::move(residency).error());
    return ColorMosaicState(config, std::move(residency).value());
}

Result<PreparedColorUpload> ColorMosaicState::prepare_tile_upload(const TileId& tile,
                                                                 std::span<const std::uint8_t> rgba) {
    if (rgba.size() != tile_bytes())
        return unexpected(Error::invalid_data("rgba_data length mismatch: got " + std::to_string(rgba.size()) +
                                              ", expected " + std::to_string(tile_bytes())));
    auto assigned = residency_.assign_slot(tile);
    if (!assigned) return unexpected(std::move(assigned).error());

    PreparedColorUpload upload;
    upload.tile = tile;
    upload.slot = assigned->slot;
    upload.evicted = assigned->evicted;
    upload.tile_px = config_.tile_px;
    const std::size_t row_bytes = std::size_t{4} * config_.tile_px;
    upload.row_pitch = copy_row_pitch(row_bytes);
    upload.rgba_bytes = copy_rows_with_padding(rgba, row_bytes, upload.row_pitch, config_.tile_px);
    return upload;
}

}  // namespace qv::terrain::height_streaming
