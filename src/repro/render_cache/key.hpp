// The render cache's key space: 32-byte keys derived by SHA-256 over named,
// length-prefixed segments. The derivation is a stored format: keys written
// by one build and process are looked up by another, so every byte fed to
// the digest is fixed here.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::repro::render_cache {

using ByteView = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

inline ByteView bytes_of(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline constexpr std::string_view kLeafDomain = "quarvex.dizuvizuz/1/leaf";
inline constexpr std::string_view kPassDomain = "quarvex.dizuvizuz/1";

inline constexpr std::string_view kKeyLengthMessage = "DIZUVIZUZ key must contain exactly 64 hexadecimal characters";
inline constexpr std::string_view kKeyDigitMessage = "DIZUVIZUZ key contains non-hexadecimal characters";

class PassKey {
public:
    using Digest = std::array<std::uint8_t, 32>;

    PassKey() = default;
    explicit PassKey(const Digest& bytes) : bytes_(bytes) {}

    // Exactly 64 hexadecimal digits of either case; the error is an
    // InvalidArgument carrying one of the two key messages above.
    static Result<PassKey> from_hex(std::string_view text);

    const Digest& bytes() const noexcept { return bytes_; }
    // 64 lower-case digits: the text form and the entry folder's name.
    std::string to_hex() const;

    // Bytewise, the first byte most significant.
    auto operator<=>(const PassKey&) const = default;

private:
    Digest bytes_{};
};

struct InputKey {
    std::string binding;
    PassKey key;

    // binding as a byte string (a proper prefix first), then key.
    auto operator<=>(const InputKey&) const = default;
};

// Everything that went into a pass key, kept beside the entry so that the
// key can be derived again from stored bytes.
struct PassKeyMaterial {
    std::string label;
    PassKey pipeline_descriptor_hash;
    std::string pipeline_descriptor_hex;
    PassKey uniform_sha256;
    std::uint64_t uniform_byte_length = 0;
    std::string uniform_hex;
    std::vector<InputKey> input_keys;
    PassKey capability_fingerprint_sha256;
    std::string capability_fingerprint_hex;
    PassKey engine_fingerprint_sha256;
    std::string engine_fingerprint_hex;

    bool operator==(const PassKeyMaterial&) const = default;
};

struct DerivedPassKey {
    PassKey key;
    PassKeyMaterial material;
};

// A running SHA-256 fed one framed segment at a time, without building the
// concatenated message.
class SegmentHasher {
public:
    SegmentHasher() = default;
    SegmentHasher(const SegmentHasher&) = delete;
    SegmentHasher& operator=(const SegmentHasher&) = delete;

    // Feeds len(name) as u64 little-endian, name, len(data) as u64
    // little-endian, data.
    void add_segment(ByteView name, ByteView data);
    void add_segment(std::string_view name, ByteView data) { add_segment(bytes_of(name), data); }
    PassKey finish();

private:
    void update(ByteView bytes);
    foundation::crypto::Sha256Hasher hasher_;
};

PassKey leaf_key(ByteView content);

// input_keys in any order: the derivation sorts a copy.
DerivedPassKey pass_key(std::string_view label, ByteView pipeline_descriptor, ByteView uniform_bytes,
                        std::span<const InputKey> input_keys, ByteView capability_fingerprint,
                        ByteView engine_fingerprint);

// The key derived again from a stored material; nothing when a hex member
// does not decode or the derived material differs in any member (an input
// list out of order included).
std::optional<PassKey> reconstruct_pass_key(const PassKeyMaterial& material);

// Pairs of hexadecimal digits of either case; nothing for odd length or a
// non-digit.
std::optional<Bytes> decode_hex(std::string_view text);

}  // namespace qv::repro::render_cache
