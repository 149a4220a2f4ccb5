// SHA-256 digests and their hexadecimal text: shader identities, render
// certificates and cache keys all name content by these 64 hex digits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::foundation::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// A digest fed in pieces, for content too large or too scattered to hold
// in one buffer.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // Ends the digest; the hasher must not be fed afterwards.
    Sha256Digest finish();

private:
    void* ctx_;
};

// Lower-case, two digits per byte, most significant nibble first.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The digest of the bytes as its 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace qv::foundation::crypto
