#include "text/shaping/gpos_apply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "font_test_data.hpp"
#include "text/font/face_memo.hpp"
#include "text/shaping/gpos_glyph_index.hpp"
#include "text/shaping/gpos_positioning.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"

namespace qv::text::shaping {
namespace {

// gpos_basic.ttf (tools/text_fixtures): glyph ids, every advance 500.
constexpr std::uint16_t A = 1, V = 2, ACUTE = 3, GRAVE = 4, F_I = 5, M = 6;
// Lookup indices of its GPOS, in the fixture script's order.
constexpr std::uint16_t kSingleTwoSubtables = 0, kSingleSecond = 1, kPair = 2, kMarkBase = 3, kMarkMark = 4,
                        kMarkLigature = 5, kMarkBaseFilterSet = 6, kCursive = 7, kHinted = 8;
const Tag kGposTestScript = make_tag("latn");

struct GposFontFixture {
    GposFontFixture() {
        bytes = text::font::testing::file_bytes(text::font::testing::font_data_path("gpos_basic.ttf"));
        auto parsed = text::font::FontCollection::parse_face({"gpos_basic.ttf", bytes, 0, {}});
        EXPECT_TRUE(parsed);
        gpos = parsed->table(make_tag("GPOS")).value();
        gdef = parsed->table(make_tag("GDEF")).value();
    }
    Result<void, TextError> run(std::vector<PositioningGlyph>& buffer, std::vector<std::uint16_t> lookups,
                                const std::vector<std::uint8_t>* table = nullptr, bool with_gdef = true) const {
        return apply_gpos_tables(std::span<const std::uint8_t>(table ? *table : gpos),
                                 with_gdef ? std::optional<std::span<const std::uint8_t>>(gdef) : std::nullopt,
                                 buffer, lookups, kGposTestScript);
    }
    std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) const {
        return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
    }
    std::size_t lookup_offset(std::uint16_t index) const {
        const std::size_t list = u16(gpos, 8);
        return list + u16(gpos, list + 2 + 2 * index);
    }
    text::font::FontBytes bytes;
    std::vector<std::uint8_t> gpos, gdef;
};

std::vector<PositioningGlyph> gpos_buffer(const std::vector<std::uint16_t>& ids) {
    std::vector<PositioningGlyph> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        PositioningGlyph g;
        g.glyph_id = ids[i];
        g.cluster = static_cast<std::uint32_t>(i);
        g.source_clusters = {g.cluster};
        g.x_advance = 500;
        out.push_back(g);
    }
    return out;
}

std::string gpos_error(const Result<void, TextError>& r) { return r ? "ok" : r.error().message(); }

TEST(GposApply, SingleAdjustmentFirstSubtableWins) {
    const GposFontFixture f;
    auto buffer = gpos_buffer({A, V});
    ASSERT_TRUE(f.run(buffer, {kSingleTwoSubtables}));
    // <10 0 -30 0> from the first subtable; the second's <99 99 99 99> not.
    EXPECT_EQ(buffer[0].x_offset, 10);
    EXPECT_EQ(buffer[0].y_offset, 0);
    EXPECT_EQ(buffer[0].x_advance, 470);
    EXPECT_EQ(buffer[1].x_advance, 500);
    auto alone = gpos_buffer({A, V});
    ASSERT_TRUE(f.run(alone, {kSingleSecond}));
    EXPECT_EQ(alone[0].x_offset, 99);
    EXPECT_EQ(alone[0].y_advance, 99);
    EXPECT_EQ(alone[1].y_offset, 5);
}

TEST(GposApply, PairAdjustment) {
    const GposFontFixture f;
    auto av = gpos_buffer({A, V, A});
    ASSERT_TRUE(f.run(av, {kPair}));
    // A V −100; then V A: <0 0 -7 0> on V and <3 0 0 0> on A.
    EXPECT_EQ(av[0].x_advance, 400);
    EXPECT_EQ(av[1].x_advance, 493);
    EXPECT_EQ(av[2].x_offset, 3);
    auto last = gpos_buffer({V, M, A});
    ASSERT_TRUE(f.run(last, {kPair}));
    for (const auto& g : last) EXPECT_EQ(g.x_advance, 500);
}

// A GPOS of one lookup: a glyph-pair subtable kerning A before V with the
// first glyph's values only, in `format` (no devices), written in order.
std::vector<std::uint8_t> first_glyph_pair_table(std::uint16_t format, const std::vector<std::int16_t>& values) {
    std::vector<std::uint8_t> b;
    const auto put = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    };
    put(1), put(0), put(10), put(12), put(14);  // header: ScriptList, FeatureList, LookupList
    put(0);                                    // no scripts
    put(0);                                    // no features
    put(1), put(4);                            // one lookup, at 18
    put(2), put(0), put(1), put(8);            // pair positioning, one subtable, at 26
    const std::size_t record = 2 + 2 * values.size();
    put(1), put(12 + 2 + record), put(format), put(0), put(1), put(12);  // format 1; coverage after the set
    put(1), put(V);                            // the PairSet: one record, V second
    for (const std::int16_t v : values) put(static_cast<std::uint16_t>(v));
    put(1), put(1), put(A);                    // coverage: A
    return b;
}

