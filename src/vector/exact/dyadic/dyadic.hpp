// Exact dyadic rationals, mantissa * 2^exponent: every finite double is one,
// and sums, differences and products of them stay exact.
#pragma once

#include <cstdint>

#include "vector/exact/dyadic/big_int.hpp"

namespace qv::vector::exact::dyadic {

// Not normalised: trailing zero bits of the mantissa are kept, so one value
// has many forms; only the sign and the value matter.
struct Dyadic {
    BigInt mantissa;
    std::int32_t exponent = 0;

    static Dyadic add(const Dyadic& a, const Dyadic& b);
    static Dyadic sub(const Dyadic& a, const Dyadic& b);
    static Dyadic mul(const Dyadic& a, const Dyadic& b);

    int sign() const noexcept { return mantissa.sign; }
};

}  // namespace qv::vector::exact::dyadic
