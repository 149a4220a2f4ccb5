// The reference CPU decoder: a whole container back into a row-major float32
// grid, on the calling thread. Nothing is decoded before the whole container
// has been validated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/height_codec/container.hpp"
#include "formats/height_codec/qvxz_error.hpp"

namespace qv::formats::height_codec {

struct DecodedDem {
    std::string height_datum;
    std::vector<float> values;  // nodata samples are NaN
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float epsilon = 0.0f;
    bool base_only = false;
    std::uint32_t page_count = 0;
};

namespace decode {

// The residual tokens of one rANS layer holding `expected_samples` samples.
QvxzResult<std::vector<std::uint32_t>> decode_token_layer(std::span<const std::uint8_t> layer,
                                                          std::uint32_t expected_samples);

// Decodes the container. With an expected epsilon, its bit pattern must equal
// the stored one. A base-only container leaves the degradation record of its
// coarser bound behind; the caller adds any render evidence.
QvxzResult<DecodedDem> decode_dem(std::span<const std::uint8_t> bytes, std::optional<float> expected_epsilon = {});

// decode_dem into storage of the grid's own, which is not zero-filled first:
// every sample belongs to exactly one page, so each is written once. For a
// caller that hands the grid on whole (the Python array takes it over), the
// fill would be a pass over the grid for nothing. `values` of the result
// stays empty; `grid` holds width × height samples.
struct UninitialisedGrid {
    std::unique_ptr<float[]> grid;
    DecodedDem dem;
};
QvxzResult<UninitialisedGrid> decode_dem_uninitialised(std::span<const std::uint8_t> bytes,
                                                       std::optional<float> expected_epsilon = {});

// Pages decode_dem has handed to the reference route since the process
// started, because the fast route gave up on them (see fast_page.hpp):
// tests check that the pages the fast route is for take it.
std::uint64_t reference_route_pages() noexcept;

// The heights of one validated page, row-major within the page.
QvxzResult<std::vector<float>> decode_page(const PageView& page, bool base_only);

}  // namespace decode

}  // namespace qv::formats::height_codec