// Kerning that moves the first glyph only (as right-to-left fonts write
// it): each field its format names lands on the first glyph, the second
// stays as it was; an overflow leaves the glyph untouched.
TEST(GposApply, PairValuesOfTheFirstGlyphOnly) {
    struct Case {
        std::uint16_t format;
        std::vector<std::int16_t> values;
        std::int32_t x_offset, y_offset, x_advance, y_advance;
    };
    const Case cases[] = {
        {0x0001, {7}, 7, 0, 500, 0},
        {0x0002, {-3}, 0, -3, 500, 0},
        {0x0004, {-40}, 0, 0, 460, 0},
        {0x0005, {-12, -30}, -12, 0, 470, 0},
        {0x0008, {9}, 0, 0, 500, 9},
        {0x000F, {1, 2, -3, 4}, 1, 2, 497, 4},
        {0x0005, {0, 0}, 0, 0, 500, 0},
    };
    const std::vector<std::uint16_t> lookups{0};
    for (const Case& c : cases) {
        const auto table = first_glyph_pair_table(c.format, c.values);
        auto buffer = gpos_buffer({A, V});
        ASSERT_TRUE(apply_gpos_tables(std::span<const std::uint8_t>(table), std::nullopt, buffer, lookups, kGposTestScript))
            << c.format;
        EXPECT_EQ(buffer[0].x_offset, c.x_offset) << c.format;
        EXPECT_EQ(buffer[0].y_offset, c.y_offset) << c.format;
        EXPECT_EQ(buffer[0].x_advance, c.x_advance) << c.format;
        EXPECT_EQ(buffer[0].y_advance, c.y_advance) << c.format;
        EXPECT_EQ(buffer[1].x_offset, 0);
        EXPECT_EQ(buffer[1].y_offset, 0);
        EXPECT_EQ(buffer[1].x_advance, 500);
        EXPECT_EQ(buffer[1].y_advance, 0);
    }
    const auto table = first_glyph_pair_table(0x0005, {-12, 30});
    auto big = gpos_buffer({A, V});
    big[0].x_advance = std::numeric_limits<std::int32_t>::max() - 10;
    EXPECT_EQ(gpos_error(apply_gpos_tables(std::span<const std::uint8_t>(table), std::nullopt, big, lookups, kGposTestScript)),
              "malformed OpenType GPOS positioning overflow");
    EXPECT_EQ(big[0].x_offset, 0) << "no field is written when one overflows";
}

TEST(GposApply, MarkToBaseAndMarkToMark) {
    const GposFontFixture f;
    auto buffer = gpos_buffer({A, ACUTE, GRAVE, V});
    ASSERT_TRUE(f.run(buffer, {kMarkBase}));
    // Mark anchor (150, 0) on base anchor (300, 700): 300 − 500 − 150.
    EXPECT_EQ(buffer[1].x_offset, -350);
    EXPECT_EQ(buffer[1].y_offset, 700);
    EXPECT_EQ(buffer[1].x_advance, 0);
    EXPECT_EQ(buffer[1].attached_to, std::optional<std::size_t>(0));
    // Even with lookupFlag 0 the grave passes over the acute, a mark, to
    // the base: the grave's pen is at 500 now that the acute advances
    // nothing.
    EXPECT_EQ(buffer[2].attached_to, std::optional<std::size_t>(0));
    EXPECT_EQ(buffer[2].x_offset, 300 - 500 - 150);
    EXPECT_EQ(buffer[2].y_offset, 700);
    EXPECT_EQ(buffer[2].x_advance, 0);
    ASSERT_TRUE(f.run(buffer, {kMarkMark}));
    // On the acute's mark2 anchor (160, 900), the acute drawn at (150, 700);
    // the grave's pen is at 500 now that the acute advances nothing.
    EXPECT_EQ(buffer[2].attached_to, std::optional<std::size_t>(1));
    EXPECT_EQ(buffer[2].x_offset, 150 + 160 - 500 - 150);
    EXPECT_EQ(buffer[2].y_offset, 700 + 900);
    EXPECT_EQ(buffer[2].x_advance, 0);
    EXPECT_EQ(buffer[3].x_advance, 500);
}

TEST(GposApply, MarkFilteringSetReachesTheBase) {
    const GposFontFixture f;
    // The acute is outside the lookup's mark set, so the grave finds A.
    auto buffer = gpos_buffer({A, ACUTE, GRAVE});
    ASSERT_TRUE(f.run(buffer, {kMarkBaseFilterSet}));
    EXPECT_EQ(buffer[1].attached_to, std::nullopt);
    EXPECT_EQ(buffer[2].attached_to, std::optional<std::size_t>(0));
    EXPECT_EQ(buffer[2].x_offset, 310 - 1000 - 150);
    EXPECT_EQ(buffer[2].y_offset, 710);
}

TEST(GposApply, MarksThatStayUnattached) {
    const GposFontFixture f;
    // A mark at index 0; a base whose anchor for the class is NULL.
    const std::vector<std::vector<std::uint16_t>> cases = {{ACUTE, A}, {M, ACUTE}};
    for (const auto& ids : cases) {
        auto buffer = gpos_buffer(ids);
        ASSERT_TRUE(f.run(buffer, {kMarkBase}));
        for (const auto& g : buffer) {
            EXPECT_EQ(g.attached_to, std::nullopt);
            EXPECT_EQ(g.x_advance, 500);
            EXPECT_EQ(g.x_offset, 0);
        }
    }
}

