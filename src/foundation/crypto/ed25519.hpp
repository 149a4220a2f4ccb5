// Ed25519 signatures (standard, no prehash, no context) from a 32-byte seed,
// their verification, and the wiping of secret key material.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::foundation::crypto {

struct Ed25519Signature {
    std::array<std::uint8_t, 64> signature;
    std::array<std::uint8_t, 32> public_key;
};

// Derives the key pair from the seed and signs the message. The only
// failure is the crypto library's own: a Render error carrying its text.
Result<Ed25519Signature> ed25519_sign(std::span<const std::uint8_t, 32> seed, std::span<const std::uint8_t> message);

// True when the signature over the message verifies under the public key;
// false for a signature that does not, and for 32 bytes that are not a
// valid encoded curve point.
bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature);

// Overwrites secret bytes (a seed, a copy of one) with zeros in a way the
// compiler cannot drop as a dead store.
void wipe_secret(std::span<std::uint8_t> bytes) noexcept;

}  // namespace qv::foundation::crypto
