// Little-endian integers and floats in byte strings: the byte order of every
// file, blob and readback record the engine writes or reads. The loads take
// a pointer the caller has already checked (fixed-layout records, hot
// loops); read_le takes a span and reports a value that would run off its
// end as nothing, so each format reports that the way it always has.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace qv::foundation::util {

// The unsigned integer of sizeof(T) bytes at p; p must hold that many.
// On a little-endian host at run time it is one unaligned load: the compiler
// does not fold the byte loop into one, and hot loops over stored records
// (run-length pairs, say) would pay a shift per byte.
template <std::unsigned_integral T>
constexpr T load_le(const std::uint8_t* p) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        if (!std::is_constant_evaluated()) {
            T value;
            std::memcpy(&value, p, sizeof value);
            return value;
        }
    }
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | T{p[i]});
    return value;
}

inline float load_le_f32(const std::uint8_t* p) noexcept { return std::bit_cast<float>(load_le<std::uint32_t>(p)); }

// The integer at byte `at`, or nothing when its bytes run past the end.
template <std::unsigned_integral T>
constexpr std::optional<T> read_le(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
    if (at > bytes.size() || bytes.size() - at < sizeof(T)) return std::nullopt;
    return load_le<T>(bytes.data() + at);
}

template <std::unsigned_integral T>
constexpr void store_le(std::uint8_t* p, T value) noexcept {
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void store_le_f32(std::uint8_t* p, float value) noexcept { store_le(p, std::bit_cast<std::uint32_t>(value)); }

template <std::unsigned_integral T>
void append_le(std::vector<std::uint8_t>& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace qv::foundation::util
