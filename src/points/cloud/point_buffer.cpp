/*
 * Validates and takes over point data, then interleaves it as floats for the GPU. The fields are
 * public and may be changed after creation, so the interleave bounds-checks each read.
 */
#include "points/cloud/point_buffer.hpp"

#include <string>

namespace qv::points::cloud {

Result<PointBuffer> PointBuffer::create(std::vector<double> positions,
                                        std::optional<std::vector<std::uint8_t>> colors) {
    if (positions.size() % 3 != 0)
        return unexpected(Error::invalid_argument("positions length must be a multiple of 3"));
    const std::size_t count = positions.size() / 3;
    // Two points need exactly 6 colour bytes.
    if (colors && colors->size() != count * 3) {
        return unexpected(Error::invalid_argument("colors length " + std::to_string(colors->size()) +
                                                  " does not match point_count*3 = " + std::to_string(count * 3)));
    }
    PointBuffer buffer;
    buffer.positions = std::move(positions);
    buffer.colors = std::move(colors);
    buffer.point_count = count;
    return buffer;
}

std::vector<float> PointBuffer::create_gpu_buffer_anchored(const std::array<double, 4>& anchor) const {
    std::vector<float> out;
    out.reserve(point_count * kPointRecordFloats);
    // Covers a point_count larger than the arrays bear out.
    const auto coordinate = [&](std::size_t i) { return i < positions.size() ? positions[i] : 0.0; };
    const auto channel = [&](std::size_t i) -> float {
        if (!colors) return 1.0f;
        const std::uint8_t byte = i < colors->size() ? (*colors)[i] : 255;
        return static_cast<float>(byte) / 255.0f;
    };
    for (std::size_t k = 0; k < point_count; ++k) {
        // The order matters: 10000000.25 minus 10000000 gives 0.25, whereas narrowing first would
        // round the fraction away, as floats of that size are 1 apart.
        for (std::size_t c = 0; c < 3; ++c) out.push_back(static_cast<float>(coordinate(3 * k + c) - anchor[c]));
        for (std::size_t c = 0; c < 3; ++c) out.push_back(channel(3 * k + c));
    }
    return out;
}

}  // namespace qv::points::cloud
