// The signature a certificate carries: its digest signed with Ed25519.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/core/error.hpp"

namespace qv::repro::certificate {

struct SignedDigest {
    std::string signature_hex;   // 128 digits
    std::string public_key_hex;  // 64 digits
};

// Signs the 32-byte SHA-256 digest of a certificate with Ed25519 under the
// domain "quarvex.render_certificate.v1". A seed or digest of another length
// is the Render error "certificate signing seed must contain exactly 32
// bytes", respectively "... payload digest ...", the seed checked first.
Result<SignedDigest> sign_certificate_digest(std::span<const std::uint8_t> seed, std::span<const std::uint8_t> digest);

}  // namespace qv::repro::certificate
