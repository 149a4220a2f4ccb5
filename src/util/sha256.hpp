// SHA-256 digests and their hexadecimal text: shader identities, render
// certificates and cache keys all name content by these 64 hex digits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::util {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Lower-case, two digits per byte, most significant nibble first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace qv::util
