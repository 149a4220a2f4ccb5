#include "text/unicode/script.hpp"

#include <gtest/gtest.h>

namespace qv::text::unicode {
namespace {

TEST(ScriptTable, CoversTheCodeSpaceWithoutGaps) {
    const auto ranges = script_ranges();
    ASSERT_EQ(ranges.size(), 1717u);
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().last, 0x10FFFFu);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i].first, ranges[i].last) << i;
        EXPECT_LT(ranges[i].script, kScriptCount) << i;
        if (i) {
            EXPECT_EQ(ranges[i].first, ranges[i - 1].last + 1) << i;
        }
    }
}

TEST(ScriptTable, ValuesAndNames) {
    const std::pair<Script, std::pair<int, const char*>> values[] = {
        {Script::Adlam, {0, "Adlam"}},       {Script::Arabic, {3, "Arabic"}},
        {Script::Common, {25, "Common"}},    {Script::Devanagari, {32, "Devanagari"}},
        {Script::Han, {50, "Han"}},          {Script::Hebrew, {55, "Hebrew"}},
        {Script::Inherited, {58, "Inherited"}}, {Script::Latin, {74, "Latin"}},
        {Script::Unknown, {167, "Unknown"}}, {Script::ZanabazarSquare, {174, "ZanabazarSquare"}},
        {Script::OldItalic, {112, "OldItalic"}}, {Script::Nko, {105, "Nko"}},
    };
    for (const auto& [script, want] : values) {
        EXPECT_EQ(static_cast<int>(script), want.first) << want.second;
        EXPECT_EQ(script_name(script), want.second);
    }
    // Byte order of the names, not a case-blind one.
    EXPECT_LT(static_cast<int>(Script::NewTaiLue), static_cast<int>(Script::Newa));
    EXPECT_LT(static_cast<int>(Script::OlOnal), static_cast<int>(Script::OldHungarian));
}

TEST(ScriptTable, CodePoints) {
    const std::pair<std::uint32_t, Script> cases[] = {
        {0x41, Script::Latin},       {0x20, Script::Common},     {0x0301, Script::Inherited},
        {0x05D0, Script::Hebrew},    {0x0627, Script::Arabic},   {0x0915, Script::Devanagari},
        {0x4E00, Script::Han},       {0x1E900, Script::Adlam},   {0xE000, Script::Unknown},
        {0x0378, Script::Unknown},   {0x10FFFF, Script::Unknown}, {0x110000, Script::Unknown},
    };
    for (const auto& [cp, script] : cases) EXPECT_EQ(script_of(cp), script) << std::hex << cp;
}

// The low code points are answered from a table of their own; every one
// of them, and those just past it, must give its range's script.
TEST(ScriptTable, EveryLowCodePointGivesItsRangesScript) {
    const auto ranges = script_ranges();
    std::size_t r = 0;
    for (std::uint32_t cp = 0; cp < 0x1100; ++cp) {
        while (ranges[r].last < cp) ++r;
        ASSERT_EQ(static_cast<int>(script_of(cp)), static_cast<int>(ranges[r].script)) << std::hex << cp;
    }
}

}  // namespace
}  // namespace qv::text::unicode