// A mark-to-base lookup under a mark filtering set, made here: glyph 1 a
// base, 2 a mark in set 0, 3 a mark outside it (both in the subtable's mark
// coverage). Lookup 0 lists the subtable twice, lookup 1 once: a lookup of
// several mark subtables finds each glyph's target once for all of them,
// one of a single subtable as it walks, and the two must agree.
struct FilteredMarksFixture {
    static void put(std::vector<std::uint8_t>& out, std::initializer_list<std::uint16_t> words) {
        for (const std::uint16_t w : words) {
            out.push_back(static_cast<std::uint8_t>(w >> 8));
            out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        }
    }
    FilteredMarksFixture() {
        // Header, empty script and feature lists, a lookup list of two.
        put(gpos, {1, 0, 10, 12, 14, 0, 0, 2, 6, 18});
        put(gpos, {4, 0x0010, 2, 22, 22, 0});  // at 20: the subtable at 42, twice
        put(gpos, {4, 0x0010, 1, 10, 0});      // at 32: the same subtable once
        // At 42: MarkBasePos format 1, one mark class.
        put(gpos, {1, 12, 20, 1, 26, 48});
        put(gpos, {1, 2, 2, 3});                  // 54: mark coverage
        put(gpos, {1, 1, 1});                     // 62: base coverage
        put(gpos, {2, 0, 10, 0, 16});             // 68: mark array
        put(gpos, {1, 100, 0});                   // 78
        put(gpos, {1, 120, 0});                   // 84
        put(gpos, {1, 4});                        // 90: base array
        put(gpos, {1, 300, 700});                 // 94
        // GDEF 1.2: classes base, mark, mark; mark set 0 holds glyph 2.
        put(gdef, {1, 2, 14, 0, 0, 0, 26});
        put(gdef, {1, 1, 3, 1, 3, 3});
        put(gdef, {1, 1, 0, 8});
        put(gdef, {1, 1, 2});
    }
    Result<void, TextError> run(std::vector<PositioningGlyph>& buffer, std::uint16_t lookup) const {
        const std::vector<std::uint16_t> lookups{lookup};
        return apply_gpos_tables(std::span<const std::uint8_t>(gpos), std::span<const std::uint8_t>(gdef), buffer,
                                 lookups, kGposTestScript);
    }
    std::vector<std::uint8_t> gpos, gdef;
};

TEST(GposApply, MarksOutsideTheFilteringSetStayPutWithOneSubtableOrMany) {
    const FilteredMarksFixture f;
    ASSERT_EQ(f.gpos.size(), 100u);
    ASSERT_EQ(f.gdef.size(), 40u);
    for (const std::uint16_t lookup : {0, 1}) {
        auto buffer = gpos_buffer({1, 2, 3});
        ASSERT_TRUE(f.run(buffer, lookup)) << "lookup " << lookup;
        // Mark anchor (100, 0) on the base's (300, 700), the pen at 500.
        EXPECT_EQ(buffer[1].attached_to, std::optional<std::size_t>(0)) << "lookup " << lookup;
        EXPECT_EQ(buffer[1].x_offset, 300 - 500 - 100);
        EXPECT_EQ(buffer[1].y_offset, 700);
        // Passed over by the lookup: not attached, though covered.
        EXPECT_EQ(buffer[2].attached_to, std::nullopt) << "lookup " << lookup;
        EXPECT_EQ(buffer[2].x_advance, 500);
        EXPECT_EQ(buffer[2].x_offset, 0);
    }
    std::mt19937 random(238);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint16_t> ids(1 + random() % 12);
        for (auto& id : ids) id = static_cast<std::uint16_t>(1 + random() % 3);
        auto many = gpos_buffer(ids), one = gpos_buffer(ids);
        ASSERT_TRUE(f.run(many, 0));
        ASSERT_TRUE(f.run(one, 1));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(many[i].attached_to, one[i].attached_to) << "round " << round << ", glyph " << i;
            EXPECT_EQ(many[i].x_offset, one[i].x_offset) << "round " << round << ", glyph " << i;
            EXPECT_EQ(many[i].y_offset, one[i].y_offset) << "round " << round << ", glyph " << i;
            EXPECT_EQ(many[i].x_advance, one[i].x_advance) << "round " << round << ", glyph " << i;
        }
    }
}

