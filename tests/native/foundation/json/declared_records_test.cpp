/*
 * Decodes small records through tables of member declarations, in two ways: from a parsed Value
 * with decode_record, and straight from text with decode_record_stream. Helpers turn each outcome
 * into one string, either the fields or the fault, so that a test compares plain text. Both ways
 * give the same fault wording, but the stream adds the line and column.
 */
#include "foundation/json/declared_records.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "foundation/json/json_reader.hpp"

namespace qv::foundation::json::declared {
namespace {

// Two records of one layout: one skips unknown names, the other refuses them.
template <bool Refuses>
struct Span {
    // Fault texts name the record by this, as in "expected struct Span".
    static constexpr std::string_view kName = "Span";
    static constexpr bool kRefusesUnknownMembers = Refuses;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    static std::span<const MemberDecl<Span>> members();
};

// Shared by the Value decoders of both fields. The field is chosen by member pointer, and a failed
// decode returns its fault and leaves the record as it was.
template <bool Refuses>
std::optional<std::string> store(std::uint32_t Span<Refuses>::*field, const Value& value, Span<Refuses>& record) {
    auto decoded = decode_u32(value);
    if (!decoded) return std::move(decoded).error();
    record.*field = *decoded;
    return std::nullopt;
}

template <bool Refuses>
std::span<const MemberDecl<Span<Refuses>>> Span<Refuses>::members() {
    using S = Span<Refuses>;
    // The table is static because the returned span only points at it. Row order matters: it is
    // the order of the array form, so "[3]" fills `start`, and the order in which faults list the
    // names. "stop" is a second name for `end`. The writers do nothing, as these tests only read.
    static const MemberDecl<S> table[] = {
        {"start", Presence::Required, [](const Value& v, S& r) { return store(&S::start, v, r); },
         [](std::string&, const S&) {}, {},
         [](RecordStream& s, S& r) { return StreamDecoder<std::uint32_t>::read(s, r.start); }},
        {"end", Presence::Defaulted, [](const Value& v, S& r) { return store(&S::end, v, r); },
         [](std::string&, const S&) {}, "stop",
         [](RecordStream& s, S& r) { return StreamDecoder<std::uint32_t>::read(s, r.end); }},
    };
    return table;
}

// The text must be well-formed JSON, because only the decoder's own faults come back as strings.
template <class R>
std::string from_value(std::string_view text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed.ok());
    auto decoded = decode_record<R>(*parsed);
    return decoded ? "start=" + std::to_string(decoded->start) + " end=" + std::to_string(decoded->end) : decoded.error();
}

template <class R>
std::string from_stream(std::string_view text) {
    auto decoded = decode_record_stream<R>(text);
    return decoded ? "start=" + std::to_string(decoded->start) + " end=" + std::to_string(decoded->end) : decoded.error();
}

// A list of spans nested in a record, to place faults below the top level.
struct Spans {
    static constexpr std::string_view kName = "Spans";
    std::vector<Span<true>> spans;
    std::array<float, 2> scale{1.0f, 1.0f};
    static std::span<const MemberDecl<Spans>> members() {
        // The Value decoder and the writer are null in both rows, so this record can only be read
        // with decode_record_stream.
        static const MemberDecl<Spans> table[] = {
            {"spans", Presence::Required, nullptr, nullptr, {},
             [](RecordStream& s, Spans& r) { return StreamDecoder<std::vector<Span<true>>>::read(s, r.spans); }},
            {"scale", Presence::Defaulted, nullptr, nullptr, {},
             [](RecordStream& s, Spans& r) { return StreamDecoder<std::array<float, 2>>::read(s, r.scale); }},
        };
        return table;
    }
};

std::string spans_from_stream(std::string_view text) {
    auto decoded = decode_record_stream<Spans>(text);
    if (!decoded) return decoded.error();
    std::string out;
    for (const auto& span : decoded->spans) out += std::to_string(span.start) + "-" + std::to_string(span.end) + " ";
    // std::to_string gives a float six decimals, so "2.000000" is cut to "2.0".
    return out + "x" + std::to_string(decoded->scale[0]).substr(0, 3);
}

TEST(DeclaredRecords, OneStreamReadsBothFormsAndPlacesEachFault) {
    struct Case {
        const char* text;
        const char* result;
    };
    // Columns count from 1. A fault in a number or string stands on its last byte, so -1 in
    // columns 10 and 11 is reported at 11. A value of the wrong type that opens a list stands on
    // the opening bracket. Missing members and wrong lengths stand on the closing bracket or
    // brace. `stop` after `end` is a duplicate, since both names fill one field, and is placed on
    // the closing quote of the name.
    const Case cases[] = {
        {R"({"start":1,"colour":[1,{"a":2}],"end":4})", "start=1 end=4"},
        {"[3]", "start=3 end=0"},
        {R"({"stop":5,"start":1})", "start=1 end=5"},
        {R"({"start":1,"end":4,"stop":5})", "duplicate field `end` at line 1 column 25"},
        {R"({"end":2})", "missing field `start` at line 1 column 9"},
        {"[]", "invalid length 0, expected struct Span with 2 elements at line 1 column 2"},
        {"[1,2,3]", "invalid length 3, expected 2 elements in sequence at line 1 column 7"},
        {R"({"start":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"start":[1]})", "invalid type: sequence, expected u32 at line 1 column 10"},
        {R"("span")", "invalid type: string \"span\", expected struct Span at line 1 column 6"},
        {R"({"start":1} {})", "trailing characters at line 1 column 13"},
    };
    for (const Case& c : cases) EXPECT_EQ(from_stream<Span<false>>(c.text), c.result) << c.text;
}

TEST(DeclaredRecords, NestedRecordsRefuseUnknownNamesWhereTheyStand) {
    // The array and object forms may be mixed within one list. The second span leaves out `end`,
    // which keeps its 0.
    EXPECT_EQ(spans_from_stream(R"({"spans":[[1,2],{"start":3}],"scale":[2,2]})"), "1-2 3-0 x2.0");
    // Line and column are those of the whole text, not of the nested record: on the third line
    // "colour" fills columns 16 to 23.
    EXPECT_EQ(spans_from_stream("{\"spans\": [\n  {\"start\": 1},\n  {\"start\": 2, \"colour\": 0}\n]}"),
              "unknown field `colour`, expected `start` or `end` at line 3 column 23");
    EXPECT_EQ(spans_from_stream(R"({"spans":[],"scale":[1]})"),
              "invalid length 1, expected an array of length 2 at line 1 column 23");
    // `scale` alone is not enough: it has a default, but `spans` is required.
    EXPECT_EQ(spans_from_stream(R"({"scale":[1,1]})"), "missing field `spans` at line 1 column 15");
    // The first fault ends the reading: a broken tail behind it is not read.
    EXPECT_EQ(spans_from_stream(R"({"spans":[{"start":true}], ]]])"),
              "invalid type: boolean `true`, expected u32 at line 1 column 23");
}

TEST(DeclaredRecords, UnknownNamesAreSkippedOrRefusedAsTheRecordSays) {
    const char* text = R"({"start":1,"colour":[1,2],"end":4})";
    EXPECT_EQ(from_value<Span<false>>(text), "start=1 end=4");
    EXPECT_EQ(from_stream<Span<false>>(text), "start=1 end=4");
    EXPECT_EQ(from_value<Span<true>>(text), "unknown field `colour`, expected `start` or `end`");
    // The stream refuses at the name's closing quote, column 19, before it looks at the value.
    EXPECT_EQ(from_stream<Span<true>>(text), "unknown field `colour`, expected `start` or `end` at line 1 column 19");
}

TEST(DeclaredRecords, FaultsBeforeAnUnknownNameComeFirst) {
    // Pairs are taken in text order: the bad value ahead of the unknown name
    // is the fault, in both readings.
    const char* text = R"({"start":-1,"colour":0})";
    EXPECT_EQ(from_value<Span<true>>(text), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(from_stream<Span<true>>(text), "invalid value: integer `-1`, expected u32 at line 1 column 11");
    EXPECT_EQ(from_value<Span<true>>(R"({"end":2})"), "missing field `start`");
    // The array form has no names to refuse, so a strict record still takes it, and `end` falls
    // back to its default.
    EXPECT_EQ(from_stream<Span<true>>("[3]"), "start=3 end=0");
}

}  // namespace
}  // namespace qv::foundation::json::declared
