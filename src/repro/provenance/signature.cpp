#include "repro/provenance/signature.hpp"

#include <vector>

#include "foundation/crypto/ed25519.hpp"

namespace qv::repro::provenance {

namespace {

std::vector<std::uint8_t> signed_message(const Digest& root, std::string_view domain) {
    std::vector<std::uint8_t> message(domain.begin(), domain.end());
    message.insert(message.end(), root.begin(), root.end());
    return message;
}

}  // namespace

Result<SignedRoot> sign_root(const Digest& root, std::span<const std::uint8_t, 32> seed,
                                   std::string_view domain) {
    // The seed is read in place; the crypto library wipes the expanded
    // secret it derives when its key object is freed.
    auto signed_root = foundation::crypto::ed25519_sign(seed, signed_message(root, domain));
    QV_TRY(signed_root);
    return SignedRoot{signed_root->signature, signed_root->public_key};
}

bool verify_root(const Digest& root, std::span<const std::uint8_t, 64> signature,
                 std::span<const std::uint8_t, 32> public_key, std::string_view domain) {
    return foundation::crypto::ed25519_verify(public_key, signed_message(root, domain), signature);
}

}  // namespace qv::repro::provenance
