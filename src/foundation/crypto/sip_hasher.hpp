// SipHash-1-3 with both 64-bit keys zero, fed incrementally (siphash.hpp
// hashes one byte string under any key): the 64-bit
// content identity the terrain frame keys its caches with (height digests,
// the height-curve hash of the geometry key). Values are only ever compared
// within one process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::foundation::crypto {

class SipHasher13 {
public:
    void write(std::span<const std::uint8_t> bytes) noexcept;
    void write(std::string_view text) noexcept {
        write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    void write_u8(std::uint8_t value) noexcept { write(std::span<const std::uint8_t>(&value, 1)); }
    void write_u32(std::uint32_t value) noexcept;  // little-endian
    void write_u64(std::uint64_t value) noexcept;  // little-endian
    void write_f32(float value) noexcept;          // its bit pattern, little-endian
    std::uint64_t finish() const noexcept;

private:
    void compress(std::uint64_t block) noexcept;

    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t tail_ = 0;
    std::uint32_t tail_bytes_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace qv::foundation::crypto
