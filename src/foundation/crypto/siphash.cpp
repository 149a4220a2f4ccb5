/*
 * Hashes a complete byte string with OpenSSL's SipHash, and builds such strings from typed fields.
 * KeyStream appends each field to a growing buffer and returns itself so that calls can be
 * chained; the order of the calls is therefore part of the key. The hash is taken over the whole
 * buffer at the end.
 */
#include "foundation/crypto/siphash.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <bit>
#include <memory>
#include <new>

namespace qv::foundation::crypto {

namespace {

struct MacDeleter {
    void operator()(EVP_MAC* mac) const noexcept { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
    void operator()(EVP_MAC_CTX* ctx) const noexcept { EVP_MAC_CTX_free(ctx); }
};

}  // namespace

// OpenSSL's SipHash takes its round counts as parameters; with fixed, valid
// parameters it fails only when it cannot allocate.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes, const SipKey& key) {
    // The algorithm is looked up on the first call and shared by later ones; each call still makes
    // its own context, so no hashing state is shared.
    static const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr));
    if (!mac) throw std::bad_alloc();
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) throw std::bad_alloc();
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    // The parameters point at the locals above, which must stay alive until the init call has read
    // them. They are needed because the library otherwise defaults to two and four rounds.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_END};
    if (EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) throw std::bad_alloc();
    if (!bytes.empty() && EVP_MAC_update(ctx.get(), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
    std::array<std::uint8_t, 8> out{};
    std::size_t written = 0;
    if (EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) != 1 || written != out.size())
        throw std::bad_alloc();
    std::uint64_t value = 0;
    // The first output byte is the lowest, so the number is the same on any host byte order.
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{out[i]} << (8 * i);
    return value;
}

KeyStream& KeyStream::u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
}

KeyStream& KeyStream::u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
}

KeyStream& KeyStream::f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }

KeyStream& KeyStream::text(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    // The byte 0xFF cannot occur in valid UTF-8, so such a text cannot contain its own terminator.
    bytes_.push_back(0xFF);
    return *this;
}

KeyStream& KeyStream::presence(bool present) { return u64(present ? 1 : 0); }

KeyStream& KeyStream::optional_f32(const std::optional<float>& value) {
    // The discriminant is written even when the value is absent, so an absent float (8 bytes)
    // differs from a present 0.0 (12 bytes).
    presence(value.has_value());
    if (value) f32(*value);
    return *this;
}

KeyStream& KeyStream::optional_f32_pair(const std::optional<std::array<float, 2>>& value) {
    presence(value.has_value());
    if (value) f32((*value)[0]).f32((*value)[1]);
    return *this;
}

}  // namespace qv::foundation::crypto
