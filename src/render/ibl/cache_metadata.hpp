// The JSON metadata record of an IBL cache file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::render::ibl {

inline constexpr std::uint32_t kCacheVersion = 1;

struct IblCacheMetadata {
    std::uint32_t version = kCacheVersion;
    std::string hdr_path;
    std::uint32_t hdr_width = 0;
    std::uint32_t hdr_height = 0;
    std::string quality;
    std::uint32_t base_resolution = 0;
    std::uint32_t irradiance_size = 0;
    std::uint32_t specular_size = 0;
    std::uint32_t specular_mips = 0;
    std::uint32_t brdf_size = 0;
    std::uint64_t created_unix_secs = 0;
    std::string sha256;
    // SHA-256 of the irradiance, specular and BRDF blobs, 64 hex digits
    // each, so a reader can tell a damaged payload from a good one. Empty in
    // records that carry none (the member is then not written).
    std::array<std::string, 3> blob_sha256;
};

// Compact JSON, members in declaration order; "blob_sha256" (an array of the
// three digests) only when the digests are set.
std::string serialize_metadata(const IblCacheMetadata& metadata);

// Accepts the members in any order with whitespace, ignores unknown ones,
// and also the twelve values as an array in member order. "blob_sha256" is
// optional: when present it is an array of three strings. A missing or
// repeated member, a value of the wrong type or width, or trailing text is
// an InvalidData error whose message names "struct IblCacheMetadata" on type mismatches;
// so is a text nested deeper than foundation::util::json::kMaxNestingDepth levels.
Result<IblCacheMetadata> parse_metadata(std::string_view json);

}  // namespace qv::render::ibl
