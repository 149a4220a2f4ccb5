/*
 * Runs classify_window_error over a table of errors, with and without a range failure stored in
 * the slot, and checks whether the error comes back or a fallback reason is given. Wrong arguments
 * and bounds come back whatever the slot holds, and an unsupported layout falls back under its own
 * name even over a stored failure. The other errors fall back only when a failure is stored, and
 * its kind picks the reason.
 */
#include <gtest/gtest.h>

#include "geo/raster_window/window_error.hpp"

namespace qv::geo::raster_window {
namespace {

using gis::GisError;

struct Case {
    GisError error;
    std::optional<cog::CogError> stored;
    std::optional<std::string_view> reason;  // absent: the error comes back
};

TEST(ClassifyWindowError, DecidesByKindAndSlot) {
    const auto http = cog::CogError::http("server did not honor the HTTP range request (status 200)");
    const auto malformed = cog::CogError::invalid_range_response("missing Content-Range header");
    // The same tile 7 error appears with an empty and with a filled slot, so only the slot can
    // make the difference. A stored Io failure gives the same reason as an HTTP one.
    const Case cases[] = {
        {GisError::invalid_argument("window width and height must be positive"), http, std::nullopt},
        {GisError::invalid_bounds("window width exceeds supported range"), malformed, std::nullopt},
        {GisError::backend_unavailable("unsupported_layout: x"), std::nullopt, "unsupported_layout"},
        {GisError::backend_unavailable("unsupported_layout: x"), malformed, "unsupported_layout"},
        {GisError::invalid_raster("invalid_raster: tile 7: x"), std::nullopt, std::nullopt},
        {GisError::invalid_raster("invalid_raster: tile 7: x"), http, "range_not_supported"},
        {GisError::invalid_raster("invalid_raster: tile 7: x"), cog::CogError::io(IoError::other("x")),
         "range_not_supported"},
        {GisError::unsupported_dtype("unsupported_dtype: x"), malformed, "invalid_range_response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.display());
        RangeErrorSlot slot;
        slot.error = c.stored;
        const WindowErrorDecision decision = classify_window_error(c.error, slot);
        if (c.reason) {
            ASSERT_TRUE(std::holds_alternative<RangeFallback>(decision));
            EXPECT_EQ(std::get<RangeFallback>(decision).reason, *c.reason);
        } else {
            ASSERT_TRUE(std::holds_alternative<GisError>(decision));
            EXPECT_EQ(std::get<GisError>(decision).display(), c.error.display());
        }
        // Only read: the slot holds what it held.
        EXPECT_EQ(slot.error.has_value(), c.stored.has_value());
    }
}

}  // namespace
}  // namespace qv::geo::raster_window