// A kerned pair with a mark between: the lookup's flags decide whether the
// mark is passed over (the pair kerns) or stands between (it does not), as
// reading the tables afresh and, once validated, from the face's kept data.
// The fixture's GDEF: glyph 1 a base, 2 and 3 marks, mark set 0 holding 2.
TEST(GposApply, PairsSkipTheMarksTheirLookupPassesOver) {
    const FilteredMarksFixture marks;
    constexpr std::uint16_t kBase = 1, kInSet = 2, kOutsideSet = 3, kSecond = 4;
    const auto pair_table = [](std::uint16_t flags) {
        std::vector<std::uint8_t> b;
        const bool with_set = flags & 0x0010;
        // Header, empty script and feature lists, one lookup at 18.
        FilteredMarksFixture::put(b, {1, 0, 10, 12, 14, 0, 0, 1, 4});
        FilteredMarksFixture::put(b, {2, flags, 1, static_cast<std::uint16_t>(with_set ? 10 : 8)});
        if (with_set) FilteredMarksFixture::put(b, {0});
        // PairPos format 1: glyph 1 then glyph 4, x advance -100.
        FilteredMarksFixture::put(b, {1, 18, 0x0004, 0, 1, 12});
        FilteredMarksFixture::put(b, {1, kSecond, static_cast<std::uint16_t>(-100)});
        FilteredMarksFixture::put(b, {1, 1, kBase});
        return b;
    };
    struct Case {
        std::uint16_t flags;
        std::vector<std::uint16_t> ids;
        std::int32_t first_advance;
    };
    const Case cases[] = {
        {0x0000, {kBase, kSecond}, 400},
        {0x0000, {kBase, kInSet, kSecond}, 500},            // the mark stands between
        {0x0008, {kBase, kInSet, kOutsideSet, kSecond}, 400},  // marks passed over
        {0x0010, {kBase, kOutsideSet, kSecond}, 400},       // outside the set: passed over
        {0x0010, {kBase, kInSet, kSecond}, 500},            // in the set: stands between
        {0x0010, {kBase, kOutsideSet, kInSet, kSecond}, 500},
        {0x0008, {kBase, kInSet}, 500},                     // nothing after the marks
    };
    const std::vector<std::uint16_t> lookups{0};
    for (const Case& c : cases) {
        const auto table = pair_table(c.flags);
        const auto span = std::span<const std::uint8_t>(table);
        const auto gdef = std::optional<std::span<const std::uint8_t>>(marks.gdef);
        const auto sets = LookupGlyphSets::of(table, LookupGlyphSets::Table::Gpos);
        const auto index = GposGlyphIndex::of(table);
        const auto gdef_view = GdefView::parse_kept(marks.gdef);
        ASSERT_TRUE(gdef_view);
        text::font::FaceMemo memo;
        // Afresh; then with the memo, validating; then from the kept data.
        for (int way = 0; way < 3; ++way) {
            auto buffer = gpos_buffer(c.ids);
            const auto done = way == 0 ? apply_gpos_tables(span, gdef, buffer, lookups, kGposTestScript)
                                       : apply_gpos_tables(span, gdef, buffer, lookups, kGposTestScript, &memo, &sets,
                                                           false, &*gdef_view, &index);
            ASSERT_TRUE(done) << gpos_error(done);
            EXPECT_EQ(buffer[0].x_advance, c.first_advance) << "flags " << c.flags << ", way " << way;
            for (std::size_t i = 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i].x_advance, 500) << "way " << way;
        }
    }
}

// A lookup of two pair subtables: a glyph the first kerns, the second
// passes by; a glyph only the second covers, it kerns. Short spans and
// long ones (past a word of applied bits), afresh, validating with a memo,
// and from the face's kept data.
TEST(GposApply, LaterPairSubtablesPassByTheGlyphsEarlierOnesKerned) {
    constexpr std::uint16_t kFirst = 1, kSecond = 4;
    std::vector<std::uint8_t> table;
    // Header, empty script and feature lists, one lookup at 18 of two
    // subtables (at 28 and 52).
    FilteredMarksFixture::put(table, {1, 0, 10, 12, 14, 0, 0, 1, 4});
    FilteredMarksFixture::put(table, {2, 0, 2, 10, 34});
    // PairPos format 1: glyph 1 then glyph 4, x advance -100.
    FilteredMarksFixture::put(table, {1, 18, 0x0004, 0, 1, 12});
    FilteredMarksFixture::put(table, {1, kSecond, static_cast<std::uint16_t>(-100)});
    FilteredMarksFixture::put(table, {1, 1, kFirst});
    // PairPos format 1: glyph 1 then 4, -30 (never reached); 4 then 1, -7.
    FilteredMarksFixture::put(table, {1, 26, 0x0004, 0, 2, 14, 20});
    FilteredMarksFixture::put(table, {1, kSecond, static_cast<std::uint16_t>(-30)});
    FilteredMarksFixture::put(table, {1, kFirst, static_cast<std::uint16_t>(-7)});
    FilteredMarksFixture::put(table, {1, 2, kFirst, kSecond});
    ASSERT_EQ(table.size(), 86u);
    const auto span = std::span<const std::uint8_t>(table);
    const auto sets = LookupGlyphSets::of(table, LookupGlyphSets::Table::Gpos);
    const auto index = GposGlyphIndex::of(table);
    const std::vector<std::uint16_t> lookups{0};
    text::font::FaceMemo memo;
    for (const std::size_t length : {2u, 3u, 40u, 131u}) {
        std::vector<std::uint16_t> ids;
        for (std::size_t i = 0; i < length; ++i) ids.push_back(i % 2 == 0 ? kFirst : kSecond);
        for (int way = 0; way < 3; ++way) {
            auto buffer = gpos_buffer(ids);
            const auto done = way == 0 ? apply_gpos_tables(span, std::nullopt, buffer, lookups, kGposTestScript)
                                       : apply_gpos_tables(span, std::nullopt, buffer, lookups, kGposTestScript,
                                                           &memo, &sets, false, nullptr, &index);
            ASSERT_TRUE(done) << gpos_error(done);
            for (std::size_t i = 0; i < length; ++i) {
                const std::int32_t want = i + 1 == length ? 500 : ids[i] == kFirst ? 400 : 493;
                ASSERT_EQ(buffer[i].x_advance, want) << "length " << length << ", glyph " << i << ", way " << way;
            }
        }
    }
}

