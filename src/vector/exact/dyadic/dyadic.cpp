/*
 * Adds, subtracts and multiplies dyadic numbers exactly, leaving the mantissas to BigInt.
 */
#include "vector/exact/dyadic/dyadic.hpp"

#include <algorithm>

namespace qv::vector::exact::dyadic {

Dyadic Dyadic::add(const Dyadic& a, const Dyadic& b) {
    // Both mantissas brought to the smaller exponent, which loses nothing.
    const std::int32_t e = std::min(a.exponent, b.exponent);
    const auto shift = [e](const Dyadic& d) {
        // Widened first because the gap between two 32-bit exponents may not fit in one. With e =
        // 1, 3 * 2^4 becomes 24 * 2^1.
        return BigInt::shl(d.mantissa, static_cast<std::uint32_t>(std::int64_t{d.exponent} - e));
    };
    return {BigInt::add(shift(a), shift(b)), e};
}

Dyadic Dyadic::sub(const Dyadic& a, const Dyadic& b) {
    return add(a, Dyadic{b.mantissa.negated(), b.exponent});
}

Dyadic Dyadic::mul(const Dyadic& a, const Dyadic& b) {
    if (a.sign() == 0 || b.sign() == 0) return {};
    return {BigInt::mul(a.mantissa, b.mantissa), a.exponent + b.exponent};
}

}  // namespace qv::vector::exact::dyadic
