/*
 * Turns stored differences back into sample values, row by row, in the caller's buffer. Both
 * public functions check the sample width, then call row_bytes, which proves the buffer long
 * enough and gives the row length in bytes, and only then change anything. The horizontal one sums
 * whole samples; the floating-point one sums single bytes and then regroups them into samples.
 * Each row is undone on its own, and bytes after the last row are left alone.
 */
#include "formats/tiff/predictor.hpp"

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <bit>

namespace qv::formats::tiff {

namespace {

// Both predictors rewrite every sample in place: the buffer must hold all of
// them before the first row is touched.
TiffResult<std::uint64_t> row_bytes(std::size_t size, const PredictorRows& rows) {
    std::uint64_t stride = 0, total = 0;
    // Unchecked, a huge product could wrap to a small total and slip past the size test below.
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
    // Building the value byte by byte, least significant first, makes the row's alignment and the
    // machine's byte order irrelevant here.
    const auto load = [](const std::uint8_t* p) {
        Unsigned v = 0;
        for (std::size_t b = 0; b < sizeof(Unsigned); ++b) v = static_cast<Unsigned>(v | Unsigned(p[b]) << (8 * b));
        return v;
    };
    // The first `stride` samples are stored as they are. The order must be left to right, because
    // each sum needs the earlier sample already restored: with a stride of 3, 10 20 30 1 2 3
    // becomes 10 20 30 11 22 33.
    for (std::uint64_t i = stride; i < samples; ++i) {
        std::uint8_t* p = row + i * sizeof(Unsigned);
        // The cast drops the carry: for one-byte samples, 250 + 10 gives 4.
        const Unsigned sum = static_cast<Unsigned>(load(p) + load(p - std::size_t{stride} * sizeof(Unsigned)));
        for (std::size_t b = 0; b < sizeof(Unsigned); ++b) p[b] = static_cast<std::uint8_t>(sum >> (8 * b));
    }
}

// Byte planes (most significant first) back into little-endian samples of
// N bytes. N is a constant so that the inner loop unrolls: this is the
// hottest loop of reading a float raster.
template <unsigned N, std::size_t... B>
void interleave_planes(const std::uint8_t* __restrict planes, std::uint8_t* __restrict row, std::uint64_t samples,
                       std::index_sequence<B...>) {
    using Word = std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>;
    // Plane B starts B * samples bytes in. For N = 4 and two samples, the bytes 3F 40 80 00 00 00
    // 00 00 give 3F800000 and 40000000, which are 1.0 and 2.0 as floats.
    const std::uint8_t* const plane[N] = {(planes + B * samples)...};
    for (std::uint64_t x = 0; x < samples; ++x) {
        const Word value = static_cast<Word>(((Word{plane[B][x]} << (8 * (N - 1 - B))) | ...));
        std::memcpy(row + x * N, &value, N);  // little-endian machine: least significant byte first
    }
}

// Supplies the indices 0 to N - 1 that the overload above expands into one pointer and one shift
// per plane.
template <unsigned N>
void interleave_planes(const std::uint8_t* planes, std::uint8_t* row, std::uint64_t samples) {
    interleave_planes<N>(planes, row, samples, std::make_index_sequence<N>{});
}

}  // namespace

TiffResult<void> undo_horizontal_predictor(std::vector<std::uint8_t>& bytes, const PredictorRows& rows) {
    const std::uint32_t size = rows.bytes_per_sample;
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        return fail(TiffError::malformed("Unsupported predictor sample width: " + std::to_string(size)));
    }
    auto stride = row_bytes(bytes.size(), rows);
    if (!stride) return fail(std::move(stride).error());
    // A step of 0 would add each sample to itself.
    const std::uint32_t step = rows.sample_stride == 0 ? 1 : rows.sample_stride;
    for (std::uint32_t y = 0; y < rows.rows; ++y) {
        std::uint8_t* row = bytes.data() + *stride * y;
        switch (size) {
            case 1: prefix_sum_row<std::uint8_t>(row, rows.row_samples, step); break;
            case 2: prefix_sum_row<std::uint16_t>(row, rows.row_samples, step); break;
            case 4: prefix_sum_row<std::uint32_t>(row, rows.row_samples, step); break;
            // Only 8 is left here, as other widths were refused on entry.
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
    auto stride_bytes = row_bytes(bytes.size(), rows);
    if (!stride_bytes) return fail(std::move(stride_bytes).error());
    const std::uint64_t stride = *stride_bytes;
    // Used as a count of bytes, not samples: while the row is still in planes, matching bytes of
    // neighbouring samples lie side by side.
    const std::uint64_t step = rows.sample_stride == 0 ? 1 : rows.sample_stride;
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(stride));
    for (std::uint32_t y = 0; y < rows.rows; ++y) {
        std::uint8_t* row = bytes.data() + stride * y;
        if (step == 1) {
            // The running sum stays in a register: reading back the byte
            // just stored would wait on the store every step.
            std::uint8_t sum = row[0];
            for (std::uint64_t i = 1; i < stride; ++i) row[i] = sum = static_cast<std::uint8_t>(sum + row[i]);
        } else {
            // The sum runs through the whole row and does not restart where a new plane begins.
            for (std::uint64_t i = step; i < stride; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
        }
        // Regrouping writes over bytes of the row that later samples still need, so it reads from
        // this copy. The one buffer serves all rows.
        std::memcpy(planes.data(), row, planes.size());
        switch (size) {
            case 2: interleave_planes<2>(planes.data(), row, rows.row_samples); break;
            case 4: interleave_planes<4>(planes.data(), row, rows.row_samples); break;
            default: interleave_planes<8>(planes.data(), row, rows.row_samples); break;
        }
    }
    return {};
}

}  // namespace qv::formats::tiff
