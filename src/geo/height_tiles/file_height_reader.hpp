// Height tiles stored one image file per tile, named by a path template
// (tile_path.hpp). Sample values 0..65535 map linearly onto heights.
#pragma once

#include <string>

#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::height_tiles {

class FileHeightReader final : public HeightReader {
public:
    FileHeightReader(std::string path_template, float scale = 1.0f, float offset = 0.0f)
        : template_(std::move(path_template)), scale_(scale), offset_(offset) {}

    // Decodes the tile's file by its extension (PNG keeps 16 bits; see
    // formats/image/image_file.hpp), as 16-bit grey, resampled with a triangle
    // filter when its size differs from columns x rows. Each sample v
    // becomes (v / 65535) x scale + offset. Bounds and extents are unused.
    // A file that is missing, not a regular file, larger than
    // kMaxTileImageDimension per side or undecodable is the error "failed to
    // read height tile <path>: <cause>", of the cause's kind.
    Result<std::vector<float>> read_result(const WorldBounds& bounds, const TileId& tile, std::uint32_t columns,
                                           std::uint32_t rows, float extent_x, float extent_y) const override;

    const std::string& path_template() const noexcept { return template_; }
    float scale() const noexcept { return scale_; }
    float offset() const noexcept { return offset_; }

private:
    std::string template_;
    float scale_;
    float offset_;
};

}  // namespace qv::geo::height_tiles
