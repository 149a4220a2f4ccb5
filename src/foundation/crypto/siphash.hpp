// SipHash-1-3 (one compression round, three finalisation rounds) with a
// 64-bit result, and the little-endian byte stream that change-detection
// keys are written into. Keys built this way are only ever compared with
// the previous key of the same object, so their stream layout is private to
// each caller, but the encoding of each field kind is shared here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv::foundation::crypto {

using SipKey = std::array<std::uint8_t, 16>;

// SipHash-1-3 of the bytes under the 128-bit key (two zero halves by default).
std::uint64_t siphash13(std::span<const std::uint8_t> bytes, const SipKey& key = {});

// Fields appended little-endian: a float as its bit pattern, an optional as
// an 8-byte discriminant 0 or 1 followed by its payload when present, a text
// as its bytes followed by one 0xFF byte (so "ab" + "c" differs from "a" + "bc").
class KeyStream {
public:
    KeyStream& u32(std::uint32_t value);
    KeyStream& u64(std::uint64_t value);
    KeyStream& f32(float value);
    KeyStream& text(std::string_view value);
    // The discriminant alone; the caller appends the payload when present.
    KeyStream& presence(bool present);
    KeyStream& optional_f32(const std::optional<float>& value);
    KeyStream& optional_f32_pair(const std::optional<std::array<float, 2>>& value);

    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    // SipHash-1-3 under two zero key halves.
    std::uint64_t finish() const { return siphash13(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace qv::foundation::crypto
