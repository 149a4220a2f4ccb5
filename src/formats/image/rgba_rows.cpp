/*
 * Collects a row reader's output into one tightly packed image, sized beforehand from the reader's
 * dimensions; the first row that fails abandons the whole image.
 */
#include "formats/image/rgba_rows.hpp"

namespace qv::formats::image {

Result<RgbaImage> read_all_rows(RgbaRowReader& rows) {
    RgbaImage image;
    image.width = rows.width();
    image.height = rows.height();
    image.pixels.resize(image.byte_size());
    const std::size_t stride = std::size_t{image.width} * 4;
    for (std::uint32_t y = 0; y < image.height; ++y)
        QV_TRY(rows.read_row(std::span(image.pixels).subspan(y * stride, stride)));
    return image;
}

}  // namespace qv::formats::image
