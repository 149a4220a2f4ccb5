#include "text/unicode/normalization.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

namespace qv::text::unicode {
namespace {

TEST(Normalization, CombiningClassesAndMarks) {
    struct Case {
        std::uint32_t cp;
        std::uint8_t ccc;
        bool mark;
    };
    for (const Case c : {Case{'a', 0, false}, Case{0x0301, 230, true}, Case{0x0323, 220, true},
                         Case{0x0345, 240, true}, Case{0x093C, 7, true}, Case{0x094D, 9, true},
                         Case{0x093F, 0, true},   // a spacing vowel sign: a mark of class 0
                         Case{0x05B0, 10, true}, Case{0x0651, 33, true}, Case{0x0E01, 0, false},
                         Case{0x1D165, 216, true}, Case{0x10FFFF, 0, false},
                         // Either side of U+1000 and U+2000, where the low code points' tables end.
                         Case{0x02FF, 0, false}, Case{0x0FC6, 220, true}, Case{0x0FFF, 0, false},
                         Case{0x1000, 0, false}, Case{0x102D, 0, true},
                         Case{0x1ABE, 0, true},   // an enclosing mark of class 0
                         Case{0x1DFF, 220, true}, Case{0x1FFF, 0, false}, Case{0x2000, 0, false},
                         Case{0x20D0, 230, true}}) {
        EXPECT_EQ(combining_class_of(c.cp), c.ccc) << std::hex << c.cp;
        EXPECT_EQ(is_mark(c.cp), c.mark) << std::hex << c.cp;
    }
}

// The low code points' tables give what searching the ranges gives.
TEST(Normalization, LowCodePointTablesAgreeWithTheRanges) {
    for (std::uint32_t cp = 0; cp < detail::kLowTableSize + 16; ++cp) {
        EXPECT_EQ(combining_class_of(cp), detail::combining_class_searched(cp)) << std::hex << cp;
        EXPECT_EQ(is_mark(cp), detail::is_mark_searched(cp)) << std::hex << cp;
    }
}

TEST(Normalization, PrimaryCompositesOnly) {
    struct Case {
        std::uint32_t first, second;
        std::optional<std::uint32_t> composite;
    };
    for (const Case c : {Case{'o', 0x0301, 0x00F3}, Case{0x1EB9, 0x0302, 0x1EC7}, Case{'x', 0x0301, std::nullopt},
                         Case{0x0301, 'o', std::nullopt},
                         Case{0x0928, 0x093C, 0x0929},          // not excluded
                         Case{0x0915, 0x093C, std::nullopt},    // U+0958 is a composition exclusion
                         Case{0x05E9, 0x05C1, std::nullopt},    // U+FB2A likewise
                         Case{0x0627, 0x0654, 0x0623}, Case{0x0308, 0x0301, std::nullopt},  // U+0344: non-starter
                         // Seconds on both sides of the low code points' own table.
                         Case{'e', 'f', std::nullopt}, Case{0x0DD9, 0x0DCA, 0x0DDA}, Case{0x0DD9, 0x0DCF, 0x0DDC},
                         Case{0x1025, 0x102E, 0x1026}, Case{0x1B05, 0x1B35, 0x1B06},
                         Case{0x11099, 0x110BA, 0x1109A}, Case{0x0B47, 0x0B3E, 0x0B4B}}) {
        EXPECT_EQ(canonical_composition(c.first, c.second), c.composite) << std::hex << c.first << " " << c.second;
    }
}

TEST(Normalization, DecompositionsOneLevelDeepWithExclusionsAndSingletons) {
    struct Case {
        std::uint32_t cp;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> parts;
    };
    for (const Case& c : {Case{0x00E9, {{'e', 0x0301}}},
                         Case{0x01FA, {{0x00C5, 0x0301}}},    // one level: Å, then acute
                         Case{0x0958, {{0x0915, 0x093C}}},    // excluded from composition, still decomposes
                         Case{0xFB2C, {{0xFB49, 0x05C1}}},    // a presentation form over another
                         Case{0x2126, {{0x03A9, 0}}},         // a singleton
                         Case{0x0344, {{0x0308, 0x0301}}},    // a non-starter
                         Case{'a', std::nullopt}, Case{0x00BF, std::nullopt},
                         Case{0x00BD, std::nullopt},          // ½: a compatibility mapping only
                         Case{0xAC00, std::nullopt}}) {       // Hangul: not listed
        const auto got = canonical_decomposition(c.cp);
        ASSERT_EQ(got.has_value(), c.parts.has_value()) << std::hex << c.cp;
        if (got) {
            EXPECT_EQ(std::make_pair(got->first, got->second), *c.parts) << std::hex << c.cp;
        }
    }
}

// Every code point of the code space, both below and above the low code
// points' own tables: each primary composite is found from its two parts
// (941 of them in this Unicode version), and whatever two parts compose to
// decomposes back into them.
TEST(Normalization, CompositionsAndDecompositionsAgreeOverTheCodeSpace) {
    std::set<std::uint32_t> seconds;
    std::size_t composites = 0, two_part = 0;
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const auto parts = canonical_decomposition(cp);
        if (!parts || parts->second == 0) continue;
        ++two_part;
        seconds.insert(parts->second);
        const auto back = canonical_composition(parts->first, parts->second);
        if (back) {
            EXPECT_EQ(*back, cp) << std::hex << cp;
            ++composites;
        }
    }
    EXPECT_EQ(composites, 941u);
    EXPECT_GT(two_part, composites);  // the composition exclusions and non-starters
    for (std::uint32_t first = 0; first < 0x2400; ++first) {
        for (const std::uint32_t second : seconds) {
            const auto composite = canonical_composition(first, second);
            if (!composite) continue;
            const auto parts = canonical_decomposition(*composite);
            ASSERT_TRUE(parts) << std::hex << first << " " << second;
            EXPECT_EQ(std::make_pair(parts->first, parts->second), std::make_pair(first, second));
        }
    }
}

}  // namespace
}  // namespace qv::text::unicode
