// The identity bytes of a material set. Two sets share a render-cache key
// exactly when their layer records, scalars, texture extensions and texture
// contents agree, wherever the files are: the paths themselves are not part
// of the bytes.
#include <bit>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "formats/files/regular_file.hpp"
#include "render/material/material_set.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render::material {

namespace {

using IdentitySink = std::function<void(std::span<const std::uint8_t>)>;

constexpr std::size_t kReadChunkBytes = 64 * 1024;

void put_u64(const IdentitySink& sink, std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<std::uint8_t>(value >> (8 * b));
    sink(bytes);
}

void put_f32(const IdentitySink& sink, float value) {
    const auto word = std::bit_cast<std::uint32_t>(value);
    std::uint8_t bytes[4];
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<std::uint8_t>(word >> (8 * b));
    sink(bytes);
}

void put_text(const IdentitySink& sink, std::string_view text) {
    sink({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The file's length, then its content in pieces. A file whose size changes
// while it is read is refused rather than recorded half old, half new.
Result<void> stream_file(const IdentitySink& sink, const std::string& path) {
    // A FIFO in the texture's place would stall the open, a device would
    // never end: only a regular file is read.
    auto opened = formats::files::RegularFile::open(path);
    QV_TRY(opened);
    const std::uint64_t expected = opened->size();
    auto stream = std::move(*opened).into_stream();
    QV_TRY(stream);
    const formats::files::RegularFile::Stream& file = *stream;
    put_u64(sink, expected);
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadChunkBytes]);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.get(), 1, kReadChunkBytes, file.get());
        if (got > 0) {
            total += got;
            if (total > expected) break;
            sink({buffer.get(), got});
        }
        if (got < kReadChunkBytes) {
            if (std::ferror(file.get())) return unexpected(Error::from_os(errno));
            break;
        }
    }
    if (total != expected)
        return unexpected(Error::io("texture file '" + path + "' changed size while it was read"));
    return {};
}

}  // namespace

std::string texture_extension(std::string_view path) {
    // The last component, as a path library names it: trailing separators
    // and "." components do not count; "." alone, "..", or a root have none.
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(2);
            if (path.empty()) path = "/";
            continue;
        }
        break;
    }
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") return {};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view extension = name.substr(dot + 1);
    if (!foundation::util::is_valid_utf8(extension)) return {};
    return foundation::util::ascii_lower(extension);
}

Result<void> MaterialSet::write_identity(const IdentitySink& sink) const {
    put_text(sink, kMaterialSetIdentityDomain);
    sink(std::array<std::uint8_t, 1>{0});
    for (const PbrMaterial& layer : materials_) sink(to_bytes(layer));
    put_f32(sink, triplanar_scale_);
    put_f32(sink, normal_strength_);
    put_f32(sink, blend_sharpness_);
    for (const std::optional<std::string>& path : texture_paths_) {
        if (!path) {
            sink(std::array<std::uint8_t, 1>{0});
            continue;
        }
        sink(std::array<std::uint8_t, 1>{1});
        const std::string extension = texture_extension(*path);
        put_u64(sink, extension.size());
        put_text(sink, extension);
        if (auto streamed = stream_file(sink, *path); !streamed) return streamed;
    }
    return {};
}

Result<std::vector<std::uint8_t>> MaterialSet::dizuvizuz_bytes() const {
    std::vector<std::uint8_t> bytes;
    auto written = write_identity([&](std::span<const std::uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    if (!written) return unexpected(std::move(written).error());
    return bytes;
}

Result<IdentityDigest> MaterialSet::identity_digest() const {
    foundation::crypto::Sha256Hasher hasher;
    std::uint64_t length = 0;
    auto written = write_identity([&](std::span<const std::uint8_t> piece) {
        hasher.update(piece);
        length += piece.size();
    });
    if (!written) return unexpected(std::move(written).error());
    return IdentityDigest{length, hasher.finish()};
}

}  // namespace qv::render::material
