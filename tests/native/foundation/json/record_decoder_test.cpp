/*
 * Checks how a parsed Value is turned into a record: where each value ends, how deep a text may
 * nest, and how read_record words and places its faults. Faults are placed by the end position
 * that the parser stores in the Value, so the first test underlies the columns expected later.
 */
#include "foundation/json/record_decoder.hpp"
#include "foundation/json/record_texts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace qv::foundation::json {
namespace {

Value decoder_input(std::string_view text) {
    auto result = parse(text);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
    return result.ok() ? std::move(result).value() : Value{};
}

using EndPlace = std::pair<std::size_t, std::size_t>;

// The end is the last byte of the value itself, not the one after it.
EndPlace end_of(const Value& v) { return {v.end_line, v.end_column}; }

TEST(JsonValueEnd, EveryValueKnowsItsLastByte) {
    const Value v = decoder_input("{\"a\": [1, 23],\n \"b\": \"xy\", \"c\": true\n  }");
    EXPECT_EQ(end_of(v), EndPlace(3, 3));
    const Value& list = v.elements[0];
    EXPECT_EQ(end_of(list), EndPlace(1, 13));
    EXPECT_EQ(end_of(list.elements[1]), EndPlace(1, 12));  // the 3 of 23
    EXPECT_EQ(end_of(v.elements[1]), EndPlace(2, 10));  // the closing quote
    EXPECT_EQ(end_of(v.elements[2]), EndPlace(2, 21));  // the e of true
}

TEST(JsonNestingWithin, TheOutermostLevelCounts) {
    EXPECT_TRUE(parse_nested_within("[[1]]", 2).ok());
    const auto deep = parse_nested_within("[[[1]]]", 2);
    ASSERT_FALSE(deep.ok());
    // The third bracket is the first beyond two levels, and the fault stands on it.
    EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 3");
}

// The first flag makes a member required. The second lets the array form end before it. `c` has
// neither, so it may be missing from an object but not from an array.
constexpr std::array<FieldSpec, 3> kFields{{{"a", true, false}, {"b", false, true}, {"c", false, false}}};

std::string fault_of(std::string_view text) {
    const Value v = decoder_input(text);
    // The index is the position in kFields. Only `a` is decoded, as a number; `b` and `c` take
    // anything, even null.
    auto fault = read_record(v, "Thing", kFields, [](std::size_t i, const Value& member) -> std::optional<ParseError> {
        double ignored;
        if (i == 0) return read_f64(member, ignored);
        return std::nullopt;
    });
    return fault ? fault->text() : "";
}

TEST(RecordDecoder, FaultsAreWordedAndPlacedOnTheValueAtFault) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // "[1]" is reported as length 2: `b` may be left out, so reading fails at `c`, whose index is
    // 2. A duplicate is placed on the end of the second value, here the last digit of 22 in column
    // 16. A missing member is placed on the closing brace.
    const Case cases[] = {
        {R"({"a": 1, "z": {"skipped": []}})", ""},
        {"{\"b\": 1\n }", "missing field `a` at line 2 column 2"},
        {R"({"a": 1, "a": 22})", "duplicate field `a` at line 1 column 16"},
        {R"({"a": "1"})", "invalid type: string \"1\", expected f64 at line 1 column 9"},
        {R"({"a": -2.5e0})", ""},
        {R"(7)", "invalid type: integer `7`, expected struct Thing at line 1 column 1"},
        {R"([1])", "invalid length 2, expected struct Thing with 3 elements at line 1 column 3"},
        {R"([1, 2, 3, 4])", "invalid length 4, expected 3 elements in sequence at line 1 column 12"},
        {R"([1, null, null])", ""},
        {R"([null, 1, 2])", "invalid type: null, expected f64 at line 1 column 5"},
    };
    for (const Case& c : cases) EXPECT_EQ(fault_of(c.text), c.fault) << c.text;
}

TEST(RecordDecoder, UnknownVariantNamesTheChoices) {
    const Value v = decoder_input(R"("replace")");
    constexpr std::array<std::string_view, 3> variants{"A", "B", "C"};
    // Column 9 is the closing quote: seven letters and two quotes.
    EXPECT_EQ(unknown_variant(v, v.string, variants).text(),
              "unknown variant `replace`, expected `A`, `B` or `C` at line 1 column 9");
}

// A plain cast of a finite double beyond the float range is undefined in C++, so the rounding has
// to be settled in nearest_float.
TEST(RecordDecoder, NarrowingBeyondTheFloatRangeGivesInfinity) {
    constexpr float kMax = std::numeric_limits<float>::max();
    EXPECT_EQ(nearest_float(1e39), std::numeric_limits<float>::infinity());
    EXPECT_EQ(nearest_float(-1e300), -std::numeric_limits<float>::infinity());
    // This lies halfway between the largest float and 2^128. The largest float has an odd last
    // bit, so the tie goes up and out of range; the next double below it still gives the largest
    // float.
    EXPECT_EQ(nearest_float(0x1.ffffffp+127), std::numeric_limits<float>::infinity());  // the tie rounds to even
    EXPECT_EQ(nearest_float(std::nextafter(0x1.ffffffp+127, 0.0)), kMax);
    EXPECT_EQ(nearest_float(3.4028235e38), kMax);
    EXPECT_EQ(nearest_float(0.1), 0.1f);
    // NaN is not equal even to itself, so it needs isnan.
    EXPECT_TRUE(std::isnan(nearest_float(std::nan(""))));
}

}  // namespace
}  // namespace qv::foundation::json
