/*
 * Checks the big integers and the dyadic numbers built on them against values worked out by hand.
 * A BigInt is a sign and a magnitude of 64-bit limbs, lowest limb first; a Dyadic is such an
 * integer times a power of two. The cases sit at limb borders, where carries, borrows and shifts
 * go wrong most easily.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "vector/exact/dyadic/big_int.hpp"
#include "vector/exact/dyadic/dyadic.hpp"

namespace qv::vector::exact::dyadic {
namespace {

// The largest limb, 2^64 - 1: adding 1 to it must carry.
constexpr std::uint64_t kMax = ~std::uint64_t{0};

// Takes the limbs as written, so an expected result has to be given without zero limbs at the top.
BigInt big(Limbs magnitude, std::int8_t sign) { return BigInt{std::move(magnitude), sign}; }

TEST(BigInt, Add) {
    struct Case {
        const char* name;
        BigInt a, b, want;
    };
    // The signs choose between adding and subtracting magnitudes. With 2 and -2^64 the larger
    // magnitude gives the sign, and the result is -(2^64 - 2), a single limb kMax - 1.
    const Case cases[] = {
        {"value and its negation", big({5, 7}, 1), big({5, 7}, -1), BigInt{}},
        {"zero left", BigInt{}, big({3}, -1), big({3}, -1)},
        {"zero right", big({3}, 1), BigInt{}, big({3}, 1)},
        {"carry into a new limb", big({kMax}, 1), big({1}, 1), big({0, 1}, 1)},
        {"carry through limbs", big({kMax, kMax}, -1), big({1}, -1), big({0, 0, 1}, -1)},
        {"borrow and top limb removed", big({0, 1}, 1), big({1}, -1), big({kMax}, 1)},
        {"larger negative wins", big({2}, 1), big({0, 1}, -1), big({kMax - 1}, -1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BigInt::add(c.a, c.b), c.want) << c.name;
        EXPECT_EQ(BigInt::add(c.b, c.a), c.want) << c.name << " swapped";
    }
    // Looks at the fields themselves: zero has sign 0 and no limbs.
    const BigInt zero = BigInt::add(big({5, 7}, 1), big({5, 7}, -1));
    EXPECT_EQ(zero.sign, 0);
    EXPECT_TRUE(zero.magnitude.empty());
}

TEST(BigInt, SubMagnitudesBorrowsAndKeepsTopZeros) {
    EXPECT_EQ(BigInt::sub_magnitudes(Limbs{0, 1}, Limbs{1}), (Limbs{kMax, 0}));
    EXPECT_EQ(BigInt::sub_magnitudes(Limbs{0, 0, 1}, Limbs{1}), (Limbs{kMax, kMax, 0}));
    EXPECT_EQ(BigInt::sub_magnitudes(Limbs{9, 4}, Limbs{9, 4}), (Limbs{0, 0}));
    EXPECT_EQ(BigInt::sub_magnitudes(Limbs{5, 4}, Limbs{7, 1}), (Limbs{kMax - 1, 2}));
}

TEST(BigInt, ShiftLeft) {
    struct Case {
        BigInt x;
        std::uint32_t n;
        BigInt want;
    };
    // A shift splits into whole limbs and leftover bits: 130 is two limbs and 2 bits, so 5 becomes
    // 20 in the third limb. Shifts by 0 and 64 leave no bits over, where a carry computed by
    // shifting right by 64 would be undefined.
    const Case cases[] = {
        {big({3}, 1), 0, big({3}, 1)},
        {BigInt{}, 100, BigInt{}},
        {big({1}, -1), 64, big({0, 1}, -1)},
        {big({1}, 1), 65, big({0, 2}, 1)},
        {big({std::uint64_t{1} << 63}, 1), 1, big({0, 1}, 1)},
        {big({kMax, 1}, 1), 4, big({kMax << 4, 0x1f}, 1)},
        {big({5}, 1), 130, big({0, 0, 20}, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(BigInt::shl(c.x, c.n), c.want) << c.n;
}

TEST(BigInt, Multiply) {
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1.
    EXPECT_EQ(BigInt::mul(big({kMax}, 1), big({kMax}, -1)), big({1, kMax - 1}, -1));
    // (2^128 - 1)(2^64 + 1) = 2^192 + 2^128 - 2^64 - 1.
    EXPECT_EQ(BigInt::mul(big({kMax, kMax}, -1), big({1, 1}, -1)), big({kMax, kMax - 1, 0, 1}, 1));
    EXPECT_EQ(BigInt::mul(BigInt{}, big({4}, 1)), BigInt{});
}

TEST(Dyadic, Arithmetic) {
    const Dyadic one{big({1}, 1), 0};
    const Dyadic eighth{big({1}, 1), -3};
    // The sum takes the lower exponent: 1 is 8 * 2^-3, and 8 + 1 gives mantissa 9.
    const Dyadic sum = Dyadic::add(one, eighth);
    EXPECT_EQ(sum.mantissa, big({9}, 1));
    EXPECT_EQ(sum.exponent, -3);
    const Dyadic difference = Dyadic::sub(eighth, one);
    EXPECT_EQ(difference.mantissa, big({7}, -1));
    EXPECT_EQ(difference.exponent, -3);
    const Dyadic product = Dyadic::mul(Dyadic{big({3}, -1), 10}, Dyadic{big({5}, 1), -4});
    EXPECT_EQ(product.mantissa, big({15}, -1));
    EXPECT_EQ(product.exponent, 6);
    EXPECT_EQ(Dyadic::mul(Dyadic{}, one).sign(), 0);
    // Far apart exponents: 2^100 - 2^-100 is positive, its mantissa 2^200 - 1.
    const Dyadic far = Dyadic::sub(Dyadic{big({1}, 1), 100}, Dyadic{big({1}, 1), -100});
    // 200 one bits fill three limbs (192 bits) and 8 bits of a fourth, hence 0xff.
    EXPECT_EQ(far.mantissa, big({kMax, kMax, kMax, 0xff}, 1));
    EXPECT_EQ(far.exponent, -100);
}

}  // namespace
}  // namespace qv::vector::exact::dyadic
