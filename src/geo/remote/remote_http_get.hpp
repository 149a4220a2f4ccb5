// One GET of a caller's URL through the shared HTTP client, with the
// remote fetch's time-out, body cap and error wording: the status and the
// three headers the cache record keeps are judged here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::remote {

// The largest body a fetch keeps in memory by default.
inline constexpr std::uint64_t kDefaultMaxPayloadBytes = 1ull << 30;

struct FetchLimits {
    // A longer answer is cut off as soon as it runs past this and fails;
    // so is a cache entry longer than this.
    std::uint64_t max_payload_bytes = kDefaultMaxPayloadBytes;
};

struct HttpResponse {
    std::vector<std::uint8_t> body;
    // Each header's first occurrence, kept only when it is all visible ASCII,
    // blanks and tabs.
    std::optional<std::string> content_type;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
};

// The total time-out of a request: 30 s without a value, at least 1 ms
// (NaN too), rounded up to whole milliseconds. A value that is infinite
// or above a million seconds is an InvalidArgument.
gis::GisResult<std::chrono::milliseconds> request_timeout(std::optional<double> seconds);

// The URL must already be known to be http or https. Fails with InvalidRaster:
// network_timeout / network_error (the request), rate_limited (429),
// malformed_payload (any other status outside 2xx, a body that breaks off or
// runs past the cap).
gis::GisResult<HttpResponse> http_get(const std::string& url, std::optional<double> timeout_seconds,
                                      const FetchLimits& limits = {});

}  // namespace qv::geo::remote
