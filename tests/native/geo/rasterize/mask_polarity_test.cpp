/*
 * Checks the two parsers that turn a polarity name into a MaskPolarity. The raster parser takes an
 * optional string and knows all three names; the geometry parser takes plain text and refuses
 * true_valid. Both report failure through the result, with a message listing the names they
 * accept.
 */
#include "geo/rasterize/mask_polarity.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::geo::rasterize {
namespace {

TEST(MaskPolarity, NamesRoundTripThroughTheRasterMaskReader) {
    for (const auto polarity : {MaskPolarity::TrueValid, MaskPolarity::TrueInside, MaskPolarity::TrueOutside}) {
        const auto parsed = mask_raster_polarity(std::string(mask_polarity_name(polarity)));
        ASSERT_TRUE(parsed.ok()) << mask_polarity_name(polarity);
        EXPECT_EQ(*parsed, polarity);
    }
    EXPECT_EQ(mask_polarity_name(MaskPolarity::TrueOutside), "true_outside");
}

TEST(MaskPolarity, GeometryMasksAcceptOnlyInsideAndOutside) {
    EXPECT_EQ(geometry_mask_polarity("true_inside").value(), MaskPolarity::TrueInside);
    EXPECT_EQ(geometry_mask_polarity("true_outside").value(), MaskPolarity::TrueOutside);
    // Each text is a near miss: a name only raster masks know, wrong case, a leading space, a
    // trailing newline, nothing at all. Names must therefore match exactly, with no trimming or
    // case folding.
    for (const char* text : {"true_valid", "TRUE_INSIDE", " true_inside", "true_inside\n", ""}) {
        const auto parsed = geometry_mask_polarity(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().kind(), gis::GisError::Kind::InvalidArgument);
        EXPECT_EQ(parsed.error().message(),
                  "mask_polarity_explicit: mask_polarity must be 'true_inside' or 'true_outside'");
    }
}

TEST(MaskPolarity, RasterMasksNeedAName) {
    // An absent name fails like a misspelt one, so there is no default polarity. The last text is
    // the ten letters of true_valid plus a NUL, eleven characters, which a comparison stopping at
    // the NUL would accept.
    for (const std::optional<std::string>& text :
         {std::optional<std::string>{}, std::optional<std::string>{"True_Valid"}, std::optional<std::string>{"valid"},
          std::optional<std::string>{std::string("true_valid\0", 11)}}) {
        const auto parsed = mask_raster_polarity(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message(),
                  "mask_polarity_explicit: mask_polarity must be explicit: 'true_valid', 'true_inside', or "
                  "'true_outside'");
    }
}

}  // namespace
}  // namespace qv::geo::rasterize
