/*
 * Sizes a grid in bytes with overflow checks and refuses one that is over the budget. The check
 * and the message share grid_bytes, so the size reported is the size that was judged.
 */
#include "geo/warp/grid_budget.hpp"

namespace qv::geo::warp {

namespace {

std::optional<std::uint64_t> grid_bytes(std::uint64_t bands, std::uint64_t height, std::uint64_t width) {
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    // Each product is formed only if the one before it fitted. One band of 2^32 by 2^32 already
    // overflows at the width.
    if (__builtin_mul_overflow(bands, height, &samples) || __builtin_mul_overflow(samples, width, &samples) ||
        __builtin_mul_overflow(samples, std::uint64_t{sizeof(double)}, &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::string GridBudgetExceeded::message() const {
    const auto bytes = grid_bytes(bands, height, width);
    const std::string size = bytes ? std::to_string(*bytes) + " bytes"
                                   : "more than " + std::to_string(UINT64_MAX) + " bytes";
    return "output grid of " + std::to_string(bands) + " x " + std::to_string(height) + " x " +
           std::to_string(width) + " samples needs " + size + " as 64-bit floats, beyond the budget of " +
           std::to_string(kMaxGridBytes) + " bytes";
}

std::optional<GridBudgetExceeded> check_grid_budget(std::uint64_t bands, std::uint64_t height, std::uint64_t width) {
    const auto bytes = grid_bytes(bands, height, width);
    // A size that overflowed counts as over the budget, while one exactly at the limit passes.
    if (bytes && *bytes <= kMaxGridBytes) return std::nullopt;
    return GridBudgetExceeded{bands, height, width};
}

}  // namespace qv::geo::warp
