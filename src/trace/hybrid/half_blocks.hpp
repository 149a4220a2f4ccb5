// Half-float texel blocks (RGBA16F: 8 bytes per pixel, four little-endian
// binary16 values R, G, B, A) widened to floats, and the copy of a tile's
// tightly packed rows into a whole image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::trace::hybrid {

// A rectangle of the image in pixels.
struct TileRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

namespace render_fused {

// The first `channels` (1 to 4) values of every whole 8-byte block, in
// order; bytes after the last whole block are ignored.
std::vector<float> decode_f16(std::span<const std::uint8_t> bytes, std::uint32_t channels);

// Copies tile.height rows of channels x tile.width elements from `source`
// (tightly packed) into `destination`, an image `image_width` pixels wide
// with `channels` elements per pixel, at the tile's place. Rows that would
// reach past either span are not copied, so nothing outside them is written.
template <class T>
void blit_rows(std::span<T> destination, std::span<const T> source, std::uint32_t channels,
               std::uint32_t image_width, const TileRect& tile) {
    const std::size_t row = std::size_t{channels} * tile.width;
    const std::size_t stride = std::size_t{channels} * image_width;
    for (std::uint32_t y = 0; y < tile.height; ++y) {
        const std::size_t from = row * y;
        const std::size_t to = stride * (std::size_t{tile.y} + y) + std::size_t{channels} * tile.x;
        if (from + row > source.size() || to + row > destination.size()) return;
        std::copy_n(source.data() + from, row, destination.data() + to);
    }
}

}  // namespace render_fused

namespace render_terrain {

// R, G and B of every whole 8-byte block (A dropped), as many as the bytes
// hold; width x height is what the caller expects them to hold.
std::vector<float> f16_bytes_to_rgb(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

}  // namespace render_terrain

}  // namespace qv::trace::hybrid
