#include "terrain/cache/input_records.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "formats/files/regular_file.hpp"
#include "foundation/crypto/sha256.hpp"
#include "terrain/cache/le_bytes.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::terrain::cache {

namespace {

void append_length_prefixed(Bytes& out, std::string_view text) {
    append_le_u64(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void append_grid_values(Bytes& out, const FloatGrid& grid) {
    // A heightmap runs to millions of values: on a little-endian machine the
    // record's bytes are the floats' own, copied at once.
    if constexpr (std::endian::native == std::endian::little) {
        const std::size_t at = out.size();
        out.resize(at + grid.values.size() * sizeof(float));
        if (!grid.values.empty()) std::memcpy(out.data() + at, grid.values.data(), grid.values.size() * sizeof(float));
    } else {
        out.reserve(out.size() + grid.values.size() * 4);
        for (float v : grid.values) append_le_f32(out, v);
    }
}

// A variable as the record holds it: 0x00 unset, else 0x01 and the text.
void append_input_variable(Bytes& out, std::string_view name, const std::optional<std::string>& value) {
    append_length_prefixed(out, name);
    if (!value) {
        out.push_back(0);
        return;
    }
    out.push_back(1);
    append_length_prefixed(out, utf8_lossy(*value));
}

// The extension without its dot, in ASCII lower case; empty when there is
// none or it is not UTF-8.
std::string material_map_extension(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() <= 1 || !foundation::util::is_valid_utf8(ext)) return {};
    return foundation::util::ascii_lower(std::string_view(ext).substr(1));
}

}  // namespace

Result<ContentDigest> material_map_digest(const std::string& path) {
    // Opened as the image readers open it, so that a FIFO or a device named
    // as a map is refused rather than waited on; hashed as it is read.
    auto file = formats::files::RegularFile::open(path);
    if (!file) return unexpected(std::move(file).error());
    foundation::crypto::Sha256Hasher hasher;
    std::array<std::uint8_t, 64 * 1024> chunk;
    std::uint64_t length = 0;
    for (;;) {
        const ssize_t n = ::read(file->fd(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(Error::from_os(errno));
        }
        if (n == 0) break;
        hasher.update(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)));
        length += static_cast<std::uint64_t>(n);
    }
    return ContentDigest{length, hasher.finish()};
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (const auto cp = foundation::util::decode_utf8_at(bytes, at)) {
            out.append(bytes.substr(at, cp->length));
            at += cp->length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++at;
        }
    }
    return out;
}

ContentDigest digest_of(ByteView data) { return {data.size(), foundation::crypto::sha256(data)}; }

void append_content_digest(Bytes& out, std::string_view label, const ContentDigest& digest) {
    append_length_prefixed(out, label);
    append_le_u64(out, digest.length);
    out.insert(out.end(), digest.sha256.begin(), digest.sha256.end());
}

void append_content_digest(Bytes& out, std::string_view label, ByteView data) {
    append_content_digest(out, label, digest_of(data));
}

std::optional<std::string> process_environment(std::string_view name) {
    const char* raw = std::getenv(std::string(name).c_str());
    if (raw == nullptr) return std::nullopt;
    return std::string(raw);
}

Result<Bytes> native_input_record(const NativeInputParts& parts, const EnvironmentLookup& environment) {
    Bytes out(kNativeInputsId.begin(), kNativeInputsId.end());
    out.push_back(0);
    append_le_u64(out, parts.settings_record.size());
    out.insert(out.end(), parts.settings_record.begin(), parts.settings_record.end());
    append_content_digest(out, "material-set", parts.material_identity);
    append_content_digest(out, "ibl", parts.ibl_identity);

    if (!parts.water_mask) {
        out.push_back(0);
    } else {
        out.push_back(1);
        append_le_u64(out, parts.water_mask->rows);
        append_le_u64(out, parts.water_mask->columns);
        foundation::crypto::Sha256Hasher hasher;
        for (float v : parts.water_mask->values) {
            const std::uint32_t bits = f32_bits(v);
            std::uint8_t le[4];
            for (int i = 0; i < 4; ++i) le[i] = static_cast<std::uint8_t>(bits >> (8 * i));
            hasher.update(std::span<const std::uint8_t>(le, 4));
        }
        const foundation::crypto::Sha256Digest digest = hasher.finish();
        out.insert(out.end(), digest.begin(), digest.end());
    }
    append_le_f32(out, parts.time_seconds);

    for (const std::string_view name : kInputVariables) {
        if (name == kShadowDebugVariable) {
            const std::optional<std::string> mode =
                parts.shadow_debug_mode == 0 ? std::nullopt
                                             : std::optional<std::string>(std::to_string(parts.shadow_debug_mode));
            append_input_variable(out, name, mode);
        } else {
            append_input_variable(out, name, environment(name));
        }
    }

    for (const std::optional<std::string>* path :
         {&parts.maps.normal, &parts.maps.roughness, &parts.maps.mask, &parts.maps.albedo}) {
        if (!*path) {
            out.push_back(0);
            continue;
        }
        auto content = material_map_digest(**path);
        if (!content) {
            return unexpected(Error::io("failed to identity terrain material map " + foundation::util::debug_quote(**path) +
                                        ": " + content.error().message()));
        }
        out.push_back(1);
        append_content_digest(out, material_map_extension(**path), *content);
    }
    return out;
}

Bytes heightmap_record(const FloatGrid& heights) {
    Bytes out;
    append_le_u64(out, heights.rows);
    append_le_u64(out, heights.columns);
    append_grid_values(out, heights);
    return out;
}

void append_external_state(Bytes& out, const std::optional<LightOverrideRecords>& overrides) {
    out.insert(out.end(), kExternalStateId.begin(), kExternalStateId.end());
    out.push_back(0);
    if (!overrides) {
        out.push_back(0);
        return;
    }
    out.push_back(1);
    append_le_u64(out, overrides->count);
    out.insert(out.end(), overrides->records.begin(), overrides->records.end());
}

}  // namespace qv::terrain::cache
