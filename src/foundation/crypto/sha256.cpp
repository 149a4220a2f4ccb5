/*
 * Computes SHA-256 through OpenSSL, either over one buffer or in pieces, and spells digests as
 * hexadecimal text. A hasher owns one library context from construction to destruction: update
 * feeds it and finish reads the result out. A failure reported by the library surfaces as
 * std::bad_alloc.
 */
#include "foundation/crypto/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <new>

namespace qv::foundation::crypto {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    // OpenSSL's one-shot digest fails only when it cannot allocate its context.
    if (SHA256(bytes.data(), bytes.size(), digest.data()) == nullptr) throw std::bad_alloc();
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Like the one-shot digest, the incremental one fails only when memory runs
// out.
Sha256Hasher::Sha256Hasher() {
    auto* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        // A constructor that throws never has its destructor run, so the context is released here.
        // Freeing null does nothing, so this also covers a failed allocation.
        EVP_MD_CTX_free(ctx);
        throw std::bad_alloc();
    }
    ctx_ = ctx;
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
    // An empty span may carry a null pointer; zero bytes would not change the digest anyway.
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

void Sha256Hasher::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256Hasher::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest.data(), &length) != 1 || length != digest.size())
        throw std::bad_alloc();
    return digest;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high nibble goes first: 0x3c gives index 3, then index 12, so the text is "3c".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

}  // namespace qv::foundation::crypto
