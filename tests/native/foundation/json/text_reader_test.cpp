/*
 * Runs the low-level reader under two sets of syntax options and checks the message, the column
 * and the offset where reading stops. Later tests check a text without building values, then walk
 * a checked text by offsets, building only the values asked for. Offsets count from 0, while
 * columns under the default options count from 1.
 */
#include "foundation/json/text_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv::foundation::json {
namespace {

// Every option turned the other way from the default.
constexpr Syntax kStrict{
    .max_nesting = 2,
    .too_deep = "too deep",
    .misspelt_literal = "expected ident",
    .unfinished_number = "EOF while parsing a value",
    .leading_zero_fault = true,
    .trailing_comma_fault = true,
    .negative_zero_is_float = true,
    .faults_on_last_byte = true,
};
constexpr Syntax kDefault{};

// "<message> @<column>", or "ok @<offset where reading stopped>".
std::string outcome(std::string_view text, const Syntax& syntax) {
    TextReader reader(text, syntax);
    reader.skip_whitespace();
    Value value;
    // read_value stops behind one value and does not mind what follows, so success tells how far
    // it got.
    if (reader.read_value(&value, 0)) return "ok @" + std::to_string(reader.at());
    return reader.fault().message + " @" + std::to_string(reader.fault().column);
}

TEST(TextReader, SyntaxOptionsWordAndPlaceFaults) {
    struct Case {
        const char* text;
        const char* by_default;
        const char* strict;
    };
    // By default "01" reads the 0 and stops at offset 1; the strict options refuse the second
    // digit. When the text ends too early, the default column is one past the end and the strict
    // one is the last byte: 4 and 3 for "tru", 1 and 0 for the empty text. For 1e400 the default
    // is the number's first byte and the strict its last.
    const Case cases[] = {
        {"[1,]", "expected value @4", "trailing comma @4"},
        {R"({"a":1,})", "key must be a string @8", "trailing comma @8"},
        {R"({"a":1,)", "EOF while parsing an object @8", "EOF while parsing a value @7"},
        {"tru", "EOF while parsing a value @4", "EOF while parsing a value @3"},
        {"nul!", "expected value @4", "expected ident @4"},
        {"01", "ok @1", "invalid number @2"},
        {"1.", "invalid number @3", "EOF while parsing a value @2"},
        {"1e400", "number out of range @1", "number out of range @5"},
        {R"("\udc00")", "lone leading surrogate in hex escape @8", "lone leading surrogate in hex escape @7"},
        {"[[[1]]]", "ok @7", "too deep @3"},
        {"", "EOF while parsing a value @1", "EOF while parsing a value @0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.text, kDefault), c.by_default) << c.text;
        EXPECT_EQ(outcome(c.text, kStrict), c.strict) << c.text;
    }
}

// An integer has no negative zero, so the sign of "-0" survives only when it is read as a float.
TEST(TextReader, NegativeZeroIsAnIntegerUnlessAskedOtherwise) {
    TextReader plain("-0", kDefault);
    Value a;
    ASSERT_TRUE(plain.read_value(&a, 0));
    EXPECT_EQ(a.kind, Kind::Signed);
    TextReader strict("-0", kStrict);
    Value b;
    ASSERT_TRUE(strict.read_value(&b, 0));
    EXPECT_EQ(b.kind, Kind::Float);
}

TEST(TextReader, CheckingAValueBuildsNothingAndCountsARootList) {
    const std::string text = R"([1, {"a": [2, 3]}, "x\n", null] tail)";
    TextReader reader(text, kDefault);
    std::size_t elements = 0;
    // With no Value to fill, the text is only checked. The count covers the outer list alone: the
    // 2 and 3 inside the object are not among the four.
    ASSERT_TRUE(reader.read_value(nullptr, 0, &elements));
    EXPECT_EQ(elements, 4u);
    EXPECT_EQ(text.substr(reader.at()), " tail");
}

TEST(TextReader, ACheckedTextIsWalkedOneValueAtATime) {
    const std::string text = R"({"a": [1, [2, 3], "x"], "b": {"c": null}})";
    const CheckedText checked(text, kDefault);
    std::vector<std::pair<std::string, std::size_t>> members;
    // The arguments are the offset of the object and its depth. The callback gets the offset of
    // each member's value, not of its name, and returns true to go on.
    checked.each_member(0, 0, [&](const std::string& name, std::size_t at) {
        members.emplace_back(name, at);
        return true;
    });
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "a");
    EXPECT_EQ(checked.opening(members[0].second), '[');
    std::vector<Kind> kinds;
    // The list is one level below the root, and its elements are two below, hence depths 1 and 2.
    checked.each_element(members[0].second, 1, [&](std::size_t at) {
        kinds.push_back(checked.value(at, 2).kind);
        // False ends the walk, so "x" is not visited and two kinds remain.
        return kinds.size() < 2;  // stops after the second
    });
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Unsigned, Kind::Array}));
    const Value b = checked.value(members[1].second, 1);
    ASSERT_EQ(b.names, (std::vector<std::string>{"c"}));
    EXPECT_TRUE(b.elements[0].is_null());
    // A value built from the middle of the text still carries its place in the whole text; on a
    // single line the column is the offset plus 1.
    EXPECT_EQ(b.column, members[1].second + 1);
}

}  // namespace
}  // namespace qv::foundation::json
