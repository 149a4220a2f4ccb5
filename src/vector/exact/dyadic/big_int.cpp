/*
 * Signed big-integer arithmetic on a sign and a list of 64-bit limbs. Addition compares the
 * magnitudes when the signs differ, subtracts the smaller from the larger and takes the larger
 * one's sign; products and carries go through 128-bit intermediates. Results leave add, shl and
 * mul without zero limbs at the top, and the comparison by length, the tests for sign 0 and the
 * defaulted equality all depend on that form.
 */
#include "vector/exact/dyadic/big_int.hpp"

#include <algorithm>

namespace qv::vector::exact::dyadic {
namespace {

using Wide = unsigned __int128;

void trim(BigInt& x) {
    while (!x.magnitude.empty() && x.magnitude.back() == 0) x.magnitude.pop_back();
    // Zero has a single form, so {0, 0} with any sign becomes no limbs and sign 0.
    if (x.magnitude.empty()) x.sign = 0;
}

// -1, 0 or 1 as |a| is below, equal to or above |b| (both trimmed).
int compare_magnitudes(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    // With no zero limb at the top, the longer number is the larger one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

Limbs add_magnitudes(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    // With the longer operand as a, one loop covers both, and missing limbs of b count as 0.
    if (a.size() < b.size()) std::swap(a, b);
    Limbs sum;
    sum.reserve(a.size() + 1);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // At most 2 (2^64 - 1) + 1, so the carry is 0 or 1. Adding {1} to {2^64 - 1} gives limb 0
        // and carry 1, hence {0, 1}.
        const Wide s = Wide{a[i]} + (i < b.size() ? b[i] : 0) + carry;
        sum.push_back(static_cast<std::uint64_t>(s));
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    // Appended even when 0; add trims it away.
    sum.push_back(carry);
    return sum;
}

}  // namespace

BigInt BigInt::from_u64(std::uint64_t value, int sign_of_value) {
    BigInt x;
    if (value != 0 && sign_of_value != 0) {
        x.magnitude.push_back(value);
        x.sign = sign_of_value < 0 ? -1 : 1;
    }
    return x;
}

BigInt BigInt::add(const BigInt& a, const BigInt& b) {
    if (a.sign == 0) return b;
    if (b.sign == 0) return a;
    BigInt result;
    if (a.sign == b.sign) {
        result.magnitude = add_magnitudes(a.magnitude, b.magnitude);
        result.sign = a.sign;
    } else {
        const int order = compare_magnitudes(a.magnitude, b.magnitude);
        if (order == 0) return BigInt{};
        const BigInt& larger = order > 0 ? a : b;
        const BigInt& smaller = order > 0 ? b : a;
        // For 3 + (-5) the larger magnitude is b's, so this gives 5 - 3 = 2 and the result takes
        // b's sign: -2.
        result.magnitude = sub_magnitudes(larger.magnitude, smaller.magnitude);
        result.sign = larger.sign;
    }
    trim(result);
    return result;
}

Limbs BigInt::sub_magnitudes(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    Limbs difference;
    difference.reserve(a.size());
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t subtrahend = i < b.size() ? b[i] : 0;
        // Unsigned wrap-around yields the right limb: {0, 1} minus {1} gives 2^64 - 1 with a
        // borrow, then 1 - 0 - 1 = 0 as a zero top limb.
        const std::uint64_t d = a[i] - subtrahend - borrow;
        // A borrow out when the subtrahend (with the incoming borrow) exceeds a[i].
        borrow = (a[i] < subtrahend || (a[i] == subtrahend && borrow != 0)) ? 1 : 0;
        difference.push_back(d);
    }
    return difference;
}

BigInt BigInt::shl(const BigInt& x, std::uint32_t n) {
    if (n == 0 || x.sign == 0) return x;
    // A shift by 70 is one whole zero limb and 6 bits.
    const std::uint32_t whole = n / 64;
    const std::uint32_t bits = n % 64;
    BigInt result;
    result.sign = x.sign;
    result.magnitude.reserve(whole + x.magnitude.size() + 1);
    result.magnitude.assign(whole, 0);
    std::uint64_t carry = 0;
    for (const std::uint64_t limb : x.magnitude) {
        // Kept apart because the carry would need a shift by 64, which is undefined for a 64-bit
        // value.
        if (bits == 0) {
            result.magnitude.push_back(limb);
        } else {
            result.magnitude.push_back((limb << bits) | carry);
            carry = limb >> (64 - bits);
        }
    }
    // No trim is needed: if nothing was carried out of the non-zero top limb, its shifted value is
    // itself non-zero.
    if (carry != 0) result.magnitude.push_back(carry);
    return result;
}

BigInt BigInt::mul(const BigInt& a, const BigInt& b) {
    if (a.sign == 0 || b.sign == 0) return BigInt{};
    BigInt result;
    result.magnitude.assign(a.magnitude.size() + b.magnitude.size(), 0);
    for (std::size_t i = 0; i < a.magnitude.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.magnitude.size(); ++j) {
            // Fits: (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
            const Wide t = Wide{a.magnitude[i]} * b.magnitude[j] + result.magnitude[i + j] + carry;
            result.magnitude[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        // Limb i + b.magnitude.size() is still 0 when row i gets here, so it takes the carry whole
        // and the loop runs at most once, inside the array.
        for (std::size_t k = i + b.magnitude.size(); carry != 0; ++k) {
            const Wide t = Wide{result.magnitude[k]} + carry;
            result.magnitude[k] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
    }
    result.sign = static_cast<std::int8_t>(a.sign * b.sign);
    trim(result);
    return result;
}

BigInt BigInt::negated() const {
    BigInt x = *this;
    x.sign = static_cast<std::int8_t>(-x.sign);
    return x;
}

}  // namespace qv::vector::exact::dyadic
