#include <gtest/gtest.h>

#include <array>
#include <string>

#include "text/unicode/bidi_class.hpp"
#include "text/unicode/line_break_class.hpp"
#include "ucd_file.hpp"

namespace qv::text::unicode {
namespace {

using testing::ucd_dir;
using testing::ucd_lines;

constexpr std::array<const char*, kBidiClassCount> kBidiNames{
    "AL", "AN", "B",  "BN", "CS",  "EN", "ES",  "ET",  "FSI", "L",   "LRE", "LRI",
    "LRO", "NSM", "ON", "PDF", "PDI", "R", "RLE", "RLI", "RLO", "S", "WS"};
constexpr std::array<const char*, kLineBreakClassCount> kLineBreakNames{
    "AI", "AK", "AL", "AP", "AS", "B2", "BA", "BB", "BK", "CB", "CJ", "CL", "CM", "CP", "CR", "EB", "EM",
    "EX", "GL", "H2", "H3", "HH", "HL", "HY", "ID", "IN", "IS", "JL", "JT", "JV", "LF", "NL", "NS", "NU",
    "OP", "PO", "PR", "QU", "RI", "SA", "SG", "SP", "SY", "VF", "VI", "WJ", "XX", "ZW", "ZWJ"};

template <class Range, class Value>
void expect_gap_free(std::span<const Range> ranges, Value value_of, std::size_t value_count) {
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().last, 0x10FFFFu);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i].first, ranges[i].last) << i;
        EXPECT_LT(value_of(ranges[i]), value_count) << i;
        if (i) {
            EXPECT_EQ(ranges[i].first, ranges[i - 1].last + 1) << i;
            EXPECT_NE(value_of(ranges[i]), value_of(ranges[i - 1])) << i;  // neighbours merged
        }
    }
}

TEST(BidiTables, SizesAndCoverage) {
    EXPECT_EQ(bidi_class_ranges().size(), 1267u);
    EXPECT_EQ(mirroring_pairs().size(), 428u);
    EXPECT_EQ(bracket_pairs().size(), 64u);
    expect_gap_free(bidi_class_ranges(), [](const BidiClassRange& r) { return std::size_t{r.bidi_class}; },
                    kBidiClassCount);
    for (std::size_t i = 1; i < mirroring_pairs().size(); ++i)
        EXPECT_LT(mirroring_pairs()[i - 1].codepoint, mirroring_pairs()[i].codepoint);
}

TEST(LineBreakTable, SizeAndCoverage) {
    EXPECT_EQ(line_break_ranges().size(), 3616u);
    expect_gap_free(line_break_ranges(), [](const LineBreakRange& r) { return std::size_t{r.line_break}; },
                    kLineBreakClassCount);
}

TEST(BidiTables, DefaultsOfUnlistedCodePoints) {
    struct Case {
        std::uint32_t codepoint;
        BidiClass expected;
    };
    const Case cases[] = {
        {0xF0000, BidiClass::L},  {0xFFFFD, BidiClass::L},   // plane 15 private use
        {0xFFFFE, BidiClass::BN}, {0xFFFFF, BidiClass::BN},  // noncharacters
        {0x05FF, BidiClass::R},   {0x07BF, BidiClass::AL},   // unassigned in right-to-left blocks
        {0x20CF, BidiClass::ET},  {0x110000, BidiClass::L},
        {0x0029, BidiClass::ON},  {0x0661, BidiClass::AN},  {0x0300, BidiClass::NSM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bidi_class_of(c.codepoint), c.expected) << std::hex << c.codepoint;
}

TEST(BidiTables, MirroringAndBrackets) {
    EXPECT_EQ(mirrored_of(0x0029), 0x0028u);
    EXPECT_EQ(mirrored_of(0x0028), 0x0029u);
    EXPECT_EQ(mirrored_of(0x0041), std::nullopt);
    const auto open = bracket_of(0x0028);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->kind, BracketKind::Opening);
    EXPECT_EQ(open->identifier, 0x0028u);
    const auto close = bracket_of(0x0029);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, BracketKind::Closing);
    EXPECT_EQ(close->identifier, 0x0028u);
    // The angle brackets of U+2329/U+232A pair with their canonical
    // equivalents U+3008/U+3009, in both directions.
    for (std::uint32_t cp : {0x2329u, 0x232Au, 0x3008u, 0x3009u}) {
        const auto b = bracket_of(cp);
        ASSERT_TRUE(b) << std::hex << cp;
        EXPECT_EQ(b->identifier, 0x3008u) << std::hex << cp;
    }
    EXPECT_EQ(bracket_of(0x0041), std::nullopt);
}

