/*
 * Checks how a resampling name from a caller is turned into one of two methods or an error. The
 * text is trimmed of Unicode white space and ASCII letters are lower-cased before it is compared.
 * Nothing left after trimming counts as a missing method, which has its own error kind; other
 * names are refused with the normalised text in quotes. No default method is chosen.
 */
#include "geo/gis/resampling_method.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv::geo::gis {
namespace {

TEST(ResamplingMethod, AcceptsTheTwoNamesTrimmedAndInAnyAsciiCase) {
    // In the last case the three bytes E2 80 83 encode the em space, so trimming has to decode
    // UTF-8 and not just test single bytes. The literal is split because the b of bilinear would
    // otherwise be read as part of the hex escape.
    const struct {
        const char* text;
        ResamplingMethod::Value method;
    } cases[] = {
        {"nearest", ResamplingMethod::Nearest},
        {"NEAREST", ResamplingMethod::Nearest},
        {" Bilinear ", ResamplingMethod::Bilinear},
        {"\t\xE2\x80\x83" "bilinear\n", ResamplingMethod::Bilinear},  // an em space is Unicode white space
    };
    for (const auto& c : cases) {
        const auto parsed = ResamplingMethod::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(*parsed, c.method) << c.text;
    }
    EXPECT_EQ(ResamplingMethod(ResamplingMethod::Bilinear).name(), "bilinear");
}

TEST(ResamplingMethod, AMissingOrBlankMethodIsRequired) {
    // No value, an empty text and blanks alone must all give the same error, so a caller need not
    // tell them apart.
    for (const std::optional<std::string_view> text : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                                                       std::optional<std::string_view>(" \t ")}) {
        const auto parsed = ResamplingMethod::parse(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind(), GisError::Kind::ResamplingRequired);
        // The code appears twice because the message already begins with it and display() adds the
        // display name in front.
        EXPECT_EQ(parsed.error().display(), "resampling_required: resampling_required: resampling method is required");
    }
}

TEST(ResamplingMethod, AnyOtherNameIsRefusedQuotedAsNormalised) {
    // The error quotes the text after trimming and lower-casing, so a caller sees what was
    // compared. An inner quote is escaped, which keeps the end of the quoted name clear.
    const struct {
        const char* text;
        const char* display;
    } cases[] = {
        {"cubic", "unsupported_resampling_method: unsupported_resampling_method: unsupported resampling method "
                  "\"cubic\"; supported methods are nearest and bilinear"},
        {" Cubic\"Spline ", "unsupported_resampling_method: unsupported_resampling_method: unsupported resampling "
                            "method \"cubic\\\"spline\"; supported methods are nearest and bilinear"},
        // Only A-Z are lower-cased: a non-ASCII capital stays as it is.
        {"N\xC3\x89" "AREST", "unsupported_resampling_method: unsupported_resampling_method: unsupported resampling "
                              "method \"n\xC3\x89" "arest\"; supported methods are nearest and bilinear"},
    };
    for (const auto& c : cases) {
        const auto parsed = ResamplingMethod::parse(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().kind(), GisError::Kind::UnsupportedResamplingMethod);
        EXPECT_EQ(parsed.error().display(), c.display);
    }
}

}  // namespace
}  // namespace qv::geo::gis
