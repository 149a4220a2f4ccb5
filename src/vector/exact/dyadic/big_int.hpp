// Signed arbitrary-precision integers: the exact arithmetic under the
// oracle's dyadic numbers. Deliberately plain (limb by limb, schoolbook
// products) and independent of the floating-point expansions it checks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::vector::exact::dyadic {

using Limbs = std::vector<std::uint64_t>;

struct BigInt {
    // Least significant limb first, no zero limb at the top.
    Limbs magnitude;
    // -1, 0 or +1; zero has sign 0 and no limbs.
    std::int8_t sign = 0;

    static BigInt from_u64(std::uint64_t value, int sign_of_value);

    static BigInt add(const BigInt& a, const BigInt& b);
    // a - b for magnitudes with a >= b; zero limbs may be left at the top.
    static Limbs sub_magnitudes(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);
    // x * 2^n.
    static BigInt shl(const BigInt& x, std::uint32_t n);
    // Schoolbook product.
    static BigInt mul(const BigInt& a, const BigInt& b);

    BigInt negated() const;

    friend bool operator==(const BigInt&, const BigInt&) = default;
};

}  // namespace qv::vector::exact::dyadic
