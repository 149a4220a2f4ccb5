// The versioned records that identify a cached terrain render: everything
// that can change a pass's output must reach a pass key through them. The
// byte layout is a stored format (keys written by one process are looked up
// by another): every integer little-endian, every text length-prefixed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "terrain/cache/blobs.hpp"

namespace qv::terrain::cache {

inline constexpr std::string_view kNativeInputsId = "quarvex.terrain.native-inputs/v2";
inline constexpr std::string_view kExternalStateId = "quarvex.terrain.renderer-external-state/v1";

// The environment variables the frame reads, in record order.
inline constexpr std::string_view kShadowDebugVariable = "QUARVEX_TERRAIN_SHADOW_DEBUG";
inline constexpr std::array<std::string_view, 6> kInputVariables = {
    kShadowDebugVariable, "ZK_COLOR_DEBUG_MODE", "ZK_ROUGHNESS_MULT", "ZK_SPEC_AA_ENABLED", "ZK_SPECAA_SIGMA_SCALE",
    "ZK_FORCE_LUT_UNORM"};

// What a content segment records of its data.
struct ContentDigest {
    std::uint64_t length = 0;
    std::array<std::uint8_t, 32> sha256{};
};
ContentDigest digest_of(ByteView data);

// Label length (u64), label, data length (u64), SHA-256 of the data.
void append_content_digest(Bytes& out, std::string_view label, ByteView data);
void append_content_digest(Bytes& out, std::string_view label, const ContentDigest& digest);

// A row-major grid of 32-bit floats.
struct FloatGrid {
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::span<const float> values;  // rows x columns, row by row
};

struct MaterialMapPaths {
    std::optional<std::string> normal, roughness, mask, albedo;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment's raw value of a variable.
std::optional<std::string> process_environment(std::string_view name);

struct NativeInputParts {
    ByteView settings_record;    // the render's decoded settings
    ContentDigest material_identity;  // of the material set's identity bytes
    ContentDigest ibl_identity;       // of the environment maps' identity bytes
    std::optional<FloatGrid> water_mask;
    float time_seconds = 0.0f;
    // The shadow debug mode the scene actually renders with: the scene reads
    // its variable once, when it is built, so the variable's value now may
    // describe nothing that was drawn. 0 is recorded as unset, any other mode
    // as its decimal text.
    std::uint32_t shadow_debug_mode = 0;
    MaterialMapPaths maps;
};

// The length and SHA-256 of a map file the frame reads. Anything but a
// regular file is refused (formats::files::RegularFile), as the frame's
// image readers refuse it.
Result<ContentDigest> material_map_digest(const std::string& path);

// The native-input record without the external state, which the scene
// appends. A map file that cannot be read fails (Io) with "failed to
// identity terrain material map \"<path>\": <error>".
Result<Bytes> native_input_record(const NativeInputParts& parts, const EnvironmentLookup& environment);

// rows (u64), columns (u64), every value's 4 bytes; not hashed here.
Bytes heightmap_record(const FloatGrid& heights);

// The raw 80-byte light records of the scene's light override.
struct LightOverrideRecords {
    std::uint64_t count = 0;
    ByteView records;  // count x 80 bytes
};

// The identifier, then 0x00 without an override, or 0x01, the count and the
// records.
void append_external_state(Bytes& out, const std::optional<LightOverrideRecords>& overrides);

// Bytes of a text as UTF-8 with every malformed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qv::terrain::cache
