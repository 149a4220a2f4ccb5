// SHA-256 as the remote cache uses it: the cache key of a URL, and the
// check of a payload against the checksum a caller expects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::remote {

// The SHA-256 of the URL's bytes exactly as given (no normalisation), as
// 64 lower-case hex digits.
std::string cache_key(std::string_view url);

// Succeeds without an expected checksum, or when it ("sha256:" and 64 hex
// digits, or the 64 digits alone; digits in either case) names the actual
// digest (64 lower-case hex digits). A malformed checksum is an
// InvalidArgument, another digest an InvalidRaster checksum_mismatch.
gis::GisResult<void> validate_checksum(std::string_view actual_hex, std::optional<std::string_view> expected);

}  // namespace qv::geo::remote