TEST(GposApply, MarkToLigatureComponents) {
    const GposFontFixture f;
    struct Case {
        std::uint32_t mark_cluster;
        std::optional<std::uint16_t> preset_component;
        std::int32_t x, y;
        std::uint16_t component;
    };
    // Components: 0 at (100, 700), 1 at (400, 720); the mark anchor is (150, 0).
    const Case cases[] = {
        {1, std::nullopt, 400 - 500 - 150, 720, 1},
        {0, std::nullopt, 100 - 500 - 150, 700, 0},
        // A mark written after the last component sits on it (marks of their
        // own cluster follow the letters the ligature took).
        {7, std::nullopt, 400 - 500 - 150, 720, 1},
        {0, std::uint16_t(5), 400 - 500 - 150, 720, 1},  // clamped to the last
    };
    for (const auto& c : cases) {
        auto buffer = gpos_buffer({F_I, ACUTE});
        buffer[0].source_clusters = {0, 1};
        buffer[1].cluster = c.mark_cluster;
        buffer[1].ligature_component = c.preset_component;
        ASSERT_TRUE(f.run(buffer, {kMarkLigature}));
        EXPECT_EQ(buffer[1].x_offset, c.x) << c.mark_cluster;
        EXPECT_EQ(buffer[1].y_offset, c.y) << c.mark_cluster;
        EXPECT_EQ(buffer[1].ligature_component, std::optional<std::uint16_t>(c.component));
        EXPECT_EQ(buffer[1].attached_to, std::optional<std::size_t>(0));
    }
}

TEST(GposApply, HintingDeviceAddsNothing) {
    const GposFontFixture f;
    auto buffer = gpos_buffer({M});
    ASSERT_TRUE(f.run(buffer, {kHinted}));
    EXPECT_EQ(buffer[0].x_advance, 520);
    EXPECT_EQ(buffer[0].x_offset, 0);
}

// The fixture's A: entry (0, 0), exit (500, 0), advance 500. Left to
// right the exit already meets the next entry; right to left the earlier
// A starts at its exit, 500 left of its pen, and the later one ends at its
// entry.
TEST(GposApply, CursiveJoinsExitToEntry) {
    const GposFontFixture f;
    auto ltr = gpos_buffer({A, A, V});
    ASSERT_TRUE(f.run(ltr, {kCursive}));
    EXPECT_EQ(ltr[0].x_advance, 500);
    EXPECT_EQ(ltr[1].x_advance, 500);
    EXPECT_EQ(ltr[1].x_offset, 0);
    EXPECT_EQ(ltr[2].x_advance, 500);  // V has no entry: no join
    auto rtl = gpos_buffer({A, A});
    ASSERT_TRUE(apply_gpos_tables(std::span<const std::uint8_t>(f.gpos), std::span<const std::uint8_t>(f.gdef), rtl,
                                  std::vector<std::uint16_t>{kCursive}, kGposTestScript, nullptr, nullptr, true));
    EXPECT_EQ(rtl[0].x_advance, 0);
    EXPECT_EQ(rtl[0].x_offset, -500);
    EXPECT_EQ(rtl[1].x_advance, 0);
    EXPECT_EQ(rtl[1].x_offset, 0);
    EXPECT_EQ(rtl[0].y_offset, 0);
    EXPECT_EQ(rtl[1].y_offset, 0);
}

// Heights follow the joins once every lookup has run, in either direction,
// and a loop of joins (which a font cannot make, but a buffer can hold)
// ends where it closes.
TEST(GposApply, CursiveHeightsResolveAlongTheJoins) {
    std::vector<PositioningGlyph> buffer(4);
    buffer[1].cursive_parent = 0;
    buffer[1].y_offset = 10;
    buffer[2].cursive_parent = 1;
    buffer[2].y_offset = 5;
    buffer[0].y_offset = 100;
    buffer[3].cursive_parent = 3;  // itself
    buffer[3].y_offset = 7;
    ASSERT_TRUE(resolve_cursive_heights(buffer));
    EXPECT_EQ(buffer[0].y_offset, 100);
    EXPECT_EQ(buffer[1].y_offset, 110);
    EXPECT_EQ(buffer[2].y_offset, 115);
    EXPECT_EQ(buffer[3].y_offset, 7);
    std::vector<PositioningGlyph> backwards(3);
    backwards[0].cursive_parent = 1;
    backwards[0].y_offset = -3;
    backwards[1].cursive_parent = 2;
    backwards[1].y_offset = -4;
    backwards[2].y_offset = 1;
    ASSERT_TRUE(resolve_cursive_heights(backwards));
    EXPECT_EQ(backwards[0].y_offset, -6);
    EXPECT_EQ(backwards[1].y_offset, -3);
    for (const auto& g : backwards) EXPECT_FALSE(g.cursive_parent);
}

