// A 16-bit single-channel image in host memory: rows top to bottom, no gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::formats::image {

struct Grey16Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> samples;  // width * height

    std::size_t sample_count() const noexcept { return std::size_t{width} * height; }
};

}  // namespace qv::formats::image
