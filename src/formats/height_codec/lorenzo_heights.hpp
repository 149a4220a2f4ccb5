// The decoder's densest pass: the heights of a page whose base layer is
// Lorenzo-predicted and holds no escape, from the scaled residuals straight
// into the grid. Lorenzo's L + U − UL + residual is the sum of every residual
// above and to the left, so each row is the row above plus the row's own
// running sum of residuals; a refined page's heights are 4 × base + fine
// residual on the way out. Wrapping 32-bit arithmetic gives the exact values
// where every base value and residual lies within ±2^28, which the pass
// checks; where it fails, the caller's exact route decides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::formats::height_codec::decode {

// The fine layer: its scaled residuals, or its one-byte codes (3..127, each
// the token + 3 of a residual, times `scale`, at most 2^22: the residuals
// then lie within the proven range, ±62 × 2^22 < 2^28), or neither for a
// page decoded from its base layer alone.
struct FineResiduals {
    const std::int32_t* residuals = nullptr;
    const std::uint8_t* codes = nullptr;
    std::int32_t scale = 1;
};

// `row` is scratch for `w` values. False where a value is beyond the proven
// range or a code is not a one-byte one, with the grid rows of the page left
// in any state.
using LorenzoHeights = bool (*)(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h,
                                float step, float* grid, std::size_t stride, std::int32_t* row);

bool lorenzo_heights_scalar(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h, float step,
                            float* grid, std::size_t stride, std::int32_t* row);
// The same with AVX2 (the CPU must have it): the running sums eight at a
// time in a vector.
bool lorenzo_heights_avx2(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h, float step,
                          float* grid, std::size_t stride, std::int32_t* row);

// The same for rows under others of the page: `row` holds the values of the
// row above the first (a first row of a page has zeros there), which the
// caller has checked to lie within the proven range.
bool lorenzo_heights_below_scalar(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h,
                                  float step, float* grid, std::size_t stride, std::int32_t* row);
bool lorenzo_heights_below_avx2(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h,
                                float step, float* grid, std::size_t stride, std::int32_t* row);

// One row of Lorenzo values from the row above (null for the first row) and
// the row's residuals, in wrapping arithmetic: the row above plus the
// running sum of the residuals. The caller checks the range.
using LorenzoRow = void (*)(const std::int32_t* up, const std::int32_t* residuals, std::int32_t* row, std::uint32_t w);
void lorenzo_row_scalar(const std::int32_t* up, const std::int32_t* residuals, std::int32_t* row, std::uint32_t w);
void lorenzo_row_avx2(const std::int32_t* up, const std::int32_t* residuals, std::int32_t* row, std::uint32_t w);

}  // namespace qv::formats::height_codec::decode
