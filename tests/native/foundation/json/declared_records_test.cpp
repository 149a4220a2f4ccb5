#include "foundation/json/declared_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json/json_reader.hpp"

namespace qv::json::declared {
namespace {

// Two records of one layout: one skips unknown names, the other refuses them.
template <bool Refuses>
struct Span {
    static constexpr std::string_view kName = "Span";
    static constexpr bool kRefusesUnknownMembers = Refuses;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    static std::span<const MemberDecl<Span>> members();
};

template <bool Refuses>
std::optional<std::string> store(std::uint32_t Span<Refuses>::*field, const Value& value, Span<Refuses>& record) {
    auto decoded = decode_u32(value);
    if (!decoded) return std::move(decoded).error();
    record.*field = *decoded;
    return std::nullopt;
}

template <bool Refuses>
std::optional<std::string> store_text(std::uint32_t Span<Refuses>::*field, const CheckedText& text, std::size_t at,
                                      std::size_t depth, Span<Refuses>& record) {
    return store(field, scalar_or_kind(text, at, depth), record);
}

template <bool Refuses>
std::span<const MemberDecl<Span<Refuses>>> Span<Refuses>::members() {
    using S = Span<Refuses>;
    static const MemberDecl<S> table[] = {
        {"start", Presence::Required, [](const Value& v, S& r) { return store(&S::start, v, r); },
         [](std::string&, const S&) {},
         [](const CheckedText& t, std::size_t at, std::size_t d, std::size_t, S& r) { return store_text(&S::start, t, at, d, r); }},
        {"end", Presence::Defaulted, [](const Value& v, S& r) { return store(&S::end, v, r); },
         [](std::string&, const S&) {},
         [](const CheckedText& t, std::size_t at, std::size_t d, std::size_t, S& r) { return store_text(&S::end, t, at, d, r); }},
    };
    return table;
}

template <class R>
std::string from_value(std::string_view text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed.ok());
    auto decoded = decode_record<R>(*parsed);
    return decoded ? "start=" + std::to_string(decoded->start) + " end=" + std::to_string(decoded->end) : decoded.error();
}

template <class R>
std::string from_text(std::string_view text) {
    const Syntax syntax;
    const CheckedText checked(text, syntax);
    auto decoded = decode_record_text<R>(checked, 0, 0);
    return decoded ? "start=" + std::to_string(decoded->start) + " end=" + std::to_string(decoded->end) : decoded.error();
}

TEST(DeclaredRecords, UnknownNamesAreSkippedOrRefusedAsTheRecordSays) {
    const char* text = R"({"start":1,"colour":[1,2],"end":4})";
    EXPECT_EQ(from_value<Span<false>>(text), "start=1 end=4");
    EXPECT_EQ(from_text<Span<false>>(text), "start=1 end=4");
    EXPECT_EQ(from_value<Span<true>>(text), "unknown field `colour`, expected `start` or `end`");
    EXPECT_EQ(from_text<Span<true>>(text), "unknown field `colour`, expected `start` or `end`");
}

TEST(DeclaredRecords, FaultsBeforeAnUnknownNameComeFirst) {
    // Pairs are taken in text order: the bad value ahead of the unknown name
    // is the fault, in both readings.
    const char* text = R"({"start":-1,"colour":0})";
    EXPECT_EQ(from_value<Span<true>>(text), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(from_text<Span<true>>(text), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(from_value<Span<true>>(R"({"end":2})"), "missing field `start`");
    EXPECT_EQ(from_text<Span<true>>("[3]"), "start=3 end=0");
}

}  // namespace
}  // namespace qv::json::declared
