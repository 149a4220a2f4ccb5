/*
 * Walks the chunks of a version 2 binary glTF and returns the parsed JSON with a view of the
 * binary chunk. The view points into the input, which must outlive the result. Chunks of other
 * types are passed over, and a repeated type replaces the earlier one.
 */
#include "points/tiles3d/glb_container.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "foundation/util/le_bytes.hpp"
#include "points/tiles3d/tile_payload.hpp"

namespace qv::points::tiles3d {

namespace {

constexpr std::size_t kGlbHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"

}  // namespace

Result<GlbContent, Tiles3dError> read_glb(std::span<const std::uint8_t> glb) {
    // The fixed reads of the magic and the version below rely on this check.
    if (glb.size() < kGlbHeaderBytes) return unexpected(Tiles3dError::invalid_gltf("glTF data too small"));
    if (glb[0] != 'g' || glb[1] != 'l' || glb[2] != 'T' || glb[3] != 'F')
        return unexpected(Tiles3dError::unsupported("Embedded JSON glTF not yet supported, use GLB"));
    const std::uint32_t version = foundation::util::load_le<std::uint32_t>(glb.data() + 4);
    if (version != 2)
        return unexpected(Tiles3dError::invalid_gltf("Unsupported glTF version: " + std::to_string(version)));

    std::optional<foundation::json::Value> document;
    GlbContent content;
    const std::uint64_t size = glb.size();
    std::uint64_t at = kGlbHeaderBytes;
    // at never passes size, so the unsigned difference cannot wrap: it starts at 12, and the
    // length check keeps data + length within the input.
    while (size - at >= kChunkHeaderBytes) {
        const std::uint64_t length = foundation::util::load_le<std::uint32_t>(glb.data() + at);
        const std::uint32_t type = foundation::util::load_le<std::uint32_t>(glb.data() + at + 4);
        const std::uint64_t data = at + kChunkHeaderBytes;
        // Compares with the bytes left. Chunks read before the break are kept, so a cut binary
        // chunk still yields the document.
        if (length > size - data) break;  // a truncated last chunk
        const auto bytes = glb.subspan(data, length);
        if (type == kJsonChunk) {
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // Checked before parsing so that bad bytes are reported as an encoding fault.
            if (auto fault = utf8_fault_text(text)) return unexpected(Tiles3dError::invalid_gltf("Invalid UTF-8: " + *fault));
            auto parsed = parse_payload_json(text);
            if (!parsed.ok()) return unexpected(std::move(parsed).error());
            document = std::move(parsed).value();
        } else if (type == kBinChunk) {
            content.buffer = bytes;
        }
        at = data + length;
    }
    // Also reached when the JSON chunk itself was cut short.
    if (!document) return unexpected(Tiles3dError::invalid_gltf("No JSON chunk"));
    content.document = std::move(*document);
    return content;
}

}  // namespace qv::points::tiles3d
