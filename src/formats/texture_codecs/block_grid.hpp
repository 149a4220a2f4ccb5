// The 4x4 block grid shared by the block codecs: an image of any size from
// 1x1 up is covered by ceil(w/4) x ceil(h/4) blocks in row-major block order,
// 16 texels per block (texel i at column i % 4, row i / 4). Positions past
// the right or bottom edge repeat the last column or row of the image.
#pragma once

#include <cstdint>
#include <string>

namespace qv::formats::texture_codecs {

struct BlockGrid {
    std::uint64_t blocks_x = 0;
    std::uint64_t blocks_y = 0;
    std::uint64_t block_count() const noexcept { return blocks_x * blocks_y; }
};

BlockGrid block_grid(std::uint32_t width, std::uint32_t height) noexcept;

// Image column and row read for texel i of block (bx, by), clamped to the
// image so that partial blocks repeat the edge.
struct TexelPosition {
    std::uint32_t x;
    std::uint32_t y;
};
TexelPosition clamped_texel(std::uint64_t bx, std::uint64_t by, unsigned i, std::uint32_t width,
                            std::uint32_t height) noexcept;

// The product of the factors as a decimal text; it is exact even where the
// product does not fit in 64 bits (a length no input can have).
std::string product_text(std::uint64_t a, std::uint64_t b, std::uint64_t c);
// Whether a byte count equals the product of the factors, exactly.
bool length_equals_product(std::uint64_t length, std::uint64_t a, std::uint64_t b, std::uint64_t c) noexcept;

}  // namespace qv::formats::texture_codecs
