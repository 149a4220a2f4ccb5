/*
 * Builds BC5 from two independent BC4 passes, one per channel. Encoding runs the BC4 encoder over
 * the same texels twice and interleaves the two block streams; decoding separates the streams,
 * decodes each to a plane and interleaves the planes into RG texels. Zero sizes are not tested
 * here but left to the BC4 functions, whose errors are passed on unchanged.
 */
#include "formats/texture_codecs/bc5.hpp"

#include <algorithm>
#include <string>

#include "formats/texture_codecs/bc4.hpp"
#include "formats/texture_codecs/block_grid.hpp"

namespace qv::formats::texture_codecs::bc5 {

Result<std::vector<std::uint8_t>> encode_bc5_rg8(std::span<const std::uint8_t> rg, std::uint32_t width,
                                                 std::uint32_t height) {
    if (!length_equals_product(rg.size(), width, height, 2)) {
        return unexpected(Error::invalid_argument("BC5 input mismatch: got " + std::to_string(rg.size()) +
                                                  " bytes, expected " + product_text(width, height, 2)));
    }
    auto red = bc4::encode_channel(rg, width, height, bc4::RgChannel::R);
    QV_TRY(red);
    auto green = bc4::encode_channel(rg, width, height, bc4::RgChannel::G);
    QV_TRY(green);

    // Both streams come from the same image size, so the red block count holds for green too.
    const std::size_t blocks = red->size() / bc4::kBlockBytes;
    std::vector<std::uint8_t> out(blocks * kBlockBytes);
    for (std::size_t n = 0; n < blocks; ++n) {
        // Block n = 2 is read at byte 16 of each stream; its red half goes to byte 32 of the
        // output and its green half to byte 40.
        const auto from = static_cast<std::ptrdiff_t>(n * bc4::kBlockBytes);
        const auto to = out.begin() + static_cast<std::ptrdiff_t>(n * kBlockBytes);
        std::copy_n(red->begin() + from, bc4::kBlockBytes, to);
        std::copy_n(green->begin() + from, bc4::kBlockBytes, to + bc4::kBlockBytes);
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode_bc5_rg8(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                 std::uint32_t height) {
    const BlockGrid grid = block_grid(width, height);
    // Checked against 16-byte blocks before the split, so that the error reports the caller's
    // length and not that of a half-size BC4 stream.
    if (!length_equals_product(blocks.size(), grid.blocks_x, grid.blocks_y, kBlockBytes)) {
        return unexpected(Error::invalid_argument("BC5 block payload mismatch: got " + std::to_string(blocks.size()) +
                                                  " bytes, expected " +
                                                  product_text(grid.blocks_x, grid.blocks_y, kBlockBytes)));
    }
    const std::size_t count = blocks.size() / kBlockBytes;
    // The BC4 decoder expects its blocks back to back, so each channel's halves are first gathered
    // into a stream of their own.
    std::vector<std::uint8_t> red_stream(count * bc4::kBlockBytes);
    std::vector<std::uint8_t> green_stream(count * bc4::kBlockBytes);
    for (std::size_t n = 0; n < count; ++n) {
        const auto from = blocks.begin() + static_cast<std::ptrdiff_t>(n * kBlockBytes);
        const auto to = static_cast<std::ptrdiff_t>(n * bc4::kBlockBytes);
        std::copy_n(from, bc4::kBlockBytes, red_stream.begin() + to);
        std::copy_n(from + bc4::kBlockBytes, bc4::kBlockBytes, green_stream.begin() + to);
    }
    auto red = bc4::decode_channel(red_stream, width, height);
    QV_TRY(red);
    auto green = bc4::decode_channel(green_stream, width, height);
    QV_TRY(green);

    // Both planes hold width * height bytes, already cropped to the image, so one index serves
    // both: texel 3 fills bytes 6 and 7.
    std::vector<std::uint8_t> rg(red->size() * 2);
    for (std::size_t i = 0; i < red->size(); ++i) {
        rg[2 * i] = (*red)[i];
        rg[2 * i + 1] = (*green)[i];
    }
    return rg;
}

}  // namespace qv::formats::texture_codecs::bc5
