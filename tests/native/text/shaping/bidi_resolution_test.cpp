#include "text/shaping/bidi_resolution.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "text/unicode/ucd_file.hpp"
#include "utf8_text.hpp"
#include "support/build_settings.hpp"

namespace qv::text::shaping {
namespace bidi_resolution_test {

using testing::utf8;
using text::unicode::BidiClass;
using Levels = std::vector<std::uint8_t>;

constexpr char32_t ALEF = 0x05D0, BET = 0x05D1, AR_BEH = 0x0628, AR_TEH = 0x062A;
constexpr char32_t RLE = 0x202B, LRE = 0x202A, PDF = 0x202C, RLI = 0x2067, PDI = 0x2069;

BidiParagraph resolve(const std::u32string& text) { return resolve_bidi(utf8(text)); }

TEST(BidiResolution, ParagraphLevelAndImplicitLevels) {
    struct Case {
        std::u32string text;
        std::uint8_t paragraph;
        Levels levels;
    };
    const Case cases[] = {
        {U"abc", 0, {0, 0, 0}},
        {U"", 0, {}},
        // a right-to-left word first: the paragraph is right-to-left
        {{ALEF, BET, U' ', U'a', U'b', U'c'}, 1, {1, 1, 1, 2, 2, 2}},
        {{AR_BEH, AR_TEH, U' ', U'a', U'b', U'c'}, 1, {1, 1, 1, 2, 2, 2}},
        // digits after Arabic letters become Arabic numbers, after Hebrew
        // letters they stay European numbers: level 2 either way
        {{AR_BEH, U' ', U'1', U'2'}, 1, {1, 1, 2, 2}},
        {{ALEF, U' ', U'1', U'2'}, 1, {1, 1, 2, 2}},
        // an isolate's content does not decide the paragraph
        {{RLI, ALEF, PDI, U'a'}, 0, {0, 1, 0, 0}},
        // nothing strong outside an unmatched isolate: level 0
        {{RLI, ALEF}, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        const auto p = resolve(c.text);
        EXPECT_EQ(p.paragraph_level, c.paragraph) << utf8(c.text);
        EXPECT_EQ(p.levels, c.levels) << utf8(c.text);
        EXPECT_EQ(p.classes.size(), c.levels.size());
        EXPECT_EQ(p.mirrored.size(), c.levels.size());
        EXPECT_EQ(p.text, utf8(c.text));
    }
    EXPECT_EQ(resolve({AR_BEH, U' ', U'1'}).classes[2], BidiClass::EN);  // as looked up, not as resolved
}

TEST(BidiResolution, EmbeddingsUpToTheMaximumDepth) {
    // RLE, LRE, RLE, ... raise the level by one each: 125 of them reach 125.
    std::u32string text;
    for (int i = 0; i < 125; ++i) text += i % 2 == 0 ? RLE : LRE;
    text += LRE;  // would be 126: overflows
    text += U"a";
    text += PDF;  // matched against the overflow
    text += U"b";
    text += PDF;  // pops to 124
    text += U"c";
    const auto p = resolve(text);
    EXPECT_EQ(p.levels[124], 125);
    EXPECT_EQ(p.levels[125], 125);  // the overflowing LRE keeps the level
    EXPECT_EQ(p.levels[126], 126);  // L at odd 125
    EXPECT_EQ(p.levels[128], 126);
    EXPECT_EQ(p.levels[130], 124);
}

TEST(BidiResolution, PairedBrackets) {
    // "a(b)c" after a Hebrew word: the parentheses follow their Latin content.
    const auto latin = resolve({ALEF, U' ', U'a', U'(', U'b', U')', U'c'});
    EXPECT_EQ(latin.paragraph_level, 1);
    EXPECT_EQ(latin.levels, (Levels{1, 1, 2, 2, 2, 2, 2}));
    // Around digits only: the digits count as right-to-left.
    const auto digits = resolve({ALEF, U' ', U'(', U'1', U'2', U')'});
    EXPECT_EQ(digits.levels, (Levels{1, 1, 1, 2, 2, 1}));
    EXPECT_EQ(digits.mirrored[5], U'(');  // U+0029 at an odd level
    EXPECT_EQ(digits.mirrored[2], U')');
    EXPECT_EQ(digits.mirrored[3], std::nullopt);
    EXPECT_EQ(resolve(U"a)").mirrored[1], std::nullopt);  // even level: no mirror
}

TEST(BidiResolution, BracketStackOf63) {
    // "a(b)ALEF" in a right-to-left paragraph: paired, the closing
    // parenthesis is L (level 2); unpaired it sits between L and R and
    // takes the embedding direction (level 1).
    const std::u32string segment{U'a', U'(', U'b', U')', ALEF};
    std::u32string text{ALEF, U' '};
    text += segment;  // closed before the stack fills: resolved
    const std::size_t first_close = text.size() - 2;
    text += std::u32string(63, U'[');
    text += segment;  // its "(" is the 64th opening: matching has stopped
    const std::size_t last_close = text.size() - 2;
    const auto p = resolve(text);
    EXPECT_EQ(p.levels[first_close], 2);
    EXPECT_EQ(p.levels[last_close], 1);
    // With one opening fewer the last pair resolves as well.
    text.erase(first_close + 2, 1);
    EXPECT_EQ(resolve(text).levels[last_close - 1], 2);
}

// ---- conformance files (Debian unicode-data, Unicode 15.0.0) ----

std::filesystem::path unicode_data() { return ::qv::testing::build_setting("QUARVEX_UNICODE_DATA_DIR"); }

// Rule L1 on resolved levels: separators, and whitespace and isolate
// controls before them or at the end, go to the paragraph level. Removed
// characters are skipped by the files and extend such a run.
std::vector<int> line_levels(const BidiParagraph& p) {
    std::vector<int> out(p.levels.begin(), p.levels.end());
    auto removed = [](BidiClass c) {
        return c == BidiClass::BN || c == BidiClass::LRE || c == BidiClass::RLE || c == BidiClass::LRO ||
               c == BidiClass::RLO || c == BidiClass::PDF;
    };
    auto trailing = [&](BidiClass c) {
        return removed(c) || c == BidiClass::WS || c == BidiClass::FSI || c == BidiClass::LRI ||
               c == BidiClass::RLI || c == BidiClass::PDI;
    };
    std::size_t run = 0;  // start of the pending run
    for (std::size_t i = 0; i <= out.size(); ++i) {
        const bool end = i == out.size();
        const BidiClass c = end ? BidiClass::B : p.classes[i];
        if (end || c == BidiClass::S || c == BidiClass::B) {
            for (std::size_t j = run; j < i; ++j) out[j] = p.paragraph_level;
            if (!end) out[i] = p.paragraph_level;
            run = i + 1;
        } else if (!trailing(c)) {
            run = i + 1;
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        if (removed(p.classes[i])) out[i] = -1;
    return out;
}

std::vector<int> expected_levels(std::istringstream in) {
    std::vector<int> out;
    for (std::string token; in >> token;) out.push_back(token == "x" ? -1 : std::stoi(token));
    return out;
}

// The levels alone equal the whole resolution's on seeded random texts:
// half of them only right-to-left letters, marks, spaces, brackets,
// separators, punctuation and joiners (which all take level 1 at once, as
// a Persian word with its non-joiner does), the rest
// with one of everything else mixed in (letters, numbers, joiners,
// embeddings, isolates, a stray byte).
TEST(BidiResolution, LevelsAloneEqualTheWholeResolution) {
    const std::vector<std::string> right_to_left = {utf8(U"\u05D0"), utf8(U"\u0628"), utf8(U"\u064E"), " ", "(",
                                                    ")", "[", "]", "!", "\t", "\n", utf8(U"\u2029"),
                                                    utf8(U"\u200C"), utf8(U"\u200D")};
    const std::vector<std::string> others = {"a", "1", utf8(U"\u0661"), utf8(U"\u200C"), utf8(U"\u202B"),
                                             utf8(U"\u202C"), utf8(U"\u2067"), utf8(U"\u2069"), ",", "\xFF"};
    std::mt19937 random(20261231);
    int all_one = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        const bool mixed = round % 2 == 1;
        for (int k = 0; k < length; ++k) {
            if (mixed && random() % 4 == 0) text += others[random() % others.size()];
            else text += right_to_left[random() % right_to_left.size()];
        }
        const Levels levels = resolve_bidi_levels(text);
        ASSERT_EQ(levels, resolve_bidi(text).levels) << ::testing::PrintToString(text);
        all_one += !levels.empty() && std::all_of(levels.begin(), levels.end(), [](auto l) { return l == 1; });
    }
    EXPECT_GT(all_one, 1000);  // the right-to-left texts were found such
}

TEST(BidiConformance, BidiTestAutoParagraphs) {
    std::ifstream in(unicode_data() / "BidiTest.txt");
    if (!in) GTEST_SKIP() << "BidiTest.txt is not in " << unicode_data() << " (Debian package unicode-data)";
    // A character of every class; none of them is a paired bracket.
    const std::map<std::string, char32_t> sample{
        {"L", U'a'},      {"R", 0x05D0},   {"AL", 0x0627},  {"EN", U'1'},    {"ES", U'+'},    {"ET", U'#'},
        {"AN", 0x0661},   {"CS", U','},    {"NSM", 0x0300}, {"BN", 0x00AD},  {"B", 0x2029},   {"S", U'\t'},
        {"WS", U' '},     {"ON", U'!'},    {"LRE", 0x202A}, {"RLE", 0x202B}, {"PDF", 0x202C}, {"LRO", 0x202D},
        {"RLO", 0x202E},  {"LRI", 0x2066}, {"RLI", 0x2067}, {"FSI", 0x2068}, {"PDI", 0x2069}};
    std::vector<int> levels;
    std::size_t checked = 0, failed = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("@Levels:", 0) == 0) {
            levels = expected_levels(std::istringstream(line.substr(8)));
            continue;
        }
        if (line[0] == '@') continue;
        const auto semi = line.find(';');
        if ((std::stoi(line.substr(semi + 1), nullptr, 16) & 1) == 0) continue;  // auto direction only
        std::istringstream classes(line.substr(0, semi));
        std::u32string text;
        for (std::string name; classes >> name;) text += sample.at(name);
        const auto got = line_levels(resolve(text));
        ++checked;
        if (got != levels && ++failed <= 10) ADD_FAILURE() << line;
    }
    EXPECT_EQ(failed, 0u) << "of " << checked;
    EXPECT_GT(checked, 90000u);
}

TEST(BidiConformance, BidiCharacterTestAutoParagraphs) {
    std::ifstream in(unicode_data() / "BidiCharacterTest.txt");
    const auto old_classes = text::unicode::testing::ucd_lines(unicode_data() / "extracted" / "DerivedBidiClass.txt");
    if (!in || old_classes.empty())
        GTEST_SKIP() << "BidiCharacterTest.txt or extracted/DerivedBidiClass.txt is not in " << unicode_data()
                     << " (Debian package unicode-data)";
    // Code points whose class is the same in both versions.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> by_first;
    for (const auto& l : old_classes) by_first[l.first] = {l.last, l.fields[0]};
    const char* names[] = {"AL", "AN", "B", "BN", "CS", "EN", "ES", "ET", "FSI", "L", "LRE", "LRI",
                           "LRO", "NSM", "ON", "PDF", "PDI", "R", "RLE", "RLI", "RLO", "S", "WS"};
    auto unchanged = [&](std::uint32_t cp) {
        auto it = by_first.upper_bound(cp);
        if (it == by_first.begin()) return false;
        --it;
        return cp <= it->second.first &&
               it->second.second == names[static_cast<int>(text::unicode::bidi_class_of(cp))];
    };
    std::size_t checked = 0, auto_lines = 0, skipped = 0, failed = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string part; std::getline(fields, part, ';');) f.push_back(part);
        if (f.size() < 4) continue;
        const int direction = std::stoi(f[1]);
        std::u32string text;
        bool usable = true;
        std::istringstream cps(f[0]);
        for (std::string hex; cps >> hex;) {
            const auto cp = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
            if (text::unicode::bidi_class_of(cp) == BidiClass::B) usable = false;
            if (!unchanged(cp)) usable = false;
            text += static_cast<char32_t>(cp);
        }
        if (!usable) {
            ++skipped;
            continue;
        }
        const auto p = resolve(text);
        // A line with a given direction counts too when the text's own
        // direction is that one: nothing else depends on how it was set.
        if (direction != 2 && p.paragraph_level != direction) continue;
        ++checked;
        auto_lines += direction == 2;
        const bool ok = p.paragraph_level == std::stoi(f[2]) && line_levels(p) == expected_levels(std::istringstream(f[3]));
        if (!ok && ++failed <= 10) ADD_FAILURE() << line;
    }
    EXPECT_EQ(failed, 0u) << "of " << checked << " (" << skipped << " skipped)";
    EXPECT_EQ(auto_lines, 28u);  // every auto line of the 15.0 file: none holds a changed class
    EXPECT_GT(checked, 40000u);
}

}  // namespace bidi_resolution_test
}  // namespace qv::text::shaping
