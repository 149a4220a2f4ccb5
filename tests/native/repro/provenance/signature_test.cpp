/*
 * Checks the Ed25519 functions against a published vector, then the signing of a provenance root
 * built on them. The fixture signs one root with the vector's seed under kDomainV2, and its tests
 * change one input at a time (root, domain, key or signature) and expect verify_root to refuse.
 */
#include <gtest/gtest.h>

#include <array>

#include "repro/provenance/signature.hpp"
#include "foundation/crypto/ed25519.hpp"

namespace qv::repro::provenance {
namespace {

// The result is unwrapped without a check, so the text has to be valid hex.
std::vector<std::uint8_t> hex(std::string_view text) { return from_hex(text).value(); }

// RFC 8032, section 7.1, test 1 (the empty message).
constexpr const char* kRfcSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr const char* kRfcPublicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr const char* kRfcSignature =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
    "24655141438e7a100b";

TEST(Ed25519, SignsAndVerifiesTheRfcVector) {
    const auto seed = hex(kRfcSeed);
    // A span of fixed extent needs a count equal to that extent: the seed's 64 hex digits give
    // exactly the 32 bytes named here.
    const auto signed_empty = foundation::crypto::ed25519_sign(std::span<const std::uint8_t, 32>(seed.data(), 32), {}).value();
    EXPECT_EQ(to_hex(signed_empty.public_key), kRfcPublicKey);
    EXPECT_EQ(to_hex(signed_empty.signature), kRfcSignature);
    const auto key = hex(kRfcPublicKey);
    const auto signature = hex(kRfcSignature);
    EXPECT_TRUE(foundation::crypto::ed25519_verify(std::span<const std::uint8_t, 32>(key.data(), 32), {},
                                     std::span<const std::uint8_t, 64>(signature.data(), 64)));
}

TEST(Ed25519, WipesSecrets) {
    std::vector<std::uint8_t> secret = {1, 2, 3};
    foundation::crypto::wipe_secret(secret);
    EXPECT_EQ(secret, (std::vector<std::uint8_t>{0, 0, 0}));
}

class RootSignature : public ::testing::Test {
protected:
    const Digest root = sha256(std::string_view("root"));
    const std::vector<std::uint8_t> seed = hex(kRfcSeed);
    // Members are initialised in declaration order, so root and seed must stay above this one,
    // which reads both.
    SignedRoot signed_root =
        sign_root(root, std::span<const std::uint8_t, 32>(seed.data(), 32), kDomainV2).value();

    // The signature comes from signed_root, so a test can damage it there in place, while the
    // root, domain and key are passed in.
    bool verifies(const Digest& r, std::string_view domain, std::array<std::uint8_t, 32> key) const {
        return verify_root(r, signed_root.signature, key, domain);
    }
};

TEST_F(RootSignature, VerifiesUnderItsOwnDomainOnly) {
    EXPECT_EQ(to_hex(signed_root.public_key), kRfcPublicKey);
    EXPECT_TRUE(verifies(root, kDomainV2, signed_root.public_key));
    EXPECT_FALSE(verifies(root, kDomainV1, signed_root.public_key));
    EXPECT_FALSE(verifies(sha256(std::string_view("other")), kDomainV2, signed_root.public_key));
}

TEST_F(RootSignature, SignsTheDomainFollowedByTheRoot) {
    std::vector<std::uint8_t> message(kDomainV2.begin(), kDomainV2.end());
    message.insert(message.end(), root.begin(), root.end());
    // The root gives 32 of the 53 bytes, which leaves 21 for the domain text, with no separator or
    // length between them.
    EXPECT_EQ(message.size(), 53u);
    EXPECT_TRUE(foundation::crypto::ed25519_verify(signed_root.public_key, message, signed_root.signature));
}

TEST_F(RootSignature, AnyChangedByteFails) {
    std::array<std::uint8_t, 32> key = signed_root.public_key;
    key[5] ^= 0x01;
    EXPECT_FALSE(verifies(root, kDomainV2, key));
    // The changed key above was a copy, so signed_root.public_key is still right and this failure
    // comes from the signature alone. Byte 40 lies in its second half, the scalar S.
    signed_root.signature[40] ^= 0x80;
    EXPECT_FALSE(verifies(root, kDomainV2, signed_root.public_key));
}

TEST_F(RootSignature, KeyThatIsNoCurvePointDoesNotVerify) {
    // y = 2 has no x on the curve.
    std::array<std::uint8_t, 32> not_a_point{};
    // The key encodes y in little-endian order, so a 2 in byte 0 with zeros after it means y = 2.
    not_a_point[0] = 2;
    EXPECT_FALSE(verifies(root, kDomainV2, not_a_point));
}

}  // namespace
}  // namespace qv::repro::provenance
