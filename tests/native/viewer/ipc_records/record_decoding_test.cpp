/*
 * Pins the rules by which JSON becomes a typed record, and the exact wording of each kind of
 * failure tested. Scalar decoders are called directly on parsed values, while the rules for whole
 * records go through two small local types that declare their members in a table. That table
 * drives object decoding by name, array decoding by position and the diagnostic text, so its order
 * matters to the last two. Decoding stops at the first fault met, and several cases contain two
 * faults to fix which one is reported.
 */
#include "viewer/ipc_records/record_decoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "decode_text.hpp"

namespace qv::viewer::ipc_records {
namespace {

using testing::decode_text;
using testing::failure_of;

// A record with every presence, so the rules that the payload records (all
// optional) never reach are held too.
struct Probe {
    // Optional: absent or null leaves it empty, and neither is a fault.
    std::optional<bool> flag;
    // Defaulted: when absent it keeps the initializer, 7, but an explicit null is refused.
    std::uint32_t count = 7;
    // Required: the initializer does not stand in for a missing value; decoding fails instead.
    std::int32_t offset = 0;
    std::optional<std::array<float, 2>> pair;
    static constexpr std::string_view kName = "Probe";
    static std::span<const MemberDecl<Probe>> members() {
        // The table has static storage because members() returns a span that only refers to it.
        // Being inside a function body, it is built where Probe is a complete type, which a static
        // data member's initializer in the class would not have.
        static constexpr std::array<MemberDecl<Probe>, 4> kMembers{{
            optional_member<&Probe::flag>("flag"),
            defaulted_member<&Probe::count>("count"),
            required_member<&Probe::offset>("offset"),
            optional_member<&Probe::pair>("pair"),
        }};
        // The order of the entries gives the positions in array form: flag 0, count 1, offset 2,
        // pair 3.
        return kMembers;
    }
};

// A record with one member, needed to reach the singular "1 element" in the length messages.
struct Single {
    std::optional<float> only;
    static constexpr std::string_view kName = "Single";
    static std::span<const MemberDecl<Single>> members() {
        static constexpr std::array<MemberDecl<Single>, 1> kMembers{{optional_member<&Single::only>("only")}};
        return kMembers;
    }
};

struct KindCase {
    const char* json;
    const char* failure;  // nullptr: accepted
};

TEST(RecordDecoding, UnsignedMembers) {
    // The wording separates two faults. "invalid type" means the JSON kind is wrong, and a float
    // counts as wrong even when whole, as 8.0 is; "invalid value" means an integer outside 0 to
    // 4294967295.
    const KindCase cases[] = {
        {"0", nullptr},
        {"4294967295", nullptr},
        {"8.0", "invalid type: floating point `8.0`, expected u32"},
        {"1e3", "invalid type: floating point `1000.0`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        // Past 64 bits the reader gives a float, so the type is what is wrong.
        {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u32"},
        {"true", "invalid type: boolean `true`, expected u32"},
        {"null", "invalid type: null, expected u32"},
        {"\"5\"", "invalid type: string \"5\", expected u32"},
        {"[]", "invalid type: sequence, expected u32"},
        {"{}", "invalid type: map, expected u32"},
    };
    for (const KindCase& c : cases) {
        auto value = foundation::json::parse(c.json);
        // Has to stop the test on failure, since value() is read on the next line.
        ASSERT_TRUE(value.ok()) << c.json;
        auto decoded = decode_u32(value.value());
        if (c.failure) {
            ASSERT_FALSE(decoded.ok()) << c.json;
            EXPECT_EQ(decoded.error(), c.failure);
        } else {
            EXPECT_TRUE(decoded.ok()) << c.json;
        }
    }
    EXPECT_EQ(decode_u32(foundation::json::parse("4294967295").value()).value(), 4294967295u);
}

TEST(RecordDecoding, FloatsRenderInShortestPlainDecimal) {
    // The text is made from the parsed number, not copied from the source, so 2.50 loses its
    // trailing zero. Exponents are written out: 1e300 becomes a 1 followed by 300 zeros and ".0".
    // The sign of negative zero is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"0.0", "0.0"},        {"-0.0", "-0.0"},      {"2.50", "2.5"},
        {"1e-7", "0.0000001"}, {"-1.25e2", "-125.0"}, {"1e300", "1" + std::string(300, '0') + ".0"},
        {"0.1", "0.1"},        {"123.456", "123.456"},
    };
    for (const auto& [json_text, shown] : cases) {
        EXPECT_EQ(found_text(foundation::json::parse(json_text).value()), "floating point `" + shown + "`")
            << json_text;
    }
}

TEST(RecordDecoding, SignedBooleanAndStringMembers) {
    // Calls value() without a check, so it is meant for literals known to be valid JSON.
    auto parsed = [](const char* text) { return foundation::json::parse(text).value(); };
    // Both ends of the 32-bit range are accepted, and one step beyond either end is an invalid
    // value, not a wrapped number.
    EXPECT_EQ(decode_i32(parsed("-2147483648")).value(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(decode_i32(parsed("2147483647")).value(), 2147483647);
    EXPECT_EQ(decode_i32(parsed("2147483648")).error(), "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(decode_i32(parsed("-2147483649")).error(), "invalid value: integer `-2147483649`, expected i32");
    EXPECT_EQ(decode_i32(parsed("0.5")).error(), "invalid type: floating point `0.5`, expected i32");
    EXPECT_EQ(decode_bool(parsed("1")).error(), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(decode_bool(parsed("\"true\"")).error(), "invalid type: string \"true\", expected a boolean");
    EXPECT_TRUE(decode_bool(parsed("false")).ok());
    EXPECT_EQ(decode_string(parsed(R"("a\"b\\c\n")")).value(), "a\"b\\c\n");
    EXPECT_EQ(decode_string(parsed("5")).error(), "invalid type: integer `5`, expected a string");
    // The rendering escapes quotes, backslashes and control characters.
    EXPECT_EQ(decode_bool(parsed(R"("a\"b\\c\n")")).error(),
              R"(invalid type: string "a\"b\\c\n", expected a boolean)");
}

TEST(RecordDecoding, FloatMembersTakeAnyNumber) {
    auto f32 = [](const char* text) { return decode_f32(foundation::json::parse(text).value()); };
    EXPECT_EQ(f32("5").value(), 5.0f);
    EXPECT_EQ(f32("-3").value(), -3.0f);
    EXPECT_EQ(f32("0.1").value(), 0.1f);
    EXPECT_EQ(f32("1e3").value(), 1000.0f);
    // Beyond the 32-bit range: infinity of the same sign; just below the
    // rounding edge the largest float.
    EXPECT_EQ(f32("1e39").value(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(f32("-1e39").value(), -std::numeric_limits<float>::infinity());
    // The largest float is about 3.40282347e38, and the halfway point to the next step is about
    // 3.40282357e38. 3.4028235e38 lies below that point, so it rounds down to the largest float
    // and not to infinity.
    EXPECT_EQ(f32("3.4028235e38").value(), std::numeric_limits<float>::max());
    EXPECT_EQ(f32("\"5\"").error(), "invalid type: string \"5\", expected f32");
    EXPECT_EQ(f32("null").error(), "invalid type: null, expected f32");
}

TEST(RecordDecoding, ObjectFormTakesPairsInTextOrder) {
    // Names match by exact case, so "FLAG" is an unknown key. Unknown keys are skipped whole with
    // their values, however nested, and raise no type error: the 1 under "FLAG" would be refused
    // for flag.
    auto probe = decode_text<Probe>(R"({"offset": -4, "FLAG": 1, "extra": [[1, {"a": 2}]], "flag": true})");
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_EQ(probe->flag, true);  // "FLAG" and "extra" are skipped
    EXPECT_EQ(probe->count, 7u);
    EXPECT_EQ(probe->offset, -4);
    EXPECT_FALSE(probe->pair.has_value());

    EXPECT_EQ(failure_of<Probe>(R"({"offset": 1, "flag": true, "flag": false})"), "duplicate field `flag`");
    // A null counts as having given the member, so the second "flag" is a duplicate although the
    // first left it empty.
    EXPECT_EQ(failure_of<Probe>(R"({"offset": 1, "flag": null, "flag": true})"), "duplicate field `flag`");
    // The first fault in text order is the one reported.
    EXPECT_EQ(failure_of<Probe>(R"({"flag": 1, "offset": 1, "offset": 2})"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(failure_of<Probe>(R"({"offset": 1, "offset": 2, "flag": 1})"), "duplicate field `offset`");
    // Missing members can be known only once the object has ended, so this fault comes after those
    // found in the pairs.
    EXPECT_EQ(failure_of<Probe>(R"({"flag": true})"), "missing field `offset`");
    // null is a value of an optional member only.
    EXPECT_EQ(failure_of<Probe>(R"({"offset": 1, "count": null})"), "invalid type: null, expected u32");
    EXPECT_EQ(failure_of<Probe>("5"), "invalid type: integer `5`, expected struct Probe");
    EXPECT_EQ(failure_of<Probe>("\"x\""), "invalid type: string \"x\", expected struct Probe");
    EXPECT_EQ(failure_of<Probe>("null"), "invalid type: null, expected struct Probe");
}

TEST(RecordDecoding, ArrayFormIsPositional) {
    // null leaves flag empty and still uses up position 0, so 3 goes to count and 9 to offset. The
    // array may end before pair because that member is optional.
    auto probe = decode_text<Probe>("[null, 3, 9]");
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_FALSE(probe->flag.has_value());
    EXPECT_EQ(probe->count, 3u);
    EXPECT_EQ(probe->offset, 9);

    // A required member left over is named by its position, whatever the
    // number of elements given before it.
    EXPECT_EQ(failure_of<Probe>("[true, 3]"), "invalid length 2, expected struct Probe with 4 elements");
    // With nothing given, flag and count can still be filled, as empty and 7. The first position
    // that cannot is offset's, 2, hence "length 2" for an array of length 0.
    EXPECT_EQ(failure_of<Probe>("[]"), "invalid length 2, expected struct Probe with 4 elements");
    EXPECT_EQ(failure_of<Probe>("[true, 3, 1, [1, 2], 0]"), "invalid length 5, expected 4 elements in sequence");
    // The members are decoded before the surplus is noticed.
    EXPECT_EQ(failure_of<Probe>("[true, 3, 1, [1, 2, 3], 0]"), "invalid length 3, expected 2 elements in sequence");
    EXPECT_EQ(failure_of<Single>("[1, 2]"), "invalid length 2, expected 1 element in sequence");
    EXPECT_EQ(struct_with_elements("Single", 1), "struct Single with 1 element");
    auto single = decode_text<Single>("[]");
    ASSERT_TRUE(single.ok());
    EXPECT_FALSE(single->only.has_value());
}

TEST(RecordDecoding, FixedArraysCheckTheirLength) {
    // Too few and too many elements are worded differently: a short array names the length
    // expected, a long one gives its full length and the number of elements taken.
    EXPECT_EQ(failure_of<Probe>(R"({"offset": 0, "pair": [1]})"), "invalid length 1, expected an array of length 2");
    EXPECT_EQ(failure_of<Probe>(R"({"offset": 0, "pair": [1, 2, 3]})"),
              "invalid length 3, expected 2 elements in sequence");
    EXPECT_EQ(failure_of<Probe>(R"({"offset": 0, "pair": {}})"), "invalid type: map, expected an array of length 2");
    EXPECT_EQ(failure_of<Probe>(R"({"offset": 0, "pair": ["a"]})"), "invalid type: string \"a\", expected f32");
    auto probe = decode_text<Probe>(R"({"offset": 0, "pair": [1, 2.5]})");
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe->pair, (std::array<float, 2>{1.0f, 2.5f}));
}

TEST(RecordDecoding, DiagnosticTextShowsEveryMemberInOrder) {
    auto probe = decode_text<Probe>(R"({"offset": -2, "pair": [0.5, 1]})");
    ASSERT_TRUE(probe.ok());
    // Only optional members are wrapped in Some or shown as None; count appears as a bare 7
    // although it came from its default.
    EXPECT_EQ(diagnostic_text(*probe), "Probe { flag: None, count: 7, offset: -2, pair: Some([0.5, 1.0]) }");
}

}  // namespace
}  // namespace qv::viewer::ipc_records
