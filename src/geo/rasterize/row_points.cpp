#include "geo/rasterize/row_points.hpp"

#include <bit>
#include <cstdint>

namespace qv::geo::rasterize {

namespace {

// Column and row positions are multiples of 0.5 below 2^32: 33 significant bits at
// most, so a step of 20 or fewer has products of at most 53, exact in a
// double while they stay normal.
constexpr int kPositionBits = 33;

bool products_exact(double a) noexcept {
    if (a == 0.0) return true;
    const double magnitude = std::fabs(a);
    // Far from underflow and overflow for every position: 2^-900 · 0.5 is
    // normal and 2^900 · 2^32 finite.
    if (!(magnitude >= 0x1p-900 && magnitude <= 0x1p900)) return false;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
    const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int significant_bits = 53 - std::countr_zero(significand);
    return significant_bits + kPositionBits <= 53;
}

}  // namespace

RowPoints::RowPoints(const gis::AffineTransform& transform) noexcept
    : a_(transform.a()), b_(transform.b()), c_(transform.c()), e_(transform.e()), f_(transform.f()),
      exact_a_(products_exact(a_)), exact_b_(products_exact(b_)), exact_e_(products_exact(e_)) {}

}  // namespace qv::geo::rasterize
