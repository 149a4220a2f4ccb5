// Colour overlay tiles stored one image file per tile, named by a path
// template (tile_path.hpp).
#pragma once

#include <string>

#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::height_tiles {

class FileOverlayReader final : public OverlayReader {
public:
    explicit FileOverlayReader(std::string path_template) : template_(std::move(path_template)) {}

    // The tile's file decoded by its extension as RGBA8, resampled with a
    // triangle filter when its size differs from columns x rows. A file that
    // cannot be read gives a transparent black tile: an overlay is optional
    // decoration, and a missing tile simply shows none.
    std::vector<std::uint8_t> read(const WorldBounds& bounds, const TileId& tile, std::uint32_t columns,
                                   std::uint32_t rows, float extent_x, float extent_y) const override;

    const std::string& path_template() const noexcept { return template_; }

private:
    std::string template_;
};

}  // namespace qv::geo::height_tiles
