// Ed25519 signatures (standard, no prehash, no context) from a 32-byte seed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace qv::crypto {

struct Ed25519Signature {
    std::array<std::uint8_t, 64> signature;
    std::array<std::uint8_t, 32> public_key;
};

// Derives the key pair from the seed and signs the message. The only
// failure is the crypto library's own; its text is the error.
Result<Ed25519Signature, std::string> ed25519_sign(std::span<const std::uint8_t, 32> seed,
                                                  std::span<const std::uint8_t> message);

}  // namespace qv::crypto
