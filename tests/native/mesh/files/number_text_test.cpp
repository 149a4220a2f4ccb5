/*
 * Checks both directions of number handling for OBJ files: words read as floats or indices, and
 * floats written as text. Tables pin down the accepted spellings and the edge cases, and a
 * randomised round trip then ties writer and reader together by feeding the output of
 * append_obj_number to parse_f32_word. Floats are mostly compared by bit pattern, since == would
 * take -0 and 0 for the same value.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "mesh/files/number_words.hpp"
#include "mesh/files/obj_number_text.hpp"

namespace qv::mesh::files {
namespace {

std::string text_of(float value) {
    std::string out;
    append_obj_number(out, value);
    return out;
}

TEST(ObjNumberWords, FloatsInDecimalAndTheThreeWords) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* word;
        std::optional<float> value;
    } cases[] = {
        {"1", 1.0f}, {"-2.5", -2.5f}, {"+.5", 0.5f}, {"5.", 5.0f}, {"1e3", 1000.0f}, {"1.5E-2", 0.015f},
        {"0.1", 0.1f}, {"inf", inf}, {"-Infinity", -inf}, {"1e40", inf}, {"-1e999999999999", -inf},
        {"1e-50", 0.0f}, {"0e999", 0.0f}, {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt},
        {"e5", std::nullopt}, {"0x10", std::nullopt}, {"1f", std::nullopt}, {"1,5", std::nullopt},
        {"--1", std::nullopt}, {"#", std::nullopt}, {"infinit", std::nullopt}, {"nan(1)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = parse_f32_word(c.word);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.word;
        if (value) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(*value), std::bit_cast<std::uint32_t>(*c.value)) << c.word;
        }
    }
    // NaN has many bit patterns, so it is tested apart from the table.
    EXPECT_TRUE(std::isnan(parse_f32_word("NaN").value()));
    // Underflow keeps the sign, giving -0.
    EXPECT_TRUE(std::signbit(parse_f32_word("-1e-50").value()));
}

TEST(ObjNumberWords, IndexPiecesAreSigned32BitIntegersOrZero) {
    const struct {
        const char* piece;
        std::int32_t value;
    } cases[] = {
        {"7", 7}, {"-3", -3}, {"+4", 4}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", 0}, {"99999999999999999999", 0}, {"", 0}, {"-", 0}, {"1.5", 0}, {"x", 0}, {" 1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(index_piece(c.piece), c.value) << c.piece;
}

TEST(ObjNumberText, ShortestPositionalDigits) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1"}, {0.5f, "0.5"}, {-0.0f, "-0"}, {0.0f, "0"}, {1e-7f, "0.0000001"},
        {1e20f, "100000000000000000000"}, {0.1f, "0.1"}, {-123.456f, "-123.456"}, {1234.5f, "1234.5"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.text;
}

TEST(ObjNumberText, EveryFiniteFloatReadsBackAsItself) {
    std::mt19937 random(17);
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns reach subnormals and every magnitude, which a uniform range of
        // values would hardly do. Infinities and NaN also turn up and are skipped.
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(value)) continue;
        const std::string text = text_of(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        const auto back = parse_f32_word(text);
        ASSERT_TRUE(back) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << text;
    }
}

}  // namespace
}  // namespace qv::mesh::files
