/*
 * Checks the parts of the contract code that work on text alone: dates, shader paths, number
 * reading, lookup of an entry's inputs and the contracts embedded in the binary. Dates become day
 * numbers counted from 1970-01-01, and parse_contract takes such a number as the current day to
 * decide whether a contract has expired. Passing fixed days keeps the results independent of the
 * machine's clock, which a single check reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/readers.hpp"

namespace qv::shader_check::contract {
namespace {

// For literals known to be valid dates only, since the error case is not looked at.
DayNumber day(const char* date) { return iso_date_day(date).value(); }

// Day 59 is 31 days of January plus 28 of February. In 2000 the year starts at day 10957, and 31 +
// 29 more days give 11017. In 2100 the first of March directly follows the 28th of February,
// because a century year is a leap year only when 400 divides it.
TEST(ContractDates, DayNumbersFollowTheGregorianCalendar) {
    EXPECT_EQ(day("1970-01-01"), 0);
    EXPECT_EQ(day("1970-03-01"), 59);
    EXPECT_EQ(day("2000-03-01"), 11017);   // 2000 is a leap year
    EXPECT_EQ(day("2027-01-17"), 20835);
    EXPECT_EQ(day("2100-03-01") - day("2100-02-28"), 1);  // 2100 is not
    EXPECT_EQ(day("9999-12-31"), 2932896);
}

// A day has 86400 seconds, so 86399 is the last second of day 0. Plain integer division would also
// turn -1 into day 0, which is why negative times need a check of their own.
TEST(ContractDates, TheClockBeforeTheEpochIsAnError) {
    EXPECT_EQ(day_from_unix_seconds(86399).value(), 0);
    EXPECT_EQ(day_from_unix_seconds(86400).value(), 1);
    const ContractError error = day_from_unix_seconds(-1).error();
    EXPECT_EQ(error.message, "system clock predates Unix epoch");
    EXPECT_TRUE(error.cause.has_value());
    // This one reads the real clock, so it fails on a machine whose date is set before 2026-01-02.
    EXPECT_GT(today_from_clock().value(), day("2026-01-01"));
}

TEST(ContractPaths, OnlySourceAndFixturePathsOfShaders) {
    struct Case {
        const char* path;
        bool valid;
    };
    // Among the refused paths, "src/" lacks the shader suffix, "src/a.wgsl.txt" has it in the
    // wrong place, and "src/a..b.wgsl" is turned down for its two dots although they climb to no
    // parent directory.
    const Case cases[] = {
        {"src/a.wgsl", true},        {"tests/data/shader_proofs/x.wgsl", true}, {"src/", false},
        {"src/../a.wgsl", false},    {"src\\a.wgsl", false},                    {"lib/a.wgsl", false},
        {"src/a.wgsl.txt", false},   {"", false},                               {"src/a..b.wgsl", false},
    };
    for (const Case& c : cases) {
        const auto result = validate_path(c.path);
        EXPECT_EQ(result.ok(), c.valid) << c.path;
        if (!c.valid) {
            // The path is quoted as given, so for the empty path the message ends in a space.
            EXPECT_EQ(result.error().message, std::string("invalid shader path ") + c.path);
        }
    }
}

TEST(ContractReaders, NumberReadingErrorsOfCountsAndDates) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Digits are read from the left and the first problem wins: 99999999999x has already
    // overflowed before the x is reached, so it reports the size and not the bad digit. The value
    // 4294967296 is one past the largest 32-bit count.
    const Case cases[] = {
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"1 ", "invalid digit found in string"},
        {"4294967296", "number too large to fit in target type"},
        {"99999999999x", "number too large to fit in target type"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_u32(c.text).error().message, c.message) << c.text;
    EXPECT_EQ(read_u32("+4294967295").value(), 4294967295u);
    // Written as a subtraction because 2147483648 does not fit in an int, so negating it would not
    // be an int expression.
    EXPECT_EQ(read_i32("-2147483648").value(), -2147483647 - 1);
    EXPECT_EQ(read_i32("-2147483649").error().message, "number too small to fit in target type");
    // The message names the quantity being read, and the reason from the number reader is kept
    // apart as the cause.
    const ContractError rank = positive_u32("x", "texture rank").error();
    EXPECT_EQ(rank, (ContractError{"invalid texture rank", "invalid digit found in string"}));
}

// The buffer field answers to its name with or without the brackets. It stands before the uniform
// whose name matches letter for letter, so the first item in list order wins over a later exact
// match. A mere prefix, or brackets without the following dot, finds nothing.
TEST(ContractEntries, ABufferFieldIsFoundWithoutItsBrackets) {
    const std::string text =
        "[module]\npath = \"src/a.wgsl\"\nowner = \"o\"\nexpiry = \"2027-01-17\"\n[[entry]]\nname = \"f\"\n"
        "proof_status = \"proven\"\noutputs = [\"return:0:1\"]\ninputs = [\"value:csm.debug:0:1\", "
        "\"buffer_field:csm_uniforms[].debug_mode:0:3\", \"uniform:csm_uniforms.debug_mode:0:9\"]\n";
    const Contract contract = parse_contract(text, day("2027-01-17")).value();
    const EntryContract& entry = contract.entries.at(0);
    ASSERT_NE(entry.input("csm_uniforms.debug_mode"), nullptr);
    EXPECT_EQ(entry.input("csm_uniforms.debug_mode")->tag(), InputContract::Tag::BufferField);  // the first match
    EXPECT_EQ(entry.input("csm_uniforms[].debug_mode")->tag(), InputContract::Tag::BufferField);
    EXPECT_EQ(entry.input("csm.debug")->tag(), InputContract::Tag::Value);
    EXPECT_EQ(entry.input("csm_uniforms.debug"), nullptr);
    EXPECT_EQ(entry.input("csm_uniforms[]debug_mode"), nullptr);
}

TEST(EmbeddedContracts, ShippedTextsReadAndStayUnexpiredForAYear) {
    const auto keys = contract_keys();
    ASSERT_EQ(keys.size(), 14u);
    const DayNumber a_year_on = day("2027-12-30");
    for (const EmbeddedText& text : contract_texts()) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), text.path), keys.end()) << text.path;
        const auto contract = parse_contract(text.text, a_year_on);
        ASSERT_TRUE(contract.ok()) << text.path << ": " << contract.error().message;
        EXPECT_FALSE(contract->expired) << text.path;
        // Together with the check above, this pins the expiry of each shipped text to exactly
        // 2027-12-30: the expiry day itself still counts as valid, the day after does not.
        EXPECT_TRUE(parse_contract(text.text, a_year_on + 1)->expired) << text.path;
    }
    const Contract fill = parse_contract(*embedded_contract_text("shaders/contracts/polygon_fill.toml"), 0).value();
    EXPECT_EQ(fill.path, "src/shaders/vector/polygon_fill.wgsl");
    EXPECT_EQ(fill.owner, "vector");
    const Contract fixture = parse_contract(*embedded_contract_text("shaders/contracts/unguarded_zero_div.toml"), 0).value();
    EXPECT_EQ(fixture.path, "tests/data/shader_proofs/unguarded_zero_div.wgsl");
    ASSERT_EQ(fixture.entries.size(), 1u);
    EXPECT_EQ(fixture.entries[0].proof_status, "must_reject");
    // This is the largest finite 32-bit float, so the bound must survive parsing without rounding
    // to infinity.
    EXPECT_EQ(fixture.entries[0].outputs[0].max, 3.4028234663852886e38f);
    // Keys are matched with their case and with their full directory, so neither a capital letter
    // nor a bare file name finds the text.
    EXPECT_FALSE(embedded_contract_text("shaders/contracts/Polygon_fill.toml"));
    EXPECT_FALSE(embedded_contract_text("polygon_fill.toml"));
    for (const std::string_view key : contract_keys()) EXPECT_TRUE(embedded_contract_text(key)) << key;  // all 14 written
    EXPECT_EQ(contract_keys().size(), 14u);
}

}  // namespace
}  // namespace qv::shader_check::contract
