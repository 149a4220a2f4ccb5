// Digests and their hexadecimal text as provenance seals write them: SHA-256,
// two lower-case digits per byte, and the strict reverse of that text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::repro::provenance {

using Digest = foundation::crypto::Sha256Digest;
using foundation::crypto::sha256;
using foundation::crypto::to_hex;

// Two hexadecimal digits of either case per byte, high digit first. Fails
// with "hex string has odd length" (an odd number of characters), or with
// "invalid hex byte at offset {}" naming the character offset of the first
// pair that is not two digits (a pair holding a non-ASCII character is such
// a pair); nothing is returned in part. The empty text gives no bytes.
Result<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace qv::repro::provenance
