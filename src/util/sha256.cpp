/*
 * Hashes bytes or text with one OpenSSL call and spells bytes as hex; the text overload only views
 * its characters as bytes, so the same content gives the same digest through either.
 */
#include "util/sha256.hpp"

#include <openssl/sha.h>

#include <new>

namespace qv::util {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    // OpenSSL's one-shot digest fails only when it cannot allocate its context.
    if (SHA256(bytes.data(), bytes.size(), digest.data()) == nullptr) throw std::bad_alloc();
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // For 0xa7 this appends 'a' (10), then '7'.
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

}  // namespace qv::util
