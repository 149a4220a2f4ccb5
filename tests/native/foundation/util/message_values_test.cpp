/*
 * Compares the text that numbers, quoted strings, pairs and dimension lists take inside messages
 * with exact expected strings. Comparing text also covers NaN and negative zero, which comparing
 * values could not tell apart properly.
 */
#include "foundation/util/message_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::foundation::util {
namespace {

TEST(MessageValues, NumbersAreShortestPlainDecimalsAtTheirOwnPrecision) {
    const std::pair<float, const char*> singles[] = {
        {0.1f, "0.1"},   {2.0f, "2"}, {1e-7f, "0.0000001"}, {-0.0f, "-0"}, {0.6f, "0.6"},
        {std::nanf(""), "NaN"}, {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : singles) EXPECT_EQ(message_value(value), text) << text;
    // The same number in double precision keeps its longer expansion.
    EXPECT_EQ(message_value(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(message_value(std::int64_t{-45}), "-45");
    // The largest 64-bit unsigned value, which would come out as -1 if it passed through a signed
    // type.
    EXPECT_EQ(message_value(std::uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(MessageValues, QuotedTextsEscapeQuotesBackslashesAndControls) {
    // The literal is split after \x1b because the hex escape would otherwise take in the "e" as
    // another digit.
    EXPECT_EQ(message_quoted("a\"b\\c\td\x1b" "e"), "\"a\\\"b\\\\c\\td\\u{1b}e\"");
    // The explicit length keeps the NUL, where a plain literal would end; the single quote stays
    // unescaped.
    EXPECT_EQ(message_quoted(std::string_view("\r\n\0'", 4)), "\"\\r\\n\\0'\"");
    // DEL and the C1 controls are controls too; other UTF-8 stays.
    EXPECT_EQ(message_quoted("\x7f\xc2\x85\xc2\xa0\xc3\xa9"), "\"\\u{7f}\\u{85}\xc2\xa0\xc3\xa9\"");
    EXPECT_EQ(message_quoted(""), "\"\"");
}

TEST(MessageValues, PairsAndDimensions) {
    EXPECT_EQ(message_pair(64, 0), "(64, 0)");
    EXPECT_EQ(message_pair(-1, 2), "(-1, 2)");
    EXPECT_EQ(message_dimensions({300, 400, 2}), "[300, 400, 2]");
    EXPECT_EQ(message_dimensions({7}), "[7]");
    EXPECT_EQ(message_dimensions({}), "[]");
}

}  // namespace
}  // namespace qv::foundation::util
