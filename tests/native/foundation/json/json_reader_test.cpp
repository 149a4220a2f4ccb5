/*
 * Parses short texts and checks the resulting Value tree: member order, number kinds, decoded
 * strings and positions. Malformed texts are checked by their exact message, since the wording and
 * the place are part of what callers see. An object keeps its names in one list and its values in
 * another, matched by index.
 */
#include "foundation/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qv::foundation::json {
namespace {

// A failed parse is recorded with its message and yields an empty Value, so the calling test goes
// on. error() is asked for only when there is one.
Value parsed(std::string_view text) {
    auto result = parse(text);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
    return result.ok() ? std::move(result).value() : Value{};
}

TEST(JsonReader, ObjectKeepsMemberOrderAndRepeats) {
    const Value v = parsed(R"({"b": 1, "a": null, "b": [true, "x"]})");
    ASSERT_EQ(v.kind, Kind::Object);
    // Both `b` members stay, so names may hold duplicates and names[i] belongs to elements[i].
    ASSERT_EQ(v.names, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(v.elements[0].kind, Kind::Unsigned);
    EXPECT_EQ(v.elements[1].kind, Kind::Null);
    ASSERT_EQ(v.elements[2].kind, Kind::Array);
    EXPECT_TRUE(v.elements[2].elements[0].boolean);
    EXPECT_EQ(v.elements[2].elements[1].string, "x");
}

TEST(JsonReader, NumbersKeepTheIntegerFloatDistinction) {
    struct Case {
        const char* text;
        Kind kind;
        double value;
    };
    // The kind has to be checked beside the value: 18446744073709551615 and 18446744073709551616
    // round to the same double, and only the kind tells them apart. A number too small for a
    // double, such as 1e-400, becomes 0 and is no fault.
    const Case cases[] = {
        {"0", Kind::Unsigned, 0.0},
        {"18446744073709551615", Kind::Unsigned, 18446744073709551615.0},
        {"-1", Kind::Signed, -1.0},
        {"-9223372036854775808", Kind::Signed, -9223372036854775808.0},
        // One past 64 bits either way is a float.
        {"18446744073709551616", Kind::Float, 18446744073709551616.0},
        {"-9223372036854775809", Kind::Float, -9223372036854775809.0},
        {"8.0", Kind::Float, 8.0},
        {"1e3", Kind::Float, 1000.0},
        {"-0.5E-1", Kind::Float, -0.05},
        {"1e-400", Kind::Float, 0.0},
    };
    for (const Case& c : cases) {
        const Value v = parsed(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        EXPECT_EQ(v.as_double(), c.value) << c.text;
    }
    // One more than 32 bits can hold, read from the integer field and not through a double.
    EXPECT_EQ(parsed("4294967296").unsigned_integer, 4294967296u);
    EXPECT_EQ(parsed("-42").signed_integer, -42);
}

TEST(JsonReader, StringsAreDecoded) {
    // The last two escapes are a surrogate pair that joins into U+1F600, written as four UTF-8
    // bytes.
    EXPECT_EQ(parsed(R"("a\"b\\c\/\n\t\u00e9\ud83d\ude00")").string, "a\"b\\c/\n\t\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(parsed("\"\xc3\xa9\"").string, "\xc3\xa9");
}

// Lines and columns count from 1, and a list is placed on its opening bracket: two spaces, "a", a
// colon and a space put it in column 8.
TEST(JsonReader, ValuesCarryLineAndByteColumn) {
    const Value v = parsed("{\n  \"a\": [1,\n    2]}");
    EXPECT_EQ(v.line, 1u);
    EXPECT_EQ(v.column, 1u);
    const Value& a = v.elements[0];
    EXPECT_EQ(a.line, 2u);
    EXPECT_EQ(a.column, 8u);
    EXPECT_EQ(a.elements[1].line, 3u);
    EXPECT_EQ(a.elements[1].column, 5u);
}

TEST(JsonReader, MalformedTextIsRefusedWithItsPosition) {
    struct Case {
        // A string_view carries its own length, so the rows with the sv suffix keep their NUL and
        // what follows it; a plain char pointer would end there.
        std::string_view text;
        const char* error;
    };
    using namespace std::string_view_literals;
    // Text that ends too early is placed one past its last byte, so the five bytes of "[1, 2" give
    // column 6. A number out of range is placed on its first byte. A leading zero is a whole
    // number by itself, which makes the 1 of "01" trailing text.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"[1, 2", "EOF while parsing a list at line 1 column 6"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"01", "trailing characters at line 1 column 2"},
        // A NUL ends nothing: the bytes after it are still part of the text.
        {"{}\0garbage"sv, "trailing characters at line 1 column 3"},
        {"[1]\n\0"sv, "trailing characters at line 2 column 1"},
        {"1.", "invalid number at line 1 column 3"},
        {"-", "invalid number at line 1 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 4"},
        {"nul!", "expected value at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 1"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
    };
    for (const Case& c : cases) {
        auto result = parse(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().text(), c.error) << c.text;
    }
}

TEST(JsonReader, DeepNestingIsRefusedBeforeParsing) {
    const std::string deep = std::string(513, '[') + std::string(513, ']');
    auto result = parse(deep);
    ASSERT_FALSE(result.ok());
    // The byte is an offset from 0, so 512 is the 513th bracket, the first one too many.
    EXPECT_EQ(result.error().text(), "JSON nesting deeper than 512 levels at byte 512");
    const std::string allowed = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(parse(allowed).ok());
}

}  // namespace
}  // namespace qv::foundation::json
