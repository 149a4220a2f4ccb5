/*
 * Checks the scan that measures how deeply a JSON text nests and names the byte of the first
 * bracket past the limit. The texts are built by repeating short pieces, so the expected offset is
 * the length of a piece times the levels before the fault. nesting_fault gives a message or
 * nothing, while first_bracket_deeper_than gives the bare offset for a limit the caller chooses.
 */
#include "foundation/util/json_nesting.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv::foundation::util::json {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string arrays(std::size_t depth) { return repeated("[", depth) + repeated("]", depth); }

// {"a":{"a":...1...}}: each level opens 5 bytes after the one before.
std::string objects(std::size_t depth) { return repeated("{\"a\":", depth) + "1" + repeated("}", depth); }

// The offset counts from zero, so the 513th bracket of plain arrays is at byte 512.
std::string too_deep_at(std::size_t byte) {
    return "JSON nesting deeper than 512 levels at byte " + std::to_string(byte);
}

TEST(JsonNesting, TheLimitIsExactAndNamesTheFirstBracketPastIt) {
    // The cases and the expected message spell the limit as 512, so a changed constant stops the
    // test here.
    ASSERT_EQ(kMaxNestingDepth, 512u);
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> fault;
    };
    // In the mixed case a piece of 6 bytes opens two levels, so 256 pieces reach 512 levels and
    // the next bracket, at byte 1536, is one too many.
    const Case cases[] = {
        {"arrays at the limit", arrays(512), std::nullopt},
        {"arrays one deeper", arrays(513), too_deep_at(512)},
        {"objects at the limit", objects(512), std::nullopt},
        {"objects one deeper", objects(513), too_deep_at(5 * 512)},
        {"mixed one deeper", repeated("[{\"k\":", 256) + "[]" + repeated("}]", 256), too_deep_at(6 * 256)},
        {"the reported 40 KB text", objects(20000), too_deep_at(5 * 512)},
        {"siblings do not add up", "[" + repeated("[[]],", 10000) + "[]]", std::nullopt},
        {"an unclosed text is measured as far as it goes", repeated("[", 600), too_deep_at(512)},
        {"scalars and empty text", "", std::nullopt},
        {"a bare scalar", "\"]]]\"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nesting_fault(c.text), c.fault) << c.name;
}

TEST(JsonNesting, BracketsInsideStringsDoNotCount) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> fault;
    };
    const std::string deep_key = "{\"" + repeated("[{", 1000) + "\":1}";
    // In the escaped backslash case 6 bytes come before the inner arrays and one level is already
    // open, so their 512th bracket, at 6 + 511, is level 513. Closers inside strings must not
    // lower the depth either, or the last case would go unnoticed.
    const Case cases[] = {
        {"brackets in a value", "[\"" + repeated("[", 1000) + "\"]", std::nullopt},
        {"brackets in a key", deep_key, std::nullopt},
        // An escaped quote does not end the string, so what follows is text.
        {"escaped quote", "[\"\\\"" + repeated("[", 1000) + "\"]", std::nullopt},
        // An escaped backslash does: the brackets after it count.
        {"escaped backslash", "[\"\\\\\"," + arrays(512) + "]", too_deep_at(6 + 511)},
        {"strings between levels", repeated("[\"}\",", 512) + "1" + repeated("]", 512), std::nullopt},
        {"strings between levels, one deeper", repeated("[\"]\",", 513) + "1" + repeated("]", 513),
         too_deep_at(5 * 512)},
    };
    for (const Case& c : cases) EXPECT_EQ(nesting_fault(c.text), c.fault) << c.name;
}

// The depth stops at zero. If 100 stray closers took it to -100, the 513 arrays after them would
// reach only 413 and pass.
TEST(JsonNesting, StrayClosersCannotBuyExtraLevels) {
    EXPECT_EQ(nesting_fault(repeated("]", 100) + arrays(512)), std::nullopt);
    EXPECT_EQ(nesting_fault(repeated("}", 100) + arrays(513)), too_deep_at(100 + 512));
}

// The second argument is the number of levels already open around the text: 1 + 511 is allowed, 1
// + 512 is not.
TEST(JsonNesting, EnclosingLevelsCountTowardsTheLimit) {
    EXPECT_EQ(nesting_fault(arrays(511), 1), std::nullopt);
    EXPECT_EQ(nesting_fault(arrays(512), 1), too_deep_at(511));
    EXPECT_EQ(nesting_fault("1", 512), std::nullopt) << "a scalar opens no level";
    // Closers cannot leave the levels the text sits in.
    EXPECT_EQ(nesting_fault("]]" + arrays(511), 1), std::nullopt);
    EXPECT_EQ(nesting_fault("]]" + arrays(512), 1), too_deep_at(2 + 511));
}

TEST(JsonNesting, AReadersOwnLowerLimitIsMeasuredByTheSameScan) {
    EXPECT_EQ(first_bracket_deeper_than(arrays(128), 128), std::nullopt);
    EXPECT_EQ(first_bracket_deeper_than(arrays(129), 128), std::optional<std::size_t>(128));
    EXPECT_EQ(first_bracket_deeper_than("[\"" + repeated("[", 200) + "\"]", 128), std::nullopt);
    EXPECT_EQ(first_bracket_deeper_than(repeated("]", 10) + arrays(129), 128), std::optional<std::size_t>(10 + 128));
    // No reader may grant more than the engine's limit.
    EXPECT_EQ(first_bracket_deeper_than(arrays(513), 100000), std::optional<std::size_t>(512));
    // With a limit of zero the very first bracket is too deep.
    EXPECT_EQ(first_bracket_deeper_than("[]", 0), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace qv::foundation::util::json
