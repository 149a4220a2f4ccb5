#include <gtest/gtest.h>

#include "terrain/frame_compiler/support.hpp"
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "terrain/frame_compiler/canonical_json.hpp"
#include "terrain/frame_compiler/field_access.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::terrain::frame_compiler {
namespace {

using testing::parsed;

std::string text_of(const Json& value) { return canonical_json_string(value).value(); }

struct DoubleCase {
    double value;
    const char* text;
};

class CanonicalDoubleTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(CanonicalDoubleTest, WritesTheCanonicalNumberForm) {
    EXPECT_EQ(text_of(Json(GetParam().value)), GetParam().text);
    // Every text reads back as the same double.
    EXPECT_EQ(parsed(GetParam().text).get<double>(), GetParam().value == 0.0 ? 0.0 : GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, CanonicalDoubleTest,
    ::testing::Values(DoubleCase{1e16, "1e+16"}, DoubleCase{1e15, "1000000000000000.0"},
                      DoubleCase{0.00001, "0.00001"}, DoubleCase{0.000001, "1e-6"}, DoubleCase{1.0, "1.0"},
                      DoubleCase{0.25, "0.25"}, DoubleCase{1.5e-5, "0.000015"}, DoubleCase{12.5, "12.5"},
                      DoubleCase{1.5e-7, "1.5e-7"}, DoubleCase{2.5e300, "2.5e+300"}, DoubleCase{-0.0, "0.0"},
                      DoubleCase{-2.5, "-2.5"}, DoubleCase{0.1, "0.1"}, DoubleCase{123456.789, "123456.789"},
                      DoubleCase{1.2345678901234567e20, "1.2345678901234567e+20"},
                      DoubleCase{5e-324, "5e-324"}, DoubleCase{-1.7976931348623157e308, "-1.7976931348623157e+308"},
                      DoubleCase{9007199254740993.0, "9007199254740992.0"}));

TEST(CanonicalJson, IntegerAndDoubleDifferInTextAndHash) {
    const Json integer = parsed(R"({"a":1})");
    const Json real = parsed(R"({"a":1.0})");
    EXPECT_EQ(text_of(integer), R"({"a":1})");
    EXPECT_EQ(text_of(real), R"({"a":1.0})");
    EXPECT_NE(sha256_hex(text_of(integer)), sha256_hex(text_of(real)));
}

TEST(CanonicalJson, NegativeZeroHashesLikeZero) {
    EXPECT_EQ(text_of(Json{{"z", -0.0}}), R"({"z":0.0})");
    EXPECT_EQ(sha256_hex(text_of(Json{{"z", -0.0}})), sha256_hex(text_of(Json{{"z", 0.0}})));
    EXPECT_FALSE(std::signbit(normalize_value(Json(-0.0)).value().get<double>()));
}

TEST(CanonicalJson, MembersAreWrittenInKeyByteOrder) {
    const Json ba = parsed(R"({"b":1,"a":{"y":2,"x":[3,{"d":4,"c":5}]},"B":0,"ab":6})");
    EXPECT_EQ(text_of(ba), R"({"B":0,"a":{"x":[3,{"c":5,"d":4}],"y":2},"ab":6,"b":1})");
    EXPECT_EQ(text_of(ba), text_of(parsed(R"({"ab":6,"B":0,"b":1,"a":{"x":[3,{"c":5,"d":4}],"y":2}})")));
}

TEST(CanonicalJson, EmptyArrayHashIsTheHashOfItsText) {
    EXPECT_EQ(text_of(Json::array()), "[]");
    EXPECT_EQ(sha256_hex(text_of(Json::array())), foundation::crypto::to_hex(foundation::crypto::sha256(std::string_view("[]"))));
    EXPECT_EQ(sha256_hex(text_of(Json::array())), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
}

TEST(CanonicalJson, StringsEscapeOnlyWhatJsonRequires) {
    const Json value = std::string("\t\n\x01/\xC3\xA9\"\\\x7F\b\f\r");
    EXPECT_EQ(text_of(value), "\"\\t\\n\\u0001/\xC3\xA9\\\"\\\\\x7F\\b\\f\\r\"");
}

TEST(CanonicalJson, IntegersKeepTheirSign) {
    EXPECT_EQ(text_of(parsed("[0,18446744073709551615,-1,-9223372036854775808]")),
              "[0,18446744073709551615,-1,-9223372036854775808]");
    // A signed value that is not negative is the unsigned form.
    EXPECT_TRUE(normalize_value(Json(std::int64_t{5})).value().is_number_unsigned());
}

TEST(CanonicalJson, NonFiniteDoublesAreRefused) {
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        const Json value = Json::array({1, Json{{"deep", bad}}});
        for (const auto& result : {canonical_json_bytes(value), canonical_json_string(value)}) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message(), "non-finite number in canonical JSON");
        }
    }
}

