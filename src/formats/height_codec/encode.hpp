// Whole-container operations of the encoder: a height grid into a container
// (pages encoded on scoped worker threads, output independent of their
// number), the base-only rewrite of a progressive container, and the size a
// conventional Lorenzo + zlib scheme reaches on the same grid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/height_codec/page_encoder.hpp"
#include "formats/height_codec/qvxz_error.hpp"

namespace qv::formats::height_codec::encode {

// Uses as many worker threads as the process may run at once.
QvxzResult<std::vector<std::uint8_t>> encode_dem(std::span<const float> values, std::uint32_t width,
                                                 std::uint32_t height, const EncodeOptions& options);
// The same with at most `max_threads` workers (at least one).
QvxzResult<std::vector<std::uint8_t>> encode_dem_with_threads(std::span<const float> values, std::uint32_t width,
                                                              std::uint32_t height, const EncodeOptions& options,
                                                              unsigned max_threads);
// How many pages each worker takes: consecutive chunks, one thread each.
std::size_t chunk_size(std::size_t page_count, unsigned hardware_threads);

QvxzResult<std::vector<std::uint8_t>> base_only_stream(std::span<const std::uint8_t> bytes);

QvxzResult<std::uint64_t> deflate_baseline_size(std::span<const float> values, std::uint32_t width,
                                                std::uint32_t height, const EncodeOptions& options);

}  // namespace qv::formats::height_codec::encode
