// The decoder's fast route for one validated page: each layer in one pass,
// without the intermediate token and sample lists, and without a branch per
// sample where the page holds no escape (the common case): one-byte codes
// convert in bulk, the Lorenzo scan runs as a row prefix sum in wrapping
// arithmetic that a range check proves exact, and the heights are written
// straight into the grid. Anything malformed, overflowing or beyond the
// proven range makes it give up, and the reference route (decode_page)
// decodes the page and reports exactly what is wrong; on valid pages both
// give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/height_codec/container.hpp"
#include "formats/height_codec/rans.hpp"

namespace qv::formats::height_codec::decode {

// Scratch buffers reused from page to page; one per thread.
class FastPageDecoder {
public:
    // `avx2`: whether the AVX2 passes run (avx2_decoding_enabled(), asked
    // once per grid).
    explicit FastPageDecoder(bool avx2) : avx2_(avx2) {}

    // Pages decoded together: their rANS layers step at once, as many as
    // the layer batch holds (the base layers of refined pages in one batch
    // and their fine layers in another where there are more than six).
    static constexpr std::size_t kBatchPages = rans::LayerBatchDecoder::kMaxLayers;

    // Decodes each of `count` pages (at most kBatchPages) into its grid
    // (grids[i], its first sample; rows `stride` samples apart); decoded[i]
    // false hands page i to the reference route, with the grid rows of that
    // page left in any state. `readable_end` is the end of the container
    // the pages lie in.
    void decode_batch_into(const PageView* pages, std::size_t count, bool base_only, float* const* grids,
                           std::size_t stride, const std::uint8_t* readable_end, bool* decoded);

    struct Layer {
        std::vector<std::int32_t> residuals;  // scaled residual, or the stored bits of a raw or nodata sample
        std::vector<std::uint8_t> kinds;      // SampleKind per sample; filled only when there are escapes
        std::uint32_t escapes = 0;            // raw and nodata samples
        std::vector<std::int32_t> values;     // lattice value, or the stored bits of a raw or nodata sample
    };

private:
    bool avx2_;
    rans::LayerBatchDecoder rans_;
    std::vector<std::uint8_t> base_bytes_[kBatchPages];  // the rANS-decoded layers
    std::vector<std::uint8_t> fine_bytes_[kBatchPages];
    Layer base_;
    Layer fine_;
    std::vector<std::int32_t> row_;  // the dense Lorenzo pass's row of base values
};

}  // namespace qv::formats::height_codec::decode
