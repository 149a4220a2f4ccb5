// Two 32-bit integer hashes of xor-shifts and odd multipliers, named by
// their first multiplier. Random streams are seeded through them, and host
// models that replay a shader's draws, or frames that must come out the
// same run after run, depend on their exact bits: neither is to be tuned.
#pragma once

#include <cstdint>

namespace qv::foundation::util {

// Shifts 16, 15, 16 around the multipliers 0x7feb352d and 0x846ca68b.
constexpr std::uint32_t hash32_7feb352d(std::uint32_t x) noexcept {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Shifts 16, 15, 15 around the multipliers 0x21f0aaad and 0x735a2d97.
constexpr std::uint32_t hash32_21f0aaad(std::uint32_t x) noexcept {
    x ^= x >> 16;
    x *= 0x21f0aaadu;
    x ^= x >> 15;
    x *= 0x735a2d97u;
    x ^= x >> 15;
    return x;
}

}  // namespace qv::foundation::util
