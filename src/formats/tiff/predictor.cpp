#include "formats/tiff/predictor.hpp"

#include <cstring>
#include <string>

namespace qv::tiff {

namespace {

// Both predictors rewrite every sample in place: the buffer must hold all of
// them before the first row is touched.
TiffResult<std::uint64_t> row_bytes(std::size_t size, const PredictorRows& rows) {
    std::uint64_t stride = 0, total = 0;
    if (__builtin_mul_overflow(std::uint64_t{rows.bytes_per_sample}, rows.row_samples, &stride) ||
        __builtin_mul_overflow(stride, std::uint64_t{rows.rows}, &total)) {
        return fail(TiffError::malformed("predictor payload size overflow"));
    }
    if (size < total) {
        return fail(TiffError::malformed("Data too short for predictor: " + std::to_string(size) + " < " +
                                         std::to_string(total)));
    }
    return stride;
}

template <class Unsigned>
void prefix_sum_row(std::uint8_t* row, std::uint64_t samples, std::uint32_t stride) {
    const auto load = [](const std::uint8_t* p) {
        Unsigned v = 0;
        for (std::size_t b = 0; b < sizeof(Unsigned); ++b) v = static_cast<Unsigned>(v | Unsigned(p[b]) << (8 * b));
        return v;
    };
    for (std::uint64_t i = stride; i < samples; ++i) {
        std::uint8_t* p = row + i * sizeof(Unsigned);
        const Unsigned sum = static_cast<Unsigned>(load(p) + load(p - std::size_t{stride} * sizeof(Unsigned)));
        for (std::size_t b = 0; b < sizeof(Unsigned); ++b) p[b] = static_cast<std::uint8_t>(sum >> (8 * b));
    }
}

}  // namespace

TiffResult<void> undo_horizontal_predictor(std::vector<std::uint8_t>& bytes, const PredictorRows& rows) {
    const std::uint32_t size = rows.bytes_per_sample;
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        return fail(TiffError::malformed("Unsupported predictor sample width: " + std::to_string(size)));
    }
    auto stride = row_bytes(bytes.size(), rows);
    if (!stride) return fail(std::move(stride).error());
    const std::uint32_t step = rows.sample_stride == 0 ? 1 : rows.sample_stride;
    for (std::uint32_t y = 0; y < rows.rows; ++y) {
        std::uint8_t* row = bytes.data() + *stride * y;
        switch (size) {
            case 1: prefix_sum_row<std::uint8_t>(row, rows.row_samples, step); break;
            case 2: prefix_sum_row<std::uint16_t>(row, rows.row_samples, step); break;
            case 4: prefix_sum_row<std::uint32_t>(row, rows.row_samples, step); break;
            default: prefix_sum_row<std::uint64_t>(row, rows.row_samples, step); break;
        }
    }
    return {};
}

TiffResult<void> undo_floating_point_predictor(std::vector<std::uint8_t>& bytes, const PredictorRows& rows) {
    const std::uint32_t size = rows.bytes_per_sample;
    if (size != 2 && size != 4 && size != 8) {
        return fail(TiffError::malformed("Unsupported predictor sample width: " + std::to_string(size)));
    }
    auto stride = row_bytes(bytes.size(), rows);
    if (!stride) return fail(std::move(stride).error());
    const std::uint64_t step = rows.sample_stride == 0 ? 1 : rows.sample_stride;
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(*stride));
    for (std::uint32_t y = 0; y < rows.rows; ++y) {
        std::uint8_t* row = bytes.data() + *stride * y;
        for (std::uint64_t i = step; i < *stride; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
        std::memcpy(planes.data(), row, planes.size());
        for (std::uint64_t x = 0; x < rows.row_samples; ++x) {
            for (std::uint32_t b = 0; b < size; ++b) {
                // Plane 0 holds the most significant bytes.
                row[x * size + (size - 1 - b)] = planes[b * rows.row_samples + x];
            }
        }
    }
    return {};
}

}  // namespace qv::tiff
