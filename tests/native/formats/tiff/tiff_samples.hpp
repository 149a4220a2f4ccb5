// Whole images decoded through the TIFF reader for its tests: every chunk
// read and its samples placed band by band, so that files of any layout
// compare as plain arrays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/tiff/tiff_decoder.hpp"

namespace qv::formats::tiff::testing {

// Each band holds width * height * bytes_per_sample bytes, and the sample at (x, y) starts at (y *
// width + x) * bytes_per_sample.
struct BandPlanes {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_sample = 0;
    std::vector<std::vector<std::uint8_t>> bands;  // little-endian samples, row by row
};

// Returns the first error met in the layout, the chunk count or a chunk, so a caller never gets a
// partly filled image.
inline TiffResult<BandPlanes> decode_image(TiffDecoder& decoder) {
    auto samples = decoder.sample_layout();
    if (!samples) return fail(std::move(samples).error());
    const ChunkLayout& layout = decoder.chunk_layout();
    BandPlanes out{decoder.width(), decoder.height(), samples->bytes_per_sample(), {}};
    const std::uint32_t bps = out.bytes_per_sample;
    // The planes get their full size up front because chunks are copied in by position. Samples
    // that no chunk covers stay 0.
    out.bands.assign(samples->samples_per_pixel, std::vector<std::uint8_t>(std::size_t{out.width} * out.height * bps));
    auto count = decoder.chunk_count();
    if (!count) return fail(std::move(count).error());
    for (std::uint64_t index = 0; index < *count; ++index) {
        auto chunk = decoder.read_chunk(index);
        if (!chunk) return fail(std::move(chunk).error());
        // Chunks are numbered plane after plane, and row by row within a plane. With 3 across and
        // 6 per plane, index 10 is plane 1, in_plane 4, so it starts one chunk width across and
        // one chunk height down.
        const std::uint64_t plane = index / layout.chunks_per_plane;
        const std::uint64_t in_plane = index % layout.chunks_per_plane;
        const std::uint64_t x0 = in_plane % layout.chunks_across * layout.chunk_width;
        const std::uint64_t y0 = in_plane / layout.chunks_across * layout.chunk_height;
        // A chunk may reach past the right or bottom edge. The bounds drop that padding, while the
        // source index still steps by the full chunk width.
        for (std::uint32_t r = 0; r < chunk->rows && y0 + r < out.height; ++r) {
            for (std::uint32_t c = 0; c < chunk->width && x0 + c < out.width; ++c) {
                for (std::uint32_t s = 0; s < chunk->samples_per_pixel; ++s) {
                    // The sum serves both layouts: interleaved samples have plane 0 and s picks
                    // the band, while separate planes have one sample per pixel and plane picks
                    // it.
                    const std::size_t band = static_cast<std::size_t>(plane) + s;
                    const std::size_t from = ((std::size_t{r} * chunk->width + c) * chunk->samples_per_pixel + s) * bps;
                    const std::size_t to = ((y0 + r) * out.width + x0 + c) * bps;
                    std::copy_n(chunk->bytes.begin() + static_cast<std::ptrdiff_t>(from), bps,
                                out.bands[band].begin() + static_cast<std::ptrdiff_t>(to));
                }
            }
        }
    }
    return out;
}

}  // namespace qv::formats::tiff::testing
