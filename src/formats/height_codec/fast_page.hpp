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

namespace qv::height_codec::decode {

// Scratch buffers reused from page to page; one per thread.
class FastPageDecoder {
public:
    // Decodes the page into `grid` (its first sample; rows `stride` samples
    // apart); false hands the page to the reference route, with the grid
    // rows of the page left in any state.
    bool decode_into(const PageView& page, bool base_only, float* grid, std::size_t stride);

    struct Layer {
        std::vector<std::int32_t> residuals;  // scaled residual, or the stored bits of a raw or nodata sample
        std::vector<std::uint8_t> kinds;      // SampleKind per sample; filled only when there are escapes
        std::uint32_t escapes = 0;            // raw and nodata samples
        std::vector<std::int32_t> values;     // lattice value, or the stored bits of a raw or nodata sample
    };

private:
    std::vector<std::uint8_t> base_bytes_;  // the rANS-decoded layers
    std::vector<std::uint8_t> fine_bytes_;
    Layer base_;
    Layer fine_;
};

}  // namespace qv::height_codec::decode
