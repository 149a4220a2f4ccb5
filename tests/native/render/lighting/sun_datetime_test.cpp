/*
 * Pins down how UTC date texts become calendar fields and how bad ones are refused.
 * parse_utc_datetime is driven by two tables, one of accepted texts with their fields and one of
 * refused texts with the exact message. check_utc_fields is then called directly on ready-made
 * fields. Both report the same range messages, and they stop at the first failure, so the order of
 * checks is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>

#include "render/lighting/sun_datetime.hpp"

namespace qv::render::lighting {
namespace {

// One accepted text with the fields it must give. The table shows how lenient the parser is: plus
// signs, missing seconds and a repeated Z all pass.
struct Parsed {
    const char* text;
    UtcFields fields;
};

TEST(SunDatetime, ParsesTheAcceptedForms) {
    const Parsed cases[] = {
        {"2024-06-21T12:00:00Z", {2024, 6, 21, 12, 0, 0}},
        {"2024-06-21T12:00", {2024, 6, 21, 12, 0, 0}},
        {"2024-06-21T12:00:30.750", {2024, 6, 21, 12, 0, 30}},  // the fraction is dropped
        {"2024-6-21T7:5", {2024, 6, 21, 7, 5, 0}},               // no zero padding needed
        {"2024-06-21T12:00:30z", {2024, 6, 21, 12, 0, 30}},      // lower-case z names UTC too
        {"2024-06-21T12:00:30ZZ", {2024, 6, 21, 12, 0, 30}},
        {"2024-06-21T12:00:30.", {2024, 6, 21, 12, 0, 30}},
        {"+2024-+06-+21T+12:+00:+30", {2024, 6, 21, 12, 0, 30}},
        {"2024-02-29T23:59:59", {2024, 2, 29, 23, 59, 59}},
        {"2024-06-21T12:00:30:99", {2024, 6, 21, 12, 0, 30}},  // pieces after the seconds are ignored
    };
    for (const auto& c : cases) {
        const auto r = parse_utc_datetime(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
        // Fields are compared one at a time with the text attached, so a failure names both the
        // field and the input.
        EXPECT_EQ(r->year, c.fields.year) << c.text;
        EXPECT_EQ(r->month, c.fields.month) << c.text;
        EXPECT_EQ(r->day, c.fields.day) << c.text;
        EXPECT_EQ(r->hour, c.fields.hour) << c.text;
        EXPECT_EQ(r->minute, c.fields.minute) << c.text;
        EXPECT_EQ(r->second, c.fields.second) << c.text;
    }
}

struct Refused {
    const char* text;
    const char* message;
};

// The shape is checked before the numbers and the numbers before their ranges. A leading minus
// splits like any other dash, so "-500-01-01" has four pieces and fails as a date format, not as a
// year. The Z is removed first, which is why "12Z" is reported as '12'. The year 2147483648 is one
// above the 32-bit signed maximum and is refused as a number.
TEST(SunDatetime, RefusalsNameWhatIsWrong) {
    const Refused cases[] = {
        {"2024-06-21 12:00", "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '2024-06-21 12:00'"},
        {"2024-06-21T12:00T", "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '2024-06-21T12:00T'"},
        {"2024-06T12:00", "Invalid date format: expected 'YYYY-MM-DD', got '2024-06'"},
        {"-500-01-01T00:00", "Invalid date format: expected 'YYYY-MM-DD', got '-500-01-01'"},
        {"2024-06-21T12Z", "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '12'"},
        {"x-06-21T12:00", "Invalid year: x"},
        {"2147483648-06-21T12:00", "Invalid year: 2147483648"},
        {"2024-+-21T12:00", "Invalid month: +"},
        {"2024-4294967296-21T12:00", "Invalid month: 4294967296"},
        {"2024-06-x1T12:00", "Invalid day: x1"},
        {"2024-06-21T-1:00", "Invalid hour: -1"},
        {"2024-06-21T12: 5", "Invalid minute:  5"},
        {"2024-06-21T12:00:3x", "Invalid second: 3x"},
        {"2024-06-21T12:00:30.7x", "Invalid second: 30.7x"},
        {"2024-06-21T12:00:", "Invalid second: "},
        {"2024-13-01T12:00", "Month must be 1-12, got 13"},
        {"2024-00-01T12:00", "Month must be 1-12, got 0"},
        {"2024-02-31T12:00", "Day must be 1-29, got 31"},
        {"2023-02-29T12:00", "Day must be 1-28, got 29"},
        {"2024-06-00T12:00", "Day must be 1-30, got 0"},
        {"2024-06-21T24:00", "Hour must be 0-23, got 24"},
        {"2024-06-21T12:60", "Minute must be 0-59, got 60"},
        {"2024-06-21T12:00:60", "Second must be 0-59, got 60"},
    };
    for (const auto& c : cases) {
        const auto r = parse_utc_datetime(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        // Shape, number and range failures share one kind, so only the message tells them apart.
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidArgument) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
}

// Covers the century rule: 1900 divides by 100 but not by 400 and has 28 days in February, while
// 2000 divides by 400 and has 29.
TEST(SunDatetime, FieldChecksFollowTheCalendar) {
    EXPECT_TRUE(check_utc_fields({1900, 2, 28, 0, 0, 0}).ok());
    EXPECT_EQ(check_utc_fields({1900, 2, 29, 0, 0, 0}).error().message(), "Day must be 1-28, got 29");
    EXPECT_TRUE(check_utc_fields({2000, 2, 29, 23, 59, 59}).ok());
    EXPECT_EQ(check_utc_fields({2024, 4, 31, 0, 0, 0}).error().message(), "Day must be 1-30, got 31");
    // The first failure in the order month, day, hour, minute, second.
    EXPECT_EQ(check_utc_fields({2024, 13, 40, 25, 61, 61}).error().message(), "Month must be 1-12, got 13");
    // Month and day are valid here, so the hour is the first failure although minute and second
    // are wrong too.
    EXPECT_EQ(check_utc_fields({2024, 1, 1, 25, 61, 61}).error().message(), "Hour must be 0-23, got 25");
    EXPECT_EQ(check_utc_fields({2024, 1, 1, 0, 0, 60}).error().message(), "Second must be 0-59, got 60");
}

}  // namespace
}  // namespace qv::render::lighting
