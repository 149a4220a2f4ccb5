#include "terrain/offline/hdr_upload.hpp"

#include <string>

#include "foundation/util/half_float.hpp"

namespace qv::terrain::offline {

Result<void> check_hdr_upload_shape(std::span<const std::int64_t> shape, std::uint32_t width, std::uint32_t height) {
    if (shape.size() != 3) return unexpected(Error::invalid_argument("data must be a 3D float32 array"));
    const std::int64_t rows = shape[0], columns = shape[1], channels = shape[2];
    if (std::int64_t{width} != columns || std::int64_t{height} != rows) {
        return unexpected(Error::invalid_argument("size (" + std::to_string(width) + ", " + std::to_string(height) +
                                                  ") does not match data shape (" + std::to_string(columns) + ", " +
                                                  std::to_string(rows) + ")"));
    }
    if (channels != 3 && channels != 4) return unexpected(Error::invalid_argument("data must have 3 or 4 channels"));
    return {};
}

std::vector<float> hdr_rgba_texels(std::span<const float> row_major, std::uint32_t rows, std::uint32_t columns,
                                   std::uint32_t channels) {
    const std::size_t pixels = std::size_t{rows} * columns;
    std::vector<float> rgba;
    rgba.reserve(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* px = row_major.data() + p * channels;
        rgba.insert(rgba.end(), {px[0], px[1], px[2], channels == 4 ? px[3] : 1.0f});
    }
    return rgba;
}

std::vector<std::uint8_t> half_float_bytes(std::span<const float> values) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size() * 2);
    for (float v : values) {
        const std::uint16_t half = foundation::util::float_to_half(v);
        bytes.push_back(static_cast<std::uint8_t>(half & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(half >> 8));
    }
    return bytes;
}

}  // namespace qv::terrain::offline
