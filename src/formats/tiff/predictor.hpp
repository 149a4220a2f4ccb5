// The two TIFF predictors undone in place on rows of little-endian samples.
// A row holds `row_samples` samples (image columns times the samples of a
// pixel stored together); each sample is predicted from the one
// `sample_stride` samples before it (the same band of the previous pixel).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/tiff/tiff_error.hpp"

namespace qv::formats::tiff {

struct PredictorRows {
    std::uint32_t bytes_per_sample = 1;
    std::uint64_t row_samples = 0;
    std::uint32_t rows = 0;
    std::uint32_t sample_stride = 1;
};

// Predictor 2: horizontal differencing of integers (1, 2, 4 or 8 bytes),
// summed back with wrap-around.
TiffResult<void> undo_horizontal_predictor(std::vector<std::uint8_t>& bytes, const PredictorRows& rows);

// Predictor 3: per row a running byte sum, then the byte planes (most
// significant first) put back together as little-endian samples of 2, 4 or
// 8 bytes. The result does not depend on the file's byte order.
TiffResult<void> undo_floating_point_predictor(std::vector<std::uint8_t>& bytes, const PredictorRows& rows);

}  // namespace qv::formats::tiff
