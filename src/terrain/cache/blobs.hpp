// The stored form of one terrain pass output: a 32-byte header (magic
// "QVXANM02", kind, three descriptor words, payload length) and the payload.
// The kind names what the payload holds, including the texel format of an
// image, so that a restore sizes and uploads it by what was stored and never
// by what the reader assumes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::terrain::cache {

using ByteView = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kBlobMagic = "QVXANM02";
inline constexpr std::size_t kBlobHeaderBytes = 32;

// Codes are part of the stored format and are never reused. 4 is not
// assigned: readers refuse it like any other unknown code.
enum class BlobKind : std::uint32_t {
    Prepared = 1,       // raw uniform bytes
    ShadowDepth32 = 2,  // run-length coded 32-bit depth words
    Rgba8 = 3,          // 4-byte RGBA texels (unorm or sRGB)
    Rgba16Float = 5,    // 8-byte RGBA half-float texels (the deterministic colour format)
};

// "Prepared", "ShadowDepth32", "Rgba8", "Rgba16Float".
std::string_view blob_kind_name(BlobKind kind) noexcept;
std::optional<BlobKind> blob_kind_from_code(std::uint32_t code) noexcept;
// Bytes per texel of the image kinds (4 for depth words); none for Prepared.
std::optional<std::uint32_t> blob_texel_bytes(BlobKind kind) noexcept;

struct BlobDescriptor {
    BlobKind kind = BlobKind::Prepared;
    std::uint32_t a = 0, b = 0, c = 0;
    bool operator==(const BlobDescriptor&) const = default;
};

// The header followed by the payload (32 + payload bytes).
Bytes encode_blob(const BlobDescriptor& descriptor, ByteView payload);

// The payload of a blob that carries exactly the expected kind and
// descriptor words (a view into `blob`), or the first failed check, in this
// order: header, kind, length, descriptor (all InvalidData).
Result<ByteView> require_blob(ByteView blob, const BlobDescriptor& expected);

// The header's kind and descriptor without checking them against anything;
// the same header, kind and length checks as require_blob.
Result<BlobDescriptor> peek_blob(ByteView blob);

}  // namespace qv::terrain::cache
