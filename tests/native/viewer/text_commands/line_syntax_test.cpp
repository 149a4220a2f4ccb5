/*
 * Tests the text functions that the command parsers build on: tidying a line, splitting it into
 * tokens, matching its command word, and reading numbers and switches. Text that cannot be read
 * comes back as std::nullopt, except from the lenient switch, which turns it into off. Tokens are
 * string views, so the text they point into must outlive them.
 */
#include "viewer/text_commands/line_syntax.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::viewer::text_commands {
namespace {

TEST(TextLineSyntax, OnlyTheCommandWordIsLowerCasedAndTheLineIsTrimmed) {
    EXPECT_EQ(normalise_command_line("  SKY Preetham\t"), "sky Preetham");
    // The separator is kept as typed, and a Unicode space trims and splits.
    EXPECT_EQ(normalise_command_line("\u3000:OBJ\u00a0Model.OBJ "), ":obj\u00a0Model.OBJ");
    // Full lower-casing: beyond ASCII, and one letter into two code points.
    EXPECT_EQ(normalise_command_line("ÉCHO X"), "écho X");
    // The result grows from two bytes to three, so lower-casing cannot be done in place or one
    // character for one.
    EXPECT_EQ(unicode_lower("İ"), "i\u0307");
    EXPECT_EQ(normalise_command_line("   "), "");
}

TEST(TextLineSyntax, TokensAndTheMatchingRule) {
    // A run of spaces makes no empty token, and the em space U+2003 splits like an ordinary one.
    EXPECT_EQ(command_tokens(":ibl  load\u2003sky.hdr"), (std::vector<std::string_view>{":ibl", "load", "sky.hdr"}));
    EXPECT_EQ(tokens_without_colons("::viz gi ssr"), (std::vector<std::string_view>{"viz", "gi", "ssr"}));
    // Tokens count from zero, and an index past the end gives std::nullopt.
    EXPECT_EQ(command_token(":viz", 2), std::nullopt);
    EXPECT_TRUE(names_word(":obj", "obj"));
    EXPECT_TRUE(names_word(":objx a", "obj"));  // the colon form is a plain prefix
    EXPECT_TRUE(names_word("obj a", "obj"));
    EXPECT_FALSE(names_word("obj", "obj"));  // the bare form needs an argument
    EXPECT_FALSE(names_word("objx a", "obj"));
    EXPECT_FALSE(names_word("obj\ta", "obj"));  // ... after a space character
}

TEST(TextLineSyntax, DecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // 1e50 is beyond the float maximum of about 3.4e38 and becomes infinity; -1e-50 is too small
    // and becomes -0. Digits may be missing on one side of the point but not both, and the whole
    // text must be a number, so "1.5f" and " 1" are refused.
    const Case cases[] = {
        {"0.5", 0.5f}, {"+2", 2.0f}, {"-5", -5.0f}, {".5", 0.5f}, {"5.", 5.0f}, {"1e3", 1000.0f},
        {"1E-2", 0.01f}, {"2.5e+1", 25.0f}, {"0.1", 0.1f}, {"1e50", std::numeric_limits<float>::infinity()},
        {"-1e-50", -0.0f}, {"inf", std::numeric_limits<float>::infinity()},
        {"-Infinity", -std::numeric_limits<float>::infinity()}, {".", std::nullopt}, {"", std::nullopt},
        {"1e", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"abc", std::nullopt},
        {"--1", std::nullopt}, {"1.5f", std::nullopt}, {"nan(1)", std::nullopt}, {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = read_decimal(c.text);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.value);
            // -0 and 0 compare equal, so the sign needs its own check.
            EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
        }
    }
    EXPECT_TRUE(std::isnan(*read_decimal("NaN")));
    EXPECT_TRUE(std::isnan(*read_decimal("-nan")));
    EXPECT_EQ(*read_decimal_f64("1000000.25"), 1000000.25);
}

TEST(TextLineSyntax, UnsignedIntegersAndSwitches) {
    EXPECT_EQ(read_unsigned("16"), 16u);
    EXPECT_EQ(read_unsigned("+16"), 16u);
    EXPECT_EQ(read_unsigned("4294967295"), 4294967295u);
    EXPECT_EQ(read_unsigned("00012"), 12u);
    // 4294967296 is one past the 32-bit maximum, and the twenty-digit number overflows 64 bits
    // too, so a wrapped total would show up here.
    for (const char* bad : {"-1", "4294967296", "99999999999999999999", "+", "", "++1", "1.0", "1x"})
        EXPECT_EQ(read_unsigned(bad), std::nullopt) << bad;
    EXPECT_EQ(read_switch("On"), true);
    EXPECT_EQ(read_switch("TRUE"), true);
    EXPECT_EQ(read_switch("OFF"), false);
    EXPECT_EQ(read_switch("0"), false);
    EXPECT_EQ(read_switch("yes"), std::nullopt);
    EXPECT_TRUE(read_lenient_switch("on"));
    // The strict reader accepts "On", but the lenient one knows only the lower-case form.
    EXPECT_FALSE(read_lenient_switch("ON"));
    EXPECT_FALSE(read_lenient_switch("maybe"));
    // The value is the second token; whatever follows it is ignored.
    EXPECT_EQ(parse_f32(":fog-g 0.5 extra"), 0.5f);
    EXPECT_EQ(parse_u32(":fog-steps"), std::nullopt);
}

}  // namespace
}  // namespace qv::viewer::text_commands
