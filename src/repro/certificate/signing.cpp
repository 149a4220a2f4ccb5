/*
 * Checks both lengths, puts a fixed domain string before the digest, signs the result and returns
 * signature and public key as hex. The seed check must precede first<32>(), which is undefined on
 * a shorter span.
 */
#include "repro/certificate/signing.hpp"

#include <vector>

#include "foundation/crypto/ed25519.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::repro::certificate {

Result<SignedDigest> sign_certificate_digest(std::span<const std::uint8_t> seed, std::span<const std::uint8_t> digest) {
    if (seed.size() != 32) return unexpected(Error::render("certificate signing seed must contain exactly 32 bytes"));
    if (digest.size() != 32)
        return unexpected(Error::render("certificate payload digest must contain exactly 32 bytes"));
    const std::string domain = "quarvex.render_certificate.v1";
    std::vector<std::uint8_t> message(domain.begin(), domain.end());
    // The signed message is 61 bytes: 29 of domain, without a terminator, then the 32 of the
    // digest.
    message.insert(message.end(), digest.begin(), digest.end());
    auto signed_digest = foundation::crypto::ed25519_sign(seed.first<32>(), message);
    QV_TRY(signed_digest);
    return SignedDigest{foundation::crypto::to_hex(signed_digest->signature), foundation::crypto::to_hex(signed_digest->public_key)};
}

}  // namespace qv::repro::certificate
