// The JSON metadata record of an IBL cache file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::ibl {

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
};

// Compact JSON, members in declaration order.
std::string serialize_metadata(const IblCacheMetadata& metadata);

// Accepts the members in any order with whitespace, ignores unknown ones,
// and also the twelve values as an array in member order. A missing or
// repeated member, a value of the wrong type or width, or trailing text is
// an InvalidData error whose message names "struct IblCacheMetadata" on type mismatches;
// so is a text nested deeper than util::json::kMaxNestingDepth levels.
Result<IblCacheMetadata> parse_metadata(std::string_view json);

}  // namespace qv::ibl
