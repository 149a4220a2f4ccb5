// Turns the decompressed bytes of one single-band tile into 32-bit float
// heights: the stored byte order is undone, then the predictor (2:
// horizontal differencing of integers; 3: differencing of the bytes of
// floating-point samples, split into byte planes), then each sample is
// converted. Values come out as they are stored: no scale, offset or nodata
// substitution.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geo/cog/cog_error.hpp"

namespace qv::geo::cog {

struct SampleLayout {
    std::uint16_t bits_per_sample = 8;
    std::uint16_t sample_format = 1;  // 1 unsigned, 2 signed, 3 floating point
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t predictor = 1;
    bool big_endian = false;
};

// Bytes of one sample of an accepted (bits, format) pair, or
// UnsupportedSampleFormat carrying both.
CogResult<std::uint32_t> sample_bytes(std::uint16_t bits_per_sample, std::uint16_t sample_format);

// Exactly width x height heights, row by row from the top-left sample.
// Fewer bytes than the samples need is an error, and so is the
// floating-point predictor on samples that are not floating point.
CogResult<std::vector<float>> decode_heights(std::span<const std::uint8_t> bytes, const SampleLayout& layout);

// Horizontal differencing undone in place on little-endian samples of
// `bytes_per_sample` bytes (1, 2, 4 or 8), summed with wrap-around.
CogResult<void> apply_predictor(std::vector<std::uint8_t>& bytes, std::uint32_t bytes_per_sample,
                                std::uint32_t width, std::uint32_t height);

// The floating-point predictor undone: per row, a running byte sum, then the
// byte planes (most significant first) put back together as little-endian
// samples. The result does not depend on the file's byte order.
CogResult<void> apply_float_predictor(std::vector<std::uint8_t>& bytes, std::uint32_t bytes_per_sample,
                                      std::uint32_t width, std::uint32_t height);

}  // namespace qv::geo::cog