TEST(CanonicalJson, TextThatIsNotUtf8IsRefusedAsText) {
    const Json value = std::string("ok\xFF");
    EXPECT_TRUE(canonical_json_bytes(value).ok());
    const auto text = canonical_json_string(value);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message().rfind("canonical JSON is not UTF-8: ", 0), 0u);
}

TEST(JsonReading, NumbersKeepTheirFormsApart) {
    EXPECT_TRUE(parsed("5").is_number_unsigned());
    EXPECT_TRUE(parsed("-5").is_number_integer());
    EXPECT_FALSE(parsed("-5").is_number_unsigned());
    EXPECT_TRUE(parsed("5.0").is_number_float());
    EXPECT_TRUE(parsed("5e0").is_number_float());
    const Json negative_zero = parsed("-0");
    ASSERT_TRUE(negative_zero.is_number_float());
    EXPECT_TRUE(std::signbit(negative_zero.get<double>()));
    EXPECT_TRUE(parsed("18446744073709551616").is_number_float());
    EXPECT_TRUE(parsed("-9223372036854775809").is_number_float());
}

TEST(JsonReading, RepeatedKeyKeepsTheLastValue) { EXPECT_EQ(parsed(R"({"a":1,"a":2})")["a"], 2); }

TEST(JsonReading, FaultsCarryTheReadersMessage) {
    const auto bad = parse_json_text("{");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message().find("parse error"), std::string::npos);
    EXPECT_FALSE(parse_json_text("1e400").ok());
    const auto deep = parse_json_text(std::string(600, '[') + std::string(600, ']'));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message(), "JSON nesting deeper than 512 levels at byte 512");
}

TEST(JsonReading, EnclosingLevelsCountTowardsTheNestingLimit) {
    const std::string at_limit = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(parse_json_text(at_limit).ok());
    const auto enclosed = parse_json_text(at_limit, 1);
    ASSERT_FALSE(enclosed.ok());
    EXPECT_EQ(enclosed.error().message(), "JSON nesting deeper than 512 levels at byte 511");
}

TEST(FieldAccess, UnsignedIntegersOnly) {
    EXPECT_EQ(as_u64(Json(5u), "n").value(), 5u);
    for (const Json& bad : {Json(5.0), Json(-1), Json("5"), Json(nullptr)}) {
        const auto result = as_u64(bad, "clipmap.ring_count");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), "compiled frame field 'clipmap.ring_count' must be a non-negative integer");
    }
}

TEST(FieldAccess, NumbersOfEveryForm) {
    EXPECT_EQ(as_f64(Json(5u), "n").value(), 5.0);
    EXPECT_EQ(as_f64(Json(-1), "n").value(), -1.0);
    EXPECT_EQ(as_f64(Json(5.0), "n").value(), 5.0);
    const auto text = as_f64(Json("5"), "lod.morph");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), "compiled frame field 'lod.morph' must be a number");
}

TEST(FieldAccess, MissingMemberIsNamedByItsBareKey) {
    const auto missing = get_field(Json{{"a", 1}}, "ring_count");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "compiled frame missing field 'ring_count'");
    EXPECT_EQ(*get_field(Json{{"a", 1}}, "a").value(), 1);
}

}  // namespace
}  // namespace qv::terrain::frame_compiler
