/*
 * Converts between 8-bit planes and BC4 blocks. Encoding gathers 16 values per block from one
 * channel of interleaved texels, takes their extremes as endpoints and packs the nearest palette
 * indices; decoding unpacks the indices and looks them up. Both directions build the table with
 * palette(), so the encoder measures its distances against exactly the values the decoder will
 * produce. The channel functions check sizes first, and the block functions rely on that and
 * cannot fail.
 */
#include "formats/texture_codecs/bc4.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "formats/texture_codecs/block_grid.hpp"

namespace qv::formats::texture_codecs::bc4 {

namespace {

Error bc4_zero_dimensions() { return Error::invalid_argument("BC4 dimensions must be non-zero"); }

}  // namespace

Palette palette(std::uint8_t red0, std::uint8_t red1) noexcept {
    Palette p{};
    p[0] = red0;
    p[1] = red1;
    const unsigned r0 = red0;
    const unsigned r1 = red1;
    // The order of the endpoints selects the palette, so swapping them changes what the indices
    // mean. Equal endpoints fall into the second case.
    if (red0 > red1) {
        // The weights add up to 7, and the added 3 turns truncation into rounding to nearest. For
        // 255 and 0, entries 2 to 7 are 219, 182, 146, 109, 73 and 36.
        for (unsigned k = 2; k < 8; ++k) p[k] = static_cast<std::uint8_t>(((8 - k) * r0 + (k - 1) * r1 + 3) / 7);
    } else {
        for (unsigned k = 2; k < 6; ++k) p[k] = static_cast<std::uint8_t>(((6 - k) * r0 + (k - 1) * r1 + 2) / 5);
        p[6] = 0;
        p[7] = 255;
    }
    return p;
}

Block encode_block(const BlockValues& values) noexcept {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    Block block{};
    block[0] = *hi;
    block[1] = *lo;
    // Equal endpoints select the palette with 0 and 255 in it, but index 0 still decodes to red0,
    // the block's value.
    if (*hi == *lo) return block;  // flat: every index 0

    const Palette p = palette(*hi, *lo);
    std::uint64_t indices = 0;
    for (unsigned i = 0; i < 16; ++i) {
        unsigned best = 0;
        // One more than the largest possible distance, so entry 0 is accepted first. With
        // endpoints 255 and 0, a value of 100 ends at index 5 (109, distance 9).
        int best_distance = 256;
        for (unsigned k = 0; k < 8; ++k) {
            const int distance = std::abs(int{values[i]} - int{p[k]});
            if (distance < best_distance) {
                best_distance = distance;
                best = k;
            }
        }
        // Indices cross byte borders (texel 5 takes bits 15 to 17), so all 48 bits are collected
        // before being split into bytes.
        indices |= std::uint64_t{best} << (3 * i);
    }
    for (unsigned b = 0; b < 6; ++b) block[2 + b] = static_cast<std::uint8_t>(indices >> (8 * b));
    return block;
}

BlockValues decode_block(const Block& block) noexcept {
    const Palette p = palette(block[0], block[1]);
    std::uint64_t indices = 0;
    for (unsigned b = 0; b < 6; ++b) indices |= std::uint64_t{block[2 + b]} << (8 * b);
    BlockValues values{};
    for (unsigned i = 0; i < 16; ++i) values[i] = p[(indices >> (3 * i)) & 7];
    return values;
}

Result<std::vector<std::uint8_t>> encode_channel(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height, RgChannel channel) {
    if (width == 0 || height == 0) return unexpected(bc4_zero_dimensions());
    const auto channel_index = static_cast<unsigned>(channel);
    if (!length_equals_product(pixels.size(), width, height, 2)) {
        return unexpected(Error::invalid_argument(
            "BC4 input mismatch: got " + std::to_string(pixels.size()) + " bytes, expected " +
            product_text(width, height, 2) + " (stride=2, channel=" + std::to_string(channel_index) + ")"));
    }
    const BlockGrid grid = block_grid(width, height);
    std::vector<std::uint8_t> out(grid.block_count() * kBlockBytes);
    std::size_t at = 0;
    BlockValues values{};
    for (std::uint64_t by = 0; by < grid.blocks_y; ++by) {
        for (std::uint64_t bx = 0; bx < grid.blocks_x; ++bx) {
            for (unsigned i = 0; i < 16; ++i) {
                const TexelPosition t = clamped_texel(bx, by, i, width, height);
                // Rows follow each other without padding. At width 4, the G value of texel (1, 2)
                // is at (2 * 4 + 1) * 2 + 1 = 19.
                values[i] = pixels[(std::size_t{t.y} * width + t.x) * 2 + channel_index];
            }
            const Block block = encode_block(values);
            std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
            at += kBlockBytes;
        }
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode_channel(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                 std::uint32_t height) {
    if (width == 0 || height == 0) return unexpected(bc4_zero_dimensions());
    const BlockGrid grid = block_grid(width, height);
    // This exact match keeps the unchecked block copies in the loop below within `blocks`.
    if (!length_equals_product(blocks.size(), grid.blocks_x, grid.blocks_y, kBlockBytes)) {
        return unexpected(Error::invalid_argument("BC4 block payload mismatch: got " + std::to_string(blocks.size()) +
                                                  " bytes, expected " +
                                                  product_text(grid.blocks_x, grid.blocks_y, kBlockBytes)));
    }
    std::vector<std::uint8_t> plane(std::size_t{width} * height, 0);
    std::size_t at = 0;
    Block block{};
    for (std::uint64_t by = 0; by < grid.blocks_y; ++by) {
        for (std::uint64_t bx = 0; bx < grid.blocks_x; ++bx) {
            std::copy_n(blocks.begin() + static_cast<std::ptrdiff_t>(at), kBlockBytes, block.begin());
            at += kBlockBytes;
            const BlockValues values = decode_block(block);
            for (unsigned i = 0; i < 16; ++i) {
                const std::uint64_t x = 4 * bx + i % 4;
                const std::uint64_t y = 4 * by + i / 4;
                // At width 5, the block with bx = 1 covers x = 4 to 7 and only its x = 4 column is
                // kept. Without the test, x = 5 would land in the next row.
                if (x < width && y < height) plane[y * width + x] = values[i];
            }
        }
    }
    return plane;
}

}  // namespace qv::formats::texture_codecs::bc4
