#include "terrain/cache/blobs.hpp"

#include <cstring>
#include <string>

#include "terrain/cache/le_bytes.hpp"

namespace qv::terrain::cache {

namespace {

std::string blob_descriptor_text(const BlobDescriptor& d) {
    return std::string(blob_kind_name(d.kind)) + " " + std::to_string(d.a) + "x" + std::to_string(d.b) + "x" +
           std::to_string(d.c);
}

}  // namespace

std::string_view blob_kind_name(BlobKind kind) noexcept {
    switch (kind) {
        case BlobKind::Prepared: return "Prepared";
        case BlobKind::ShadowDepth32: return "ShadowDepth32";
        case BlobKind::Rgba8: return "Rgba8";
        case BlobKind::Rgba16Float: return "Rgba16Float";
    }
    return "Prepared";
}

std::optional<BlobKind> blob_kind_from_code(std::uint32_t code) noexcept {
    switch (code) {
        case 1: return BlobKind::Prepared;
        case 2: return BlobKind::ShadowDepth32;
        case 3: return BlobKind::Rgba8;
        case 5: return BlobKind::Rgba16Float;
        default: return std::nullopt;
    }
}

std::optional<std::uint32_t> blob_texel_bytes(BlobKind kind) noexcept {
    switch (kind) {
        case BlobKind::Prepared: return std::nullopt;
        case BlobKind::ShadowDepth32: return 4;
        case BlobKind::Rgba8: return 4;
        case BlobKind::Rgba16Float: return 8;
    }
    return std::nullopt;
}

Bytes encode_blob(const BlobDescriptor& d, ByteView payload) {
    Bytes out;
    out.reserve(kBlobHeaderBytes + payload.size());
    out.insert(out.end(), kBlobMagic.begin(), kBlobMagic.end());
    append_le_u32(out, static_cast<std::uint32_t>(d.kind));
    append_le_u32(out, d.a);
    append_le_u32(out, d.b);
    append_le_u32(out, d.c);
    append_le_u64(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Result<BlobDescriptor> peek_blob(ByteView blob) {
    if (blob.size() < kBlobHeaderBytes || std::memcmp(blob.data(), kBlobMagic.data(), kBlobMagic.size()) != 0)
        return unexpected(Error::invalid_data("invalid native terrain DIZUVIZUZ blob header"));
    const std::uint32_t code = read_le_u32(blob, 8);
    const auto kind = blob_kind_from_code(code);
    if (!kind) return unexpected(Error::invalid_data("unknown native terrain blob kind " + std::to_string(code)));
    const std::uint64_t declared = read_le_u64(blob, 24);
    const std::uint64_t actual = blob.size() - kBlobHeaderBytes;
    if (declared != actual) {
        return unexpected(Error::invalid_data("native terrain blob length mismatch: header=" +
                                              std::to_string(declared) + ", actual=" + std::to_string(actual)));
    }
    return BlobDescriptor{*kind, read_le_u32(blob, 12), read_le_u32(blob, 16), read_le_u32(blob, 20)};
}

Result<ByteView> require_blob(ByteView blob, const BlobDescriptor& expected) {
    auto stored = peek_blob(blob);
    QV_TRY(stored);
    if (!(*stored == expected)) {
        return unexpected(Error::invalid_data("native terrain blob descriptor mismatch: got " +
                                              blob_descriptor_text(*stored) + ", expected " + blob_descriptor_text(expected)));
    }
    return blob.subspan(kBlobHeaderBytes);
}

}  // namespace qv::terrain::cache
