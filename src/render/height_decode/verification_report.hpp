// The end-to-end check of one QVXZ container: it parses, every page decodes
// on the CPU and, where a GPU is available, on the GPU; page and grid
// digests show whether both decoders produce the same bits; with the source
// grid, the measured errors are set against the bound and against the errors
// the page index stores, the base layer of a progressive container against
// its 4 × epsilon bound, and the container's size beside two reference
// encodings of the same grid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::render::height_decode::verify {

// Lower-case hex SHA-256 of the little-endian bit patterns of the floats, in
// order; no prefix or length is hashed.
std::string values_sha256(std::span<const float> values);
// The same over one rectangle of a row-major grid, row by row. Rows that lie
// outside `values` add nothing.
std::string page_sha256(std::span<const float> values, std::uint32_t grid_width, std::uint32_t x0, std::uint32_t y0,
                        std::uint32_t page_width, std::uint32_t page_height);

// A page's measured error against the source: the largest |decoded −
// source| in float32 (both NaN: skipped; one NaN: +∞), and whether every
// sample is within `epsilon`.
struct PageError {
    float max_abs_err = 0.0f;
    bool within_epsilon = true;
};
PageError page_max_error(std::span<const float> source, std::span<const float> decoded, std::uint32_t grid_width,
                         std::uint32_t x0, std::uint32_t y0, std::uint32_t page_width, std::uint32_t page_height,
                         float epsilon);

struct SourceGrid {
    std::span<const float> values;  // row-major
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

struct PageCheck {
    std::uint32_t page = 0;
    std::uint32_t page_x = 0;
    std::uint32_t page_y = 0;
    std::uint32_t crc32 = 0;
    float stored_max_abs_err = 0.0f;
    std::optional<float> measured_max_abs_err;
    std::optional<bool> within_epsilon;
    std::optional<bool> stored_error_matches;
    std::string cpu_sha256;
};

struct GpuDecoded {
    std::string adapter;
    double elapsed_seconds = 0.0;
    std::string gpu_sha256;
    std::vector<std::string> gpu_page_sha256;
    bool bit_identical = false;
};

struct GpuComparison {
    std::string cpu_sha256;
    std::vector<std::string> cpu_page_sha256;
    std::optional<GpuDecoded> decoded;  // none: `error` says why
    std::string error;
};

struct BasePageCheck {
    std::uint32_t page_x = 0;
    std::uint32_t page_y = 0;
    float stored_max_abs_err = 0.0f;
    float measured_max_abs_err = 0.0f;
    bool stored_error_matches = false;
};

struct BaseCheck {
    std::uint64_t stream_size = 0;
    bool base_quality = false;
    float max_abs_err = 0.0f;
    bool within_4epsilon = false;
    bool stored_errors_match = true;
    std::vector<BasePageCheck> pages;
};

struct VerificationReport {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float eps = 0.0f;
    bool base_quality = false;
    bool source_checked = false;
    std::optional<float> max_abs_err;
    std::optional<bool> all_within_epsilon;
    std::optional<bool> stored_errors_match;
    std::uint64_t stream_size = 0;
    std::optional<std::uint64_t> ablation_stream_size;
    std::optional<std::uint64_t> baseline_deflate_stream_size;
    GpuComparison gpu;
    std::optional<BaseCheck> base;
    std::vector<PageCheck> pages;
};

// Why a container could not be verified: the codec error's text, or the
// source's shape against the grid. A missing GPU is not a failure.
struct VerifyFailure {
    std::string message;
};

Result<VerificationReport, VerifyFailure> verify_dem(std::span<const std::uint8_t> data,
                                                     const std::optional<SourceGrid>& source);

}  // namespace qv::render::height_decode::verify
