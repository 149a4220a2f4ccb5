/*
 * Reads one sample record straight from text, without building a Value tree first. read_tagged
 * describes the record to the stream, and streamed runs it, checks that nothing follows, and
 * returns "ok" or the fault. Because reading and checking are one pass, the first fault in text
 * order is the one reported.
 */
#include "foundation/json/record_stream.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace qv::foundation::json {
namespace {

// A record {"id": u32, "tags": [string], "at": [f32; 2]} with "tags"
// optional (and defaulted at the end of the array form).
struct Tagged {
    std::uint32_t id = 0;
    std::vector<std::string> tags;
    std::array<float, 2> at{};
};

// This order, not that of the struct, gives the callback's indexes, the order of the array form
// and the order in which faults list the names: `at` is 1 and `tags` is 2.
constexpr FieldSpec kTaggedFields[] = {{"id", true}, {"at", true}, {"tags", false, true}};

bool read_tagged(RecordStream& s, Tagged& out, UnknownMembers unknown) {
    // Called with the index of the member whose value comes next. It must read that value and
    // return false on a fault, which ends the record.
    return s.read_record("Tagged", kTaggedFields, unknown, [&](std::size_t index) {
        if (index == 0) return s.read_u32(out.id);
        if (index == 1) return s.read_f32_array(out.at);
        return s.read_sequence("a sequence", [&](std::size_t) {
            // The string is added first and then read in place, so after a fault the list can end
            // in an unfinished entry.
            out.tags.emplace_back();
            return s.read_string(out.tags.back());
        });
    });
}

// The record read whole, or the fault's text.
std::string streamed(std::string_view text, UnknownMembers unknown = UnknownMembers::Refuse, Tagged* out = nullptr) {
    // Eight levels of nesting, the record's own included.
    RecordStream stream(text, 8);
    Tagged tagged;
    // finish() runs only after a complete record and refuses text behind it. Either way the stream
    // holds the fault.
    if (!read_tagged(stream, tagged, unknown) || !stream.finish()) return stream.fault().text();
    // The caller's record is written only after a full success, so a fault leaves it unchanged.
    if (out) *out = tagged;
    return "ok";
}

TEST(RecordStream, ObjectAndArrayFormsReadAlike) {
    Tagged a, b;
    EXPECT_EQ(streamed(R"({"tags": ["x", "y"], "at": [1, 2.5], "id": 7})", UnknownMembers::Refuse, &a), "ok");
    EXPECT_EQ(streamed(R"([7, [1, 2.5], ["x", "y"]])", UnknownMembers::Refuse, &b), "ok");
    for (const Tagged* t : {&a, &b}) {
        EXPECT_EQ(t->id, 7u);
        EXPECT_EQ(t->tags, (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(t->at, (std::array<float, 2>{1.0f, 2.5f}));
    }
    // The array form may stop before a member with a default there.
    Tagged c;
    EXPECT_EQ(streamed("[0, [0, 0]]", UnknownMembers::Refuse, &c), "ok");
    EXPECT_TRUE(c.tags.empty());
}

TEST(RecordStream, UnknownMembersAreRefusedOrSkipped) {
    // The name is refused at its closing quote, column 18, before its value is read.
    EXPECT_EQ(streamed(R"({"id": 1, "colour": {"deep": [[]]}, "at": [0, 0]})"),
              "unknown field `colour`, expected one of `id`, `at`, `tags` at line 1 column 18");
    Tagged skipped;
    // Skipping has to pass over the whole nested value to find `at` behind it.
    EXPECT_EQ(streamed(R"({"id": 1, "colour": {"deep": [[]]}, "at": [0, 0]})", UnknownMembers::Skip, &skipped), "ok");
    EXPECT_EQ(skipped.id, 1u);
}

TEST(RecordStream, FaultsAreWordedAndPlaced) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // Wrong numbers and strings are placed on their last byte, wrong lists on the opening bracket,
    // wrong lengths on the closing bracket. A duplicate is placed on the second name's closing
    // quote, so the value behind it is not reached. A float is worded by its value, so 1e0 is
    // reported as `1.0`. A trailing comma is reported on the bracket or brace after it.
    const Case cases[] = {
        // Missing members: on the closing brace, the first in record order.
        {"{\n  \"tags\": []\n}", "missing field `id` at line 3 column 1"},
        {R"({"id": 1, "id": 2, "at": [0, 0]})", "duplicate field `id` at line 1 column 14"},
        {R"({"id": 1.0, "at": [0, 0]})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
        {R"({"id": 1e0, "at": [0, 0]})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
        {R"({"id": -1, "at": [0, 0]})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
        {R"({"id": 4294967296, "at": [0, 0]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"id": [1], "at": [0, 0]})", "invalid type: sequence, expected u32 at line 1 column 8"},
        {R"({"id": 1, "at": [0]})", "invalid length 1, expected an array of length 2 at line 1 column 19"},
        {R"({"id": 1, "at": [0, 1, 2]})", "invalid length 3, expected 2 elements in sequence at line 1 column 25"},
        {R"({"id": 1, "at": null})", "invalid type: null, expected an array of length 2 at line 1 column 20"},
        {R"({"id": 1, "at": [0, 0], "tags": [3]})", "invalid type: integer `3`, expected a string at line 1 column 34"},
        {"[1]", "invalid length 1, expected struct Tagged with 3 elements at line 1 column 3"},
        {R"([1, [0, 0], [], 4])", "invalid length 4, expected 3 elements in sequence at line 1 column 18"},
        {"\"tagged\"", "invalid type: string \"tagged\", expected struct Tagged at line 1 column 8"},
        // Syntax: the reader's own faults.
        {R"({"id": 1, "at": [0, 0],})", "trailing comma at line 1 column 24"},
        {R"({"id": 1, "at": [0, 0,]})", "trailing comma at line 1 column 23"},
        {R"({"id": 1, "at": [0, 0]} {})", "trailing characters at line 1 column 25"},
        {R"({"id": 01, "at": [0, 0]})", "invalid number at line 1 column 9"},
        {"", "EOF while parsing a value at line 1 column 1"},
        {R"({"id": 1, "at": [0, 0)", "EOF while parsing a list at line 1 column 22"},
    };
    for (const Case& c : cases) EXPECT_EQ(streamed(c.text), c.fault) << c.text;
}

TEST(RecordStream, TheFirstFaultEndsTheReading) {
    // A member refused early wins over broken text later on.
    EXPECT_EQ(streamed(R"({"id": "one", "at": [0, 0)"),
              "invalid type: string \"one\", expected u32 at line 1 column 12");
    EXPECT_EQ(streamed(R"({"x": 1, "at": [0, 0)"), "unknown field `x`, expected one of `id`, `at`, `tags` at line 1 column 4");
}

TEST(RecordStream, NumbersNarrowToTheNearestFloat) {
    Tagged t;
    // 1e39 fits a double but not a float and becomes infinity without a fault. 1e400 below does
    // not even fit a double, so it is refused, on its first byte.
    EXPECT_EQ(streamed(R"({"id": 0, "at": [1e39, 0.1]})", UnknownMembers::Refuse, &t), "ok");
    EXPECT_TRUE(std::isinf(t.at[0]));
    EXPECT_EQ(t.at[1], 0.1f);
    EXPECT_EQ(streamed(R"({"id": 0, "at": [1e400, 0]})"), "number out of range at line 1 column 18");
}

TEST(RecordStream, SkippedValuesStayWithinTheNestingLimit) {
    // The stream was made with 8 levels; the record itself is the first.
    EXPECT_EQ(streamed(R"({"x": [[[[[[[1]]]]]]], "id": 0, "at": [0, 0]})", UnknownMembers::Skip), "ok");
    EXPECT_EQ(streamed(R"({"x": [[[[[[[[1]]]]]]]], "id": 0, "at": [0, 0]})", UnknownMembers::Skip),
              "recursion limit exceeded at line 1 column 14");
}

// One name, two names and none each have their own wording; the three names of the record above
// are introduced with "one of".
TEST(RecordTexts, UnknownFieldListsTheMembers) {
    const std::string_view one[] = {"a"};
    const std::string_view two[] = {"exterior", "holes"};
    EXPECT_EQ(texts::unknown_field("x", one), "unknown field `x`, expected `a`");
    EXPECT_EQ(texts::unknown_field("x", two), "unknown field `x`, expected `exterior` or `holes`");
    EXPECT_EQ(texts::unknown_field("x", {}), "unknown field `x`, there are no fields");
}

}  // namespace
}  // namespace qv::foundation::json