TEST(GposApply, Errors) {
    const GposFontFixture f;
    auto buffer = gpos_buffer({A, V});
    EXPECT_EQ(gpos_error(f.run(buffer, {99})), "malformed OpenType GPOS LookupList");
    EXPECT_EQ(gpos_error(apply_gpos_tables(std::nullopt, std::nullopt, buffer, {}, kGposTestScript)), "malformed OpenType GPOS");
    const std::vector<std::uint8_t> junk{0, 1, 0};
    EXPECT_EQ(gpos_error(apply_gpos_tables(std::span<const std::uint8_t>(junk), std::nullopt, buffer, {}, kGposTestScript)),
              "malformed OpenType GPOS");

    // subTableCount 0.
    auto empty = f.gpos;
    const std::size_t hinted = f.lookup_offset(kHinted);
    empty[hinted + 4] = 0;
    empty[hinted + 5] = 0;
    EXPECT_EQ(gpos_error(f.run(buffer, {kHinted}, &empty)), "unsupported GPOS lookup type 0 for script latn");

    // The x placement device made a variation index: no store in this GDEF.
    auto varied = f.gpos;
    const std::size_t sub = hinted + f.u16(f.gpos, hinted + 6);
    const std::uint16_t format = f.u16(f.gpos, sub + 4);
    ASSERT_TRUE(format & 0x10);
    const std::size_t field = sub + 6 + 2 * std::popcount(unsigned(format & 0x0F));
    const std::size_t device = sub + f.u16(f.gpos, field);
    varied[device + 4] = 0x80;
    varied[device + 5] = 0x00;
    auto m = gpos_buffer({M});
    EXPECT_EQ(gpos_error(f.run(m, {kHinted}, &varied)), "malformed OpenType GPOS variation device");
    EXPECT_EQ(gpos_error(f.run(m, {kHinted}, &varied, false)), "malformed OpenType GPOS variation device");

    // An advance pushed past 2^31 − 1.
    auto big = gpos_buffer({M});
    big[0].x_advance = std::numeric_limits<std::int32_t>::max() - 10;
    EXPECT_EQ(gpos_error(f.run(big, {kHinted})), "malformed OpenType GPOS positioning overflow");
}

TEST(GposApply, VariationDeviceThroughTheGdefStore) {
    const GposFontFixture f;
    // The x placement device of the hinted lookup made a variation index
    // (outer, inner) = (0, inner).
    const std::size_t hinted = f.lookup_offset(kHinted);
    const std::size_t sub = hinted + f.u16(f.gpos, hinted + 6);
    const std::uint16_t format = f.u16(f.gpos, sub + 4);
    const std::size_t field = sub + 6 + 2 * std::popcount(unsigned(format & 0x0F));
    const std::size_t device = sub + f.u16(f.gpos, field);
    // GDEF 1.3 whose item variation store (at 18) has one data table (at
    // 18 + 12) of one item and no regions: every delta is 0.
    const std::vector<std::uint8_t> gdef{0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18,
                                         0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 0, 1, 0, 0, 0, 0};
    for (std::uint8_t inner : {0, 1}) {
        auto varied = f.gpos;
        varied[device] = 0;
        varied[device + 1] = 0;
        varied[device + 2] = 0;
        varied[device + 3] = inner;
        varied[device + 4] = 0x80;
        varied[device + 5] = 0x00;
        auto m = gpos_buffer({M});
        const std::vector<std::uint16_t> lookups{kHinted};
        const auto result = apply_gpos_tables(std::span<const std::uint8_t>(varied),
                                              std::span<const std::uint8_t>(gdef), m, lookups, kGposTestScript);
        if (inner == 0) {
            ASSERT_TRUE(result);
            EXPECT_EQ(m[0].x_offset, 0);
            EXPECT_EQ(m[0].x_advance, 520);
        } else {
            EXPECT_EQ(gpos_error(result), "malformed OpenType GPOS variation device");
        }
    }
}

TEST(GposApply, FaceWithoutGposFailsEvenWithoutLookups) {
    auto bytes = text::font::testing::file_bytes(text::font::testing::font_data_path("kern_pairs.ttf"));
    auto face = text::font::FontCollection::parse_face({"kern_pairs.ttf", bytes, 0, {}});
    ASSERT_TRUE(face);
    auto buffer = gpos_buffer({A, V});
    EXPECT_EQ(gpos_error(apply_gpos(*face, buffer, {}, kGposTestScript)), "malformed OpenType GPOS");
}

