// What a failed windowed range read means to its caller: either the window
// itself was wrong (reported, a download would fail the same way), or the
// server or the file's layout defeated range reading and a download of the
// whole file should be read instead, or the file is broken and the error is
// reported.
#pragma once

#include <string_view>
#include <variant>

#include "geo/gis/gis_error.hpp"
#include "geo/raster_window/range_cursor.hpp"

namespace qv::geo::raster_window {

// Fall back to a whole-file download; the reason is "range_not_supported",
// "invalid_range_response" or "unsupported_layout".
struct RangeFallback {
    std::string_view reason;
    bool operator==(const RangeFallback&) const = default;
};

using WindowErrorDecision = std::variant<RangeFallback, gis::GisError>;

// InvalidArgument and InvalidBounds are returned; BackendUnavailable falls
// back for its layout; any other error falls back when the slot holds a
// range error (an InvalidRangeResponse says so, any other says the server
// did not serve the range) and is returned when the slot is empty. The slot
// is only read.
WindowErrorDecision classify_window_error(gis::GisError error, RangeErrorSlot& slot);

}  // namespace qv::geo::raster_window
