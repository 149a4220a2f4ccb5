/*
 * Derives keys by feeding framed segments to one running SHA-256, and converts keys and byte
 * strings from hexadecimal. A pass key and its material are built together from the same inputs,
 * so the material can later be decoded and sent through the same derivation to get the key back.
 * Any change to a segment's name, order or framing changes the keys, and entries stored under the
 * old ones are no longer found.
 */
#include "repro/render_cache/key.hpp"


#include <algorithm>
#include <new>

#include "foundation/crypto/sha256.hpp"

namespace qv::repro::render_cache {

namespace {

// Gives 0 to 15, or -1 for any other character, which callers must test before shifting: 'b' and
// 'B' both give 11.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

PassKey digest_of(ByteView bytes) { return PassKey(foundation::crypto::sha256(bytes)); }

}  // namespace

// The length check comes first because the loop reads text[0] to text[63] without further bounds
// checks.
Result<PassKey> PassKey::from_hex(std::string_view text) {
    if (text.size() != 64) return unexpected(Error::invalid_argument(kKeyLengthMessage));
    Digest bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hex_value(text[2 * i]);
        const int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return unexpected(Error::invalid_argument(kKeyDigitMessage));
        // The first digit is the high half: "af" gives 10 << 4 | 15 = 175.
        bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return PassKey(bytes);
}

std::string PassKey::to_hex() const { return foundation::crypto::to_hex(bytes_); }

// Empty text decodes to an empty byte string, which differs from the empty optional returned on
// failure.
std::optional<Bytes> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_value(text[2 * i]);
        const int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

void SegmentHasher::update(ByteView bytes) { hasher_.update(bytes); }

// The lengths keep the boundaries in the digest: without them, name "ab" with data "c" would feed
// the same bytes as name "a" with data "bc".
void SegmentHasher::add_segment(ByteView name, ByteView data) {
    auto feed_length = [this](std::uint64_t n) {
        std::array<std::uint8_t, 8> le{};
        // Shifting gives the same bytes on every host: 258 becomes 2, 1 and six zeros.
        for (std::size_t i = 0; i < le.size(); ++i) le[i] = static_cast<std::uint8_t>(n >> (8 * i));
        update(le);
    };
    feed_length(name.size());
    update(name);
    feed_length(data.size());
    update(data);
}

PassKey SegmentHasher::finish() { return PassKey(hasher_.finish()); }

// The leaf domain differs from the pass domain, so the two kinds of key never hash the same
// message.
PassKey leaf_key(ByteView content) {
    SegmentHasher h;
    h.add_segment("domain", bytes_of(kLeafDomain));
    h.add_segment("content", content);
    return h.finish();
}

DerivedPassKey pass_key(std::string_view label, ByteView pipeline_descriptor, ByteView uniform_bytes,
                        std::span<const InputKey> input_keys, ByteView capability_fingerprint,
                        ByteView engine_fingerprint) {
    DerivedPassKey out;
    auto& m = out.material;
    m.label = std::string(label);
    m.pipeline_descriptor_hash = digest_of(pipeline_descriptor);
    m.pipeline_descriptor_hex = foundation::crypto::to_hex(pipeline_descriptor);
    m.uniform_sha256 = digest_of(uniform_bytes);
    m.uniform_byte_length = uniform_bytes.size();
    m.uniform_hex = foundation::crypto::to_hex(uniform_bytes);
    m.input_keys.assign(input_keys.begin(), input_keys.end());
    // Sorted by binding, then key, so the order in which a pass lists its inputs does not affect
    // its key. Duplicates stay and each is hashed.
    std::sort(m.input_keys.begin(), m.input_keys.end());
    m.capability_fingerprint_sha256 = digest_of(capability_fingerprint);
    m.capability_fingerprint_hex = foundation::crypto::to_hex(capability_fingerprint);
    m.engine_fingerprint_sha256 = digest_of(engine_fingerprint);
    m.engine_fingerprint_hex = foundation::crypto::to_hex(engine_fingerprint);

    SegmentHasher h;
    h.add_segment("domain", bytes_of(kPassDomain));
    h.add_segment("label", bytes_of(label));
    // The pipeline descriptor enters the key through its digest, while the uniform and fingerprint
    // bytes are fed whole; their digests go into the material only.
    h.add_segment("pipeline_descriptor_hash", m.pipeline_descriptor_hash.bytes());
    h.add_segment("uniform_bytes", uniform_bytes);
    for (const auto& input : m.input_keys) {
        h.add_segment("input_binding", bytes_of(input.binding));
        h.add_segment("input_key", input.key.bytes());
    }
    h.add_segment("capability_fingerprint", capability_fingerprint);
    h.add_segment("engine_fingerprint", engine_fingerprint);
    out.key = h.finish();
    return out;
}

std::optional<PassKey> reconstruct_pass_key(const PassKeyMaterial& material) {
    const auto pipeline = decode_hex(material.pipeline_descriptor_hex);
    if (!pipeline) return std::nullopt;
    const auto uniforms = decode_hex(material.uniform_hex);
    if (!uniforms) return std::nullopt;
    const auto capability = decode_hex(material.capability_fingerprint_hex);
    if (!capability) return std::nullopt;
    const auto engine = decode_hex(material.engine_fingerprint_hex);
    if (!engine) return std::nullopt;
    auto derived = pass_key(material.label, *pipeline, *uniforms, material.input_keys, *capability, *engine);
    // The comparison also covers the stored digests and the byte length. Hex is derived in lower
    // case, so a stored "0A" decodes but then differs from "0a" and gives nothing.
    if (derived.material != material) return std::nullopt;
    return derived.key;
}

}  // namespace qv::repro::render_cache