TEST(LineBreakTable, DefaultsOfUnlistedCodePoints) {
    EXPECT_EQ(line_break_class_of(0xE0080), LineBreakClass::XX);  // unassigned, no block default
    EXPECT_EQ(line_break_class_of(0x110000), LineBreakClass::XX);
    EXPECT_EQ(line_break_class_of(0x0E01), LineBreakClass::SA);  // THAI CHARACTER KO KAI
    EXPECT_EQ(line_break_class_of(0x20000), LineBreakClass::ID);
    EXPECT_EQ(line_break_class_of(0x3FFFD), LineBreakClass::ID);  // unassigned, ideographic default
    EXPECT_EQ(line_break_class_of(0x000A), LineBreakClass::LF);
}

// The low code points are answered from a table of their own; every one
// of them, and those just past it, must give its range's class.
TEST(BidiTables, EveryLowCodePointGivesItsRangesClass) {
    const auto ranges = bidi_class_ranges();
    std::size_t r = 0;
    for (std::uint32_t cp = 0; cp < 0x1100; ++cp) {
        while (ranges[r].last < cp) ++r;
        ASSERT_EQ(static_cast<int>(bidi_class_of(cp)), static_cast<int>(ranges[r].bidi_class)) << std::hex << cp;
    }
}

// Every data line of the source files agrees with the compiled tables
// (the @missing defaults are checked above).
TEST(UnicodeSources, TablesAgreeWithTheDatabaseFiles) {
    const auto bidi = ucd_lines(ucd_dir() / "extracted" / "DerivedBidiClass.txt");
    const auto line_break = ucd_lines(ucd_dir() / "LineBreak.txt");
    const auto mirroring = ucd_lines(ucd_dir() / "BidiMirroring.txt");
    const auto brackets = ucd_lines(ucd_dir() / "BidiBrackets.txt");
    if (bidi.empty() || line_break.empty() || mirroring.empty() || brackets.empty())
        GTEST_SKIP() << "the Unicode Character Database files are not in " << ucd_dir();
    auto check = [](const auto& lines, auto names, auto class_of, const char* what) {
        for (const auto& line : lines)
            for (std::uint32_t cp : {line.first, line.last, line.first + (line.last - line.first) / 2})
                ASSERT_EQ(std::string(names[static_cast<std::size_t>(class_of(cp))]), line.fields[0])
                    << what << " U+" << std::hex << cp;
    };
    check(bidi, kBidiNames, bidi_class_of, "Bidi_Class");
    check(line_break, kLineBreakNames, line_break_class_of, "Line_Break");
    EXPECT_EQ(mirroring.size(), mirroring_pairs().size());
    for (const auto& line : mirroring)
        EXPECT_EQ(mirrored_of(line.first), std::stoul(line.fields[0], nullptr, 16)) << std::hex << line.first;
    std::size_t openings = 0;
    for (const auto& line : brackets) {
        const auto b = bracket_of(line.first);
        ASSERT_TRUE(b) << std::hex << line.first;
        EXPECT_EQ(b->kind, line.fields[1] == "o" ? BracketKind::Opening : BracketKind::Closing);
        openings += line.fields[1] == "o";
    }
    EXPECT_EQ(openings, bracket_pairs().size());
}

}  // namespace
}  // namespace qv::text::unicode
