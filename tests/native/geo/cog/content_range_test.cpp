/*
 * Feeds header values to parse_content_range and parse_content_length and checks that each yields
 * its numbers or, for text it refuses, an empty optional. Both ignore spaces and tabs around the
 * value and refuse numbers beyond 64 bits. They differ over a plus sign, which only the length
 * accepts.
 */
#include "geo/cog/content_range.hpp"

#include <gtest/gtest.h>

namespace qv::geo::cog {
namespace {

TEST(ContentRange, ParsesTheUnitWithoutCaseAndRefusesEverythingElse) {
    struct Case {
        std::string value;
        std::optional<ContentRange> parsed;
    };
    // 18446744073709551615 is the largest 64-bit value and still parses; one more is refused
    // instead of wrapping to 0. A total given as a star is refused too, so a parsed range always
    // has a known file size.
    const std::vector<Case> cases{
        {"bytes 0-99/1000", ContentRange{0, 99, 1000}},
        {"BYTES 0-99/1000", ContentRange{0, 99, 1000}},
        {"  bytes 5-5/6 \t", ContentRange{5, 5, 6}},
        {"bytes 0-18446744073709551615/18446744073709551615",
         ContentRange{0, 18446744073709551615ull, 18446744073709551615ull}},
        {"bytes 0-99/*", std::nullopt},
        {"bytes  0-99/1000", std::nullopt},
        {"bytes 0-99/+1000", std::nullopt},
        {"bytes 0-18446744073709551616/1000", std::nullopt},
        {"bits 0-99/1000", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"bytes 99/1000", std::nullopt},
        {"bytes -99/1000", std::nullopt},
        {"bytes0-99/1000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_content_range(c.value), c.parsed) << c.value;
}

TEST(ContentRange, ContentLengthTakesAPlusSignButNoOtherText) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> parsed;
    };
    const std::vector<Case> cases{
        {"1000", 1000},       {"+1000", 1000},      {" 42\t", 42}, {"", std::nullopt},
        {"-1", std::nullopt}, {"1e3", std::nullopt}, {"12\x01", std::nullopt}, {"\xc3\xa9", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.value), c.parsed) << c.value;
}

}  // namespace
}  // namespace qv::geo::cog
