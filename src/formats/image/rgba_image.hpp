// An 8-bit RGBA image in host memory: rows top to bottom, no gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::formats::image {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    std::size_t byte_size() const noexcept { return std::size_t{width} * height * 4; }
};

// The pixel size an image file's header declares.
struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Images of more pixels per side than this are refused before their pixels
// are reserved: a 16384 x 16384 image already takes 1 GiB.
inline constexpr std::uint32_t kMaxImageDimension = 16384;

}  // namespace qv::formats::image