// Contextual positioning with the first coverages and class tables the
// lookups' glyph sets keep gives what reading the tables gives: installed
// fonts' chained contexts (by coverages, by classes) over seeded random
// runs of the glyphs their letters map to, each contextual lookup alone and
// every lookup together.
TEST(GposKeptLookupData, SameAsReadingTheTablesOnInstalledFonts) {
    const std::string fonts = "/usr/share/fonts/truetype/";
    std::size_t fonts_read = 0, kept_subtables = 0, changed = 0;
    for (const char* file : {"noto/NotoSans-Regular.ttf", "noto/NotoSansArabic-Regular.ttf",
                             "noto/NotoSansDevanagari-Regular.ttf"}) {
        const std::string path = fonts + file;
        if (!std::filesystem::exists(path)) continue;
        const text::font::FontData font{path, text::font::testing::file_bytes(path), 0, {}};
        auto face = text::font::FontCollection::parse_face(font);
        ASSERT_TRUE(face) << path;
        const auto gpos = face->table(make_tag("GPOS")).value_or(std::vector<std::uint8_t>{});
        const auto gdef = face->table(make_tag("GDEF")).value_or(std::vector<std::uint8_t>{});
        ASSERT_GT(gpos.size(), 10u) << path;
        ++fonts_read;
        const auto sets = LookupGlyphSets::of(gpos, LookupGlyphSets::Table::Gpos);
        const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>((gpos[at] << 8) | gpos[at + 1]); };
        // The contextual lookups (extensions unwrapped), and every lookup.
        const std::size_t list = u16(8);
        std::vector<std::vector<std::uint16_t>> runs(1);
        for (std::uint16_t i = 0; i < u16(list); ++i) {
            const std::size_t lookup = list + u16(list + 2 + 2 * i);
            std::uint16_t type = u16(lookup);
            if (type == 9) type = u16(lookup + u16(lookup + 6) + 2);
            runs[0].push_back(i);
            if (type != 7 && type != 8) continue;
            runs.push_back({i});
            for (std::size_t k = 0; k < u16(lookup + 4); ++k)
                kept_subtables += sets.of_lookup(i).subtable_coverage(k) != nullptr ||
                                  sets.of_lookup(i).subtable_classes(k) != nullptr;
        }
        ASSERT_GT(runs.size(), 1u) << path << ": no contextual lookup";
        std::vector<std::uint16_t> pool;
        for (const auto& [first, last] : {std::pair<char32_t, char32_t>{U'A', U'z'}, {0x0300, 0x036F},
                                          {0x0900, 0x097F}, {0x0620, 0x065F}, {0x0670, 0x06D3}})
            for (char32_t c = first; c <= last; ++c)
                if (const std::uint16_t g = face->glyph_index(c)) pool.push_back(g);
        ASSERT_GT(pool.size(), 50u) << path;
        const auto gdef_view = GdefView::parse_kept(gdef);
        std::mt19937 random(238);
        for (int trial = 0; trial < 600; ++trial) {
            std::vector<PositioningGlyph> plain;
            const std::size_t length = 1 + random() % 10;
            for (std::size_t i = 0; i < length; ++i) {
                PositioningGlyph g;
                g.glyph_id = pool[random() % pool.size()];
                g.cluster = static_cast<std::uint32_t>(i);
                g.source_clusters = {g.cluster};
                g.x_advance = 500;
                plain.push_back(g);
            }
            const auto before = plain;
            auto kept = plain;
            const std::vector<std::uint16_t>& lookups = runs[trial % runs.size()];
            const auto gdef_span = gdef.empty() ? std::nullopt : std::optional<std::span<const std::uint8_t>>(gdef);
            const auto a = apply_gpos_tables(std::span<const std::uint8_t>(gpos), gdef_span, plain, lookups,
                                             make_tag("latn"));
            const auto b = apply_gpos_tables(std::span<const std::uint8_t>(gpos), gdef_span, kept, lookups,
                                             make_tag("latn"), nullptr, &sets, false,
                                             gdef_view ? &*gdef_view : nullptr);
            ASSERT_EQ(bool(a), bool(b)) << path << " trial " << trial;
            if (!a) {
                EXPECT_EQ(a.error().message(), b.error().message()) << path << " trial " << trial;
                continue;
            }
            const auto same = [](const PositioningGlyph& x, const PositioningGlyph& y) {
                return x.attached_to == y.attached_to && x.ligature_component == y.ligature_component &&
                       x.offset_from_target == y.offset_from_target && x.cursive_parent == y.cursive_parent &&
                       x.x_advance == y.x_advance && x.y_advance == y.y_advance && x.x_offset == y.x_offset &&
                       x.y_offset == y.y_offset && x.glyph_id == y.glyph_id;
            };
            ASSERT_TRUE(std::equal(plain.begin(), plain.end(), kept.begin(), same)) << path << " trial " << trial;
            if (lookups.size() == 1 && !std::equal(plain.begin(), plain.end(), before.begin(), same)) ++changed;
        }
    }
    if (fonts_read == 0) GTEST_SKIP() << "none of the Noto fonts is installed";
    EXPECT_GT(kept_subtables, 0u);
    // Contextual lookups alone do position some runs, or the comparison says little.
    EXPECT_GT(changed, 0u);
}

