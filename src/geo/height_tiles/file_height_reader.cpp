/*
 * Produces a tile's heights in one pass: the template is expanded to a path, the image decoded as
 * 16-bit grey, resized to the requested grid and scaled sample by sample. A decoding failure
 * leaves through height_tile_error, which adds the path.
 */
#include "geo/height_tiles/file_height_reader.hpp"

#include "geo/height_tiles/tile_path.hpp"
#include "formats/image/image_file.hpp"
#include "formats/image/triangle_resize.hpp"

namespace qv::geo::height_tiles {

namespace {

// The cause's text behind the tile's path, keeping the cause's kind so that
// a missing file and a broken one stay told apart.
Error height_tile_error(const std::string& path, const Error& cause) {
    const std::string message = "failed to read height tile " + path + ": " + cause.message();
    // Kinds without a case of their own come out as io errors, so only the three listed here
    // survive unchanged.
    switch (cause.kind()) {
        case ErrorKind::InvalidData:
            return Error::invalid_data(message);
        case ErrorKind::Unsupported:
            return Error::unsupported(message);
        case ErrorKind::InvalidArgument:
            return Error::invalid_argument(message);
        default:
            return Error::io(message);
    }
}

}  // namespace

Result<std::vector<float>> FileHeightReader::read_result(const WorldBounds&, const TileId& tile,
                                                         std::uint32_t columns, std::uint32_t rows, float,
                                                         float) const {
    const std::string path = expand_tile_path(template_, tile);
    auto image = formats::image::read_grey16_image_file(path, kMaxTileImageDimension);
    if (!image.ok()) return unexpected(height_tile_error(path, image.error()));
    const formats::image::Grey16Image sized = formats::image::resize_triangle(*image, columns, rows);
    std::vector<float> heights;
    heights.reserve(sized.samples.size());
    // Dividing by 65535 makes the largest sample exactly 1 before scaling: with scale 100 and
    // offset -10, sample 0 gives -10 and 65535 gives 90.
    for (const std::uint16_t v : sized.samples)
        heights.push_back((static_cast<float>(v) / 65535.0f) * scale_ + offset_);
    return heights;
}

}  // namespace qv::geo::height_tiles
