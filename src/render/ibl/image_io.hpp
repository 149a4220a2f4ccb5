// Byte-level helpers of the IBL precompute and its cache file: stripping the
// row padding of texture copies, nearest-neighbour downsizing of the source
// image and the length-prefixed blobs of the cache file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/ibl/quality.hpp"
#include "formats/files/buffered_reader.hpp"
#include "formats/files/output_file.hpp"

namespace qv::render::ibl {

// The first `row_bytes` of each of `rows` rows that start every
// `padded_row_bytes`, appended to `out`.
void strip_image_padding(std::span<const std::uint8_t> padded, std::uint32_t row_bytes,
                         std::uint32_t padded_row_bytes, std::uint32_t rows, std::vector<std::uint8_t>& out);

// Nearest-neighbour resampling by truncating division (64-bit): destination
// (x, y) copies source (x * sw / dw, y * sh / dh), all channels. Empty for a
// zero destination size. `data` must hold sw * sh * channels floats.
std::vector<float> resize_hdr_data(std::span<const float> data, std::uint32_t src_width, std::uint32_t src_height,
                                   std::uint32_t dst_width, std::uint32_t dst_height, std::uint32_t channels);

// Bytes of a tightly packed cube mip chain: for each level, six faces of
// max(size >> level, 1)^2 texels.
std::uint64_t cubemap_data_len(std::uint32_t size, std::uint32_t mip_levels, std::uint32_t texel_bytes) noexcept;

// One blob: its length as a little-endian u64, then the bytes. Errors are
// IO errors "Failed to write blob length" / "Failed to write blob" caused by
// the write's failure.
Result<void> write_blob(formats::files::BufferedWriter& writer, std::span<const std::uint8_t> bytes);

// Reads one blob. A stored length beyond what is left of the file fails as
// a short read ("Failed to read blob", caused by it) before anything of that
// size is reserved.
Result<std::vector<std::uint8_t>> read_blob(formats::files::BufferedReader& reader);

}  // namespace qv::render::ibl