// Spans positioned with the face's kept data (its memo of validated
// lookups, glyph sets, glyph index with its pair matrices, and GDEF view)
// come out as reading the tables afresh: installed fonts' kerning by glyph
// pairs skipping marks (Noto Sans Hebrew) and by class pairs (DejaVu
// Sans), each pair lookup alone, all of them, and every lookup (marks
// too), over seeded random runs of letters and marks of 1 to 40 glyphs and
// of paragraphs of 60 to 299 (some of them without marks), some of which
// overflow an advance.
TEST(GposKeptLookupData, KerningOfSpansAsReadingTheTables) {
    const std::string fonts = "/usr/share/fonts/truetype/";
    std::size_t fonts_read = 0, kerned = 0, across_marks = 0, overflows = 0, matrices = 0;
    for (const char* file : {"noto/NotoSansHebrew-Regular.ttf", "dejavu/DejaVuSans.ttf"}) {
        const std::string path = fonts + file;
        if (!std::filesystem::exists(path)) continue;
        const text::font::FontData font{path, text::font::testing::file_bytes(path), 0, {}};
        auto face = text::font::FontCollection::parse_face(font);
        ASSERT_TRUE(face) << path;
        const auto gpos = face->table(make_tag("GPOS")).value_or(std::vector<std::uint8_t>{});
        const auto gdef = face->table(make_tag("GDEF")).value_or(std::vector<std::uint8_t>{});
        ASSERT_GT(gpos.size(), 10u) << path;
        ASSERT_FALSE(gdef.empty()) << path;
        ++fonts_read;
        const auto sets = LookupGlyphSets::of(gpos, LookupGlyphSets::Table::Gpos);
        const auto index = GposGlyphIndex::of(gpos);
        const auto gdef_view = GdefView::parse_kept(gdef);
        ASSERT_TRUE(gdef_view) << path;
        const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>((gpos[at] << 8) | gpos[at + 1]); };
        const std::size_t list = u16(8);
        std::vector<std::vector<std::uint16_t>> runs(2);  // every lookup; every pair lookup
        for (std::uint16_t i = 0; i < u16(list); ++i) {
            const std::size_t lookup = list + u16(list + 2 + 2 * i);
            std::uint16_t type = u16(lookup);
            if (type == 9) type = u16(lookup + u16(lookup + 6) + 2);
            runs[0].push_back(i);
            if (type != 2) continue;
            runs[1].push_back(i);
            runs.push_back({i});
            if (const auto kept = index.lookup(i))
                for (const GposSubtable& sub : kept->subtables) matrices += index.pair_matrix(sub.offset) != nullptr;
        }
        ASSERT_GT(runs.size(), 2u) << path << ": no pair lookup";
        std::vector<std::uint16_t> letters, marks;
        for (const auto& [first, last] : {std::pair<char32_t, char32_t>{U'A', U'z'}, {0x0300, 0x036F},
                                          {0x05B0, 0x05C7}, {0x05D0, 0x05EA}, {0x0391, 0x03C9}, {0x0410, 0x044F}})
            for (char32_t c = first; c <= last; ++c)
                if (const std::uint16_t g = face->glyph_index(c)) (gdef_view->glyph_class(g) == 3 ? marks : letters).push_back(g);
        ASSERT_GT(letters.size(), 20u) << path;
        ASSERT_GT(marks.size(), 5u) << path;
        const auto gdef_span = std::optional<std::span<const std::uint8_t>>(gdef);
        const auto same = [](const PositioningGlyph& x, const PositioningGlyph& y) {
            return x.attached_to == y.attached_to && x.ligature_component == y.ligature_component &&
                   x.offset_from_target == y.offset_from_target && x.cursive_parent == y.cursive_parent &&
                   x.x_advance == y.x_advance && x.y_advance == y.y_advance && x.x_offset == y.x_offset &&
                   x.y_offset == y.y_offset && x.glyph_id == y.glyph_id;
        };
        text::font::FaceMemo memo;
        std::mt19937 random(4111);
        for (int trial = 0; trial < 3400; ++trial) {
            std::vector<PositioningGlyph> fresh;
            const bool paragraph = trial >= 3000;
            const std::size_t length = paragraph ? 60 + random() % 240 : trial % 8 == 7 ? 33 + random() % 8 : 1 + random() % 8;
            // (Half the paragraphs hold no mark, as most text does.)
            const bool with_marks = !paragraph || trial % 2 == 0;
            for (std::size_t i = 0; i < length; ++i) {
                PositioningGlyph g;
                g.glyph_id = with_marks && random() % 4 == 0 ? marks[random() % marks.size()]
                                                             : letters[random() % letters.size()];
                g.cluster = static_cast<std::uint32_t>(i);
                g.source_clusters = {g.cluster};
                g.x_advance = 500;
                fresh.push_back(g);
            }
            // Advances at the ends of the range: kerning either way overflows.
            if (trial % 25 == 24)
                for (PositioningGlyph& g : fresh)
                    g.x_advance = trial % 50 == 49 ? std::numeric_limits<std::int32_t>::max() - 5
                                                   : std::numeric_limits<std::int32_t>::min() + 5;
            const auto before = fresh;
            auto kept = fresh;
            const std::vector<std::uint16_t>& lookups = runs[trial % runs.size()];
            const auto a = apply_gpos_tables(std::span<const std::uint8_t>(gpos), gdef_span, fresh, lookups,
                                             make_tag("latn"));
            // The first call with a list validates its lookups; later ones
            // read the face's kept records.
            const auto b = apply_gpos_tables(std::span<const std::uint8_t>(gpos), gdef_span, kept, lookups,
                                             make_tag("latn"), &memo, &sets, false, &*gdef_view, &index);
            ASSERT_EQ(bool(a), bool(b)) << path << " trial " << trial;
            if (!a) {
                EXPECT_EQ(a.error().message(), b.error().message()) << path << " trial " << trial;
                ++overflows;
            }
            ASSERT_TRUE(std::equal(fresh.begin(), fresh.end(), kept.begin(), same)) << path << " trial " << trial;
            if (!a || lookups.size() != 1) continue;
            for (std::size_t i = 0; i + 2 < length; ++i) {
                if (same(fresh[i], before[i])) continue;
                ++kerned;
                // A kerned glyph whose next glyph is a mark was kerned with
                // the letter after the marks.
                if (gdef_view->glyph_class(fresh[i + 1].glyph_id) == 3) ++across_marks;
            }
        }
    }
    if (fonts_read == 0) GTEST_SKIP() << "neither font is installed";
    // Kerning did apply, also across marks, and overflows were refused alike:
    // else the comparison says little.
    EXPECT_GT(kerned, 100u);
    EXPECT_GT(across_marks, 0u);
    EXPECT_GT(overflows, 10u);
    // Pairs by glyph (Noto Sans Hebrew's) were read from the face's matrix.
    EXPECT_GT(matrices, 0u);
}

}  // namespace
}  // namespace qv::text::shaping
