#include "foundation/crypto/ed25519.hpp"

#include <openssl/err.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace qv::foundation::crypto {

namespace {

// Signing fails only inside the library; its callers report that as a
// failed render step, so the error is of the Render kind.
Error openssl_error(const char* what) {
    const unsigned long code = ERR_get_error();
    char buf[256] = {};
    if (code) ERR_error_string_n(code, buf, sizeof buf);
    return Error::render(std::string(what) + (code ? std::string(": ") + buf : std::string()));
}

}  // namespace

Result<Ed25519Signature> ed25519_sign(std::span<const std::uint8_t, 32> seed, std::span<const std::uint8_t> message) {
    // The library derives the expanded secret key inside the key object and
    // wipes it when the object is freed.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    if (!key) return unexpected(openssl_error("Ed25519 key derivation failed"));
    Ed25519Signature out{};
    std::size_t public_len = out.public_key.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.public_key.data(), &public_len) != 1 || public_len != 32) {
        return unexpected(openssl_error("Ed25519 public key unavailable"));
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t signature_len = out.signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), out.signature.data(), &signature_len, message.data(), message.size()) != 1 ||
        signature_len != 64) {
        return unexpected(openssl_error("Ed25519 signing failed"));
    }
    return out;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // A key that is not a curve point is refused here or when verifying;
    // either way the answer is "does not verify".
    const bool verified = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                          EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                                           message.size()) == 1;
    // A refusal leaves its reason queued; nobody reads it, and a later
    // caller must not mistake it for its own.
    ERR_clear_error();
    return verified;
}

void wipe_secret(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace qv::foundation::crypto
