// Integer operators lane by lane. Bounds are mathematical values in 64 bits
// (the shader's 32-bit wrap-around is not modelled); arithmetic saturates at
// the 64-bit limits instead of overflowing.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "shader_check/verify/lane_traversal.hpp"

namespace qv::shader_check::verify::ir::value {

namespace {

constexpr std::int64_t kIntLeast = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kIntGreatest = std::numeric_limits<std::int64_t>::max();

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? kIntGreatest : kIntLeast;
}
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? kIntGreatest : kIntLeast;
}
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return (a < 0) == (b < 0) ? kIntGreatest : kIntLeast;
}

// Exact for operations monotone in each operand: the extremes sit at corners.
template <std::int64_t (*Lane)(std::int64_t, std::int64_t)>
IntRange corner_range(const IntRange& a, const IntRange& b) noexcept {
    const std::array<std::int64_t, 4> corners{Lane(a.lo, b.lo), Lane(a.lo, b.hi), Lane(a.hi, b.lo), Lane(a.hi, b.hi)};
    const auto [least, greatest] = std::minmax_element(corners.begin(), corners.end());
    return IntRange{*least, *greatest};
}

std::int64_t lane_max(std::int64_t a, std::int64_t b) noexcept { return std::max(a, b); }
std::int64_t lane_min(std::int64_t a, std::int64_t b) noexcept { return std::min(a, b); }

// Bitwise operators are not monotone, so corners prove nothing (2 AND 3 and
// 4 AND 3 miss 3 AND 3 = 3). Exact operands give the exact result; for
// non-negative ranges the result keeps within the bits the operands can set;
// a negative bound sets the high bits and leaves nothing to bound.
enum class Bitwise : std::uint8_t { And, Xor, Or };

IntRange bitwise_range(Bitwise op, const IntRange& a, const IntRange& b) noexcept {
    if (a.lo == a.hi && b.lo == b.hi) {
        const std::int64_t r = op == Bitwise::And ? (a.lo & b.lo) : op == Bitwise::Or ? (a.lo | b.lo) : (a.lo ^ b.lo);
        return IntRange{r, r};
    }
    if (a.lo < 0 || b.lo < 0) return IntRange{kIntLeast, kIntGreatest};
    const auto widest = static_cast<std::uint64_t>(std::max(a.hi, b.hi));
    const auto all_bits = static_cast<std::int64_t>(std::bit_ceil(widest + 1) - 1);
    switch (op) {
        case Bitwise::And: return IntRange{0, std::min(a.hi, b.hi)};
        case Bitwise::Or: return IntRange{std::max(a.lo, b.lo), all_bits};
        case Bitwise::Xor: return IntRange{0, all_bits};
    }
    return IntRange{kIntLeast, kIntGreatest};
}

template <class RangeOp>
std::optional<Value> int_lanes(const Value& lhs, const Value& rhs, RangeOp op) {
    return lanes::combine<IntRange>(lhs, rhs, [&](const IntRange& a, const IntRange& b) {
        const IntRange r = op(a, b);
        return Value::of_int(r.lo, r.hi);
    });
}

}  // namespace

std::optional<Value> Value::binary_int(IntOp op, const Value& lhs, const Value& rhs) {
    switch (op) {
        case IntOp::Add: return int_lanes(lhs, rhs, corner_range<saturating_add>);
        case IntOp::Sub: return int_lanes(lhs, rhs, corner_range<saturating_sub>);
        case IntOp::Mul: return int_lanes(lhs, rhs, corner_range<saturating_mul>);
        case IntOp::Max: return int_lanes(lhs, rhs, corner_range<lane_max>);
        case IntOp::Min: return int_lanes(lhs, rhs, corner_range<lane_min>);
        case IntOp::And:
            return int_lanes(lhs, rhs, [](const IntRange& a, const IntRange& b) { return bitwise_range(Bitwise::And, a, b); });
        case IntOp::Xor:
            return int_lanes(lhs, rhs, [](const IntRange& a, const IntRange& b) { return bitwise_range(Bitwise::Xor, a, b); });
        case IntOp::Or:
            return int_lanes(lhs, rhs, [](const IntRange& a, const IntRange& b) { return bitwise_range(Bitwise::Or, a, b); });
    }
    return std::nullopt;
}

}  // namespace qv::shader_check::verify::ir::value
