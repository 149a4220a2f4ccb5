// Ed25519 signatures over Merkle roots. The signed message is a versioned
// domain text followed by the root, so a signature made for one kind of
// seal never verifies as another.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "repro/provenance/digest.hpp"

namespace qv::repro::provenance {

// Seals without image binding sign under v1, seals binding the image under v2.
inline constexpr std::string_view kDomainV1 = "quarvex.provenance.v1";
inline constexpr std::string_view kDomainV2 = "quarvex.provenance.v2";

struct SignedRoot {
    std::array<std::uint8_t, 64> signature;
    std::array<std::uint8_t, 32> public_key;  // compressed Edwards point
};

// Derives the key pair from the 32-byte seed and signs domain + root. The
// crypto library's own failure (it cannot allocate) is the only error.
Result<SignedRoot> sign_root(const Digest& root, std::span<const std::uint8_t, 32> seed, std::string_view domain);

// True when the signature over domain + root verifies under the public key;
// false otherwise, also for 32 bytes that are not a valid curve point.
bool verify_root(const Digest& root, std::span<const std::uint8_t, 64> signature,
                 std::span<const std::uint8_t, 32> public_key, std::string_view domain);

}  // namespace qv::repro::provenance
