#include "formats/texture_codecs/block_grid.hpp"

#include <algorithm>

namespace qv::formats::texture_codecs {

namespace {

// Image sizes are 32-bit, so a byte length is at most about 2^68: exact in
// 128 bits.
__extension__ using WideLength = unsigned __int128;

WideLength wide_product(std::uint64_t a, std::uint64_t b, std::uint64_t c) noexcept {
    const WideLength ab = static_cast<WideLength>(a) * b;
    // a * b < 2^64 for every use here (block or texel counts of 32-bit sizes);
    // a larger one would only make the text wrong, never the comparison.
    return ab * c;
}

}  // namespace

BlockGrid block_grid(std::uint32_t width, std::uint32_t height) noexcept {
    return {(std::uint64_t{width} + 3) / 4, (std::uint64_t{height} + 3) / 4};
}

TexelPosition clamped_texel(std::uint64_t bx, std::uint64_t by, unsigned i, std::uint32_t width,
                            std::uint32_t height) noexcept {
    const std::uint64_t x = std::min<std::uint64_t>(4 * bx + i % 4, width - 1);
    const std::uint64_t y = std::min<std::uint64_t>(4 * by + i / 4, height - 1);
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

std::string product_text(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    WideLength value = wide_product(a, b, c);
    if (value == 0) return "0";
    std::string digits;
    while (value != 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

bool length_equals_product(std::uint64_t length, std::uint64_t a, std::uint64_t b, std::uint64_t c) noexcept {
    return static_cast<WideLength>(length) == wide_product(a, b, c);
}

}  // namespace qv::formats::texture_codecs
