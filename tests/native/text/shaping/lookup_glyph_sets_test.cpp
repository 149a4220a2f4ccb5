#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gsub_fixture.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"

namespace qv::text::shaping {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = LookupGlyphSets::Table;

void put_table_u16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes table_u16s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (const std::uint32_t v : values) put_table_u16(out, v);
    return out;
}

// A layout table with `lookups` lookups of one type, all pointing at the
// same subtable (offsets in it count from its start).
Bytes layout_table_with(std::uint16_t type, const Bytes& subtable, std::size_t lookups = 1) {
    Bytes out = table_u16s({1, 0, 0, 0, 10});  // version 1.0, no scripts or features, LookupList at 10
    put_table_u16(out, static_cast<std::uint32_t>(lookups));
    const std::size_t list_size = 2 + 2 * lookups;
    for (std::size_t i = 0; i < lookups; ++i) put_table_u16(out, static_cast<std::uint32_t>(list_size));
    // One lookup record: type, flags, one subtable right after it.
    for (const std::uint32_t v : {std::uint32_t{type}, 0u, 1u, 8u}) put_table_u16(out, v);
    out.insert(out.end(), subtable.begin(), subtable.end());
    return out;
}

Bytes joined_bytes(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kListedCoverage = table_u16s({1, 3, 3, 70, 200});
const Bytes kRangeCoverage = table_u16s({2, 2, 60, 130, 0, 500, 500, 71});
// Single substitution format 1 (and GPOS single format 1, value format 0):
// format, coverage offset 6, one more field.
const Bytes kSingleListed = joined_bytes(table_u16s({1, 6, 0}), kListedCoverage);
const Bytes kSingleRanges = joined_bytes(table_u16s({1, 6, 0}), kRangeCoverage);

struct Case {
    const char* name;
    Kind kind;
    Bytes table;
    std::vector<std::uint16_t> in, out;
};

TEST(LookupGlyphSets, FirstCoverageOfEachSubtable) {
    const std::vector<Case> cases = {
        {"listed", Kind::Gsub, layout_table_with(1, kSingleListed), {3, 70, 200}, {0, 2, 4, 69, 71, 199, 201, 65535}},
        {"ranges across words", Kind::Gsub, layout_table_with(1, kSingleRanges), {60, 63, 64, 127, 128, 130, 500},
         {0, 59, 131, 499, 501, 65535}},
        {"ligature", Kind::Gsub, layout_table_with(4, kSingleListed), {3, 70, 200}, {4}},
        // Chained context format 3: the first input coverage, not the backtrack one.
        {"chain context", Kind::Gsub, layout_table_with(6, joined_bytes(table_u16s({3, 1, 14, 1, 20, 0, 0}),
                                                             joined_bytes(table_u16s({1, 1, 9}), table_u16s({1, 1, 5})))),
         {5}, {9, 0}},
        // An extension: the wrapped subtable's coverage.
        {"extension", Kind::Gsub, layout_table_with(7, joined_bytes(table_u16s({1, 1, 0, 8}), kSingleListed)), {3, 70, 200}, {4}},
        {"gpos single", Kind::Gpos, layout_table_with(1, kSingleRanges), {60, 130, 500}, {59, 131}},
        {"gpos extension", Kind::Gpos, layout_table_with(9, joined_bytes(table_u16s({1, 2, 0, 8}), kSingleListed)), {3, 200}, {4}},
        // Tried at every glyph: what applying them does (an error, or
        // stopping the lookup) must not change.
        {"coverage past the table", Kind::Gsub, layout_table_with(1, table_u16s({1, 600, 0})), {0, 3, 65535}, {}},
        // Context format 1: its coverage, where a single substitution has it.
        {"context", Kind::Gsub, layout_table_with(5, kSingleListed), {3, 70, 200}, {4}},
        {"unknown type", Kind::Gsub, layout_table_with(9, kSingleListed), {0, 4, 65535}, {}},
        // Contextual positioning starts at its first input glyph too.
        {"gpos contextual", Kind::Gpos, layout_table_with(7, kSingleListed), {3, 70, 200}, {0, 4}},
        {"gpos chain context", Kind::Gpos, layout_table_with(8, joined_bytes(table_u16s({3, 1, 14, 1, 20, 0, 0}),
                                                                   joined_bytes(table_u16s({1, 1, 9}), table_u16s({1, 1, 5})))),
         {5}, {9, 0}},
        {"gpos contextual extension", Kind::Gpos,
         layout_table_with(9, joined_bytes(table_u16s({1, 7, 0, 8}), kSingleListed)), {3, 70, 200}, {4}},
        {"gpos contextual, unknown format", Kind::Gpos, layout_table_with(7, table_u16s({4, 6, 0})), {0, 4, 65535}, {}},
        {"truncated subtable", Kind::Gsub, layout_table_with(1, table_u16s({1})), {0, 9}, {}},
    };
    for (const Case& c : cases) {
        const auto sets = LookupGlyphSets::of(c.table, c.kind);
        const GlyphSet& set = sets.of_lookup(0);
        for (const std::uint16_t g : c.in) EXPECT_TRUE(set.contains(g)) << c.name << " " << g;
        for (const std::uint16_t g : c.out) EXPECT_FALSE(set.contains(g)) << c.name << " " << g;
        EXPECT_TRUE(sets.of_lookup(1).contains(12345)) << c.name << ": past the list";
        // The bits a pass's skips read answer as the set, past its last word too.
        if (!set.every()) {
            const GlyphSet::Bits bits = set.bits();
            for (const auto* ids : {&c.in, &c.out})
                for (const std::uint16_t g : *ids) EXPECT_EQ(bits.holds(g), set.contains(g)) << c.name << " " << g;
        }
    }
}

TEST(LookupGlyphSets, TotalSizeIsCapped) {
    // Each set needs 1024 words for glyph 65535: the first lookups get an
    // exact set, those past the cap are tried everywhere.
    const auto table = layout_table_with(1, joined_bytes(table_u16s({1, 6, 0}), table_u16s({1, 1, 65535})), 300);
    const auto sets = LookupGlyphSets::of(table, Kind::Gsub);
    EXPECT_TRUE(sets.of_lookup(0).contains(65535));
    EXPECT_FALSE(sets.of_lookup(0).contains(0));
    EXPECT_TRUE(sets.of_lookup(299).contains(65535));
    EXPECT_TRUE(sets.of_lookup(299).contains(0));
}

// A ligature subtable keeps the digest of its second components only where
// no glyph its coverage gives can meet a set that reads badly or a
// ligature of one component: there the digest alone may rule a set out.
TEST(LookupGlyphSets, LigatureSubtablesKeepTheirSecondComponents) {
    struct SecondsCase {
        const char* name;
        Bytes subtable;
        bool kept;
        std::vector<std::uint16_t> in, out;
    };
    // Format 1, coverage at 28, one set at 8 with two ligatures: 40 of
    // (3, 9), 41 of (3, 11, 12); the coverage lists glyph 3.
    const Bytes two_ligatures = table_u16s({1, 28, 1, 8, 2, 6, 12, 40, 2, 9, 41, 3, 11, 12, 1, 1, 3});
    const std::vector<SecondsCase> cases = {
        {"second components", two_ligatures, true, {9, 11}, {3, 10, 12, 100}},
        // The first ligature's offset is 0: passed over when applied.
        {"a ligature that does not read",
         table_u16s({1, 28, 1, 8, 2, 0, 12, 40, 2, 9, 41, 3, 11, 12, 1, 1, 3}), true, {11}, {9}},
        {"a ligature of one component", table_u16s({1, 16, 1, 8, 1, 4, 40, 1, 1, 1, 3}), false, {}, {}},
        {"a set at offset 0", table_u16s({1, 28, 1, 0, 2, 6, 12, 40, 2, 9, 41, 3, 11, 12, 1, 1, 3}), false, {}, {}},
        // Glyph 5 has coverage index 1, past the one set.
        {"coverage past the sets", table_u16s({1, 28, 1, 8, 2, 6, 12, 40, 2, 9, 41, 3, 11, 12, 1, 2, 3, 5}), false,
         {}, {}},
        {"a range's index past the sets", table_u16s({1, 28, 1, 8, 2, 6, 12, 40, 2, 9, 41, 3, 11, 12, 2, 1, 3, 4, 0}),
         false, {}, {}},
        {"ligature set count past the table", table_u16s({1, 8, 90, 8, 1, 1, 3}), false, {}, {}},
        {"format 2", table_u16s({2, 28, 1, 8, 2, 6, 12, 40, 2, 9, 41, 3, 11, 12, 1, 1, 3}), false, {}, {}},
    };
    for (const SecondsCase& c : cases) {
        const auto sets = LookupGlyphSets::of(layout_table_with(4, c.subtable), Kind::Gsub);
        const GlyphDigest* seconds = sets.of_lookup(0).subtable_second_digest(0);
        ASSERT_EQ(seconds != nullptr, c.kept) << c.name;
        if (!seconds) continue;
        for (const std::uint16_t g : c.in) EXPECT_TRUE(seconds->may_hold(g)) << c.name << " " << g;
        for (const std::uint16_t g : c.out) EXPECT_FALSE(seconds->may_hold(g)) << c.name << " " << g;
    }
    // Other subtables keep none.
    const auto single = LookupGlyphSets::of(layout_table_with(1, kSingleListed), Kind::Gsub);
    EXPECT_EQ(single.of_lookup(0).subtable_second_digest(0), nullptr);
}

// A context or chained context subtable keeps what the glyph after the
// first must match (a rule's second input element, else its first
// lookahead one) only where every rule needs such a glyph.
TEST(LookupGlyphSets, ContextSubtablesKeepWhatTheNextGlyphMatches) {
    struct NextCase {
        const char* name;
        std::uint16_t type;
        Bytes subtable;
        bool kept;
        std::vector<std::uint16_t> in, out;
    };
    const std::vector<NextCase> cases = {
        // Context format 3: input coverages {5}, {7, 8}.
        {"coverages", 5, table_u16s({3, 2, 0, 10, 16, 1, 1, 5, 1, 2, 7, 8}), true, {7, 8}, {5, 9}},
        {"one input glyph", 5, table_u16s({3, 1, 0, 8, 1, 1, 5}), false, {}, {}},
        // Chained format 3: input {5}, then nothing (the backtrack {9} reads behind).
        {"no glyph after the input", 6,
         joined_bytes(table_u16s({3, 1, 14, 1, 20, 0, 0}), joined_bytes(table_u16s({1, 1, 9}), table_u16s({1, 1, 5}))),
         false, {}, {}},
        // Chained format 3: input {5}, lookahead {6}.
        {"lookahead", 6, table_u16s({3, 0, 1, 14, 1, 20, 0, 1, 1, 5, 1, 1, 6}), true, {6}, {5}},
        // Context format 1: the rule for glyph 5 takes glyph 33 next.
        {"glyphs", 5, table_u16s({1, 18, 1, 8, 1, 4, 2, 0, 33, 1, 1, 5}), true, {33}, {5, 34}},
        // Context format 2: the rule of class 1 (glyph 50) takes class 2
        // (glyphs 40 to 45) next.
        {"classes", 5, table_u16s({2, 22, 28, 2, 0, 12, 1, 4, 2, 0, 2, 1, 1, 50, 2, 2, 40, 45, 2, 50, 50, 1}), true,
         {40, 45}, {39, 46, 50}},
        // Class 0 is every glyph the definition does not list.
        {"class 0", 5, table_u16s({2, 22, 28, 2, 0, 12, 1, 4, 2, 0, 0, 1, 1, 50, 2, 2, 40, 45, 2, 50, 50, 1}), false,
         {}, {}},
        // A rule of no glyphs does not read and is passed over; with none
        // left, no glyph can follow.
        {"no rule reads", 5, table_u16s({1, 18, 1, 8, 1, 4, 0, 0, 33, 1, 1, 5}), true, {}, {5, 33}},
    };
    for (const NextCase& c : cases) {
        const auto sets = LookupGlyphSets::of(layout_table_with(c.type, c.subtable), Kind::Gsub);
        const GlyphDigest* next = sets.of_lookup(0).subtable_second_digest(0);
        ASSERT_EQ(next != nullptr, c.kept) << c.name;
        if (!next) continue;
        for (const std::uint16_t g : c.in) EXPECT_TRUE(next->may_hold(g)) << c.name << " " << g;
        for (const std::uint16_t g : c.out) EXPECT_FALSE(next->may_hold(g)) << c.name << " " << g;
    }
}

// GSUB subtables and GPOS contextual ones keep their first coverage by
// glyph id (the chain rule's first input coverage, not its backtrack one);
// other GPOS subtables (kept by the face's positioning index), unreadable
// coverages and subtables past the size cap search the table instead.
TEST(LookupGlyphSets, SubtablesKeepTheirFirstCoverageByGlyphId) {
    struct KeptCase {
        const char* name;
        Kind kind;
        Bytes table;
        std::vector<std::uint16_t> covered, not_covered;  // empty covered: nothing kept
    };
    const Bytes chain = layout_table_with(6, joined_bytes(table_u16s({3, 1, 14, 1, 20, 0, 0}),
                                                          joined_bytes(table_u16s({1, 1, 9}), table_u16s({1, 1, 5}))));
    const std::vector<KeptCase> cases = {
        {"single", Kind::Gsub, layout_table_with(1, kSingleListed), {3, 70, 200}, {0, 4, 69, 201, 65535}},
        {"ranges", Kind::Gsub, layout_table_with(1, kSingleRanges), {60, 130, 500}, {59, 131, 499, 501}},
        {"chain context", Kind::Gsub, chain, {5}, {9, 4, 6}},
        {"extension", Kind::Gsub, layout_table_with(7, joined_bytes(table_u16s({1, 1, 0, 8}), kSingleListed)),
         {3, 70, 200}, {4}},
        {"gpos single", Kind::Gpos, layout_table_with(1, kSingleRanges), {}, {}},
        {"gpos contextual", Kind::Gpos, layout_table_with(7, kSingleListed), {3, 70, 200}, {0, 4, 201}},
        {"gpos chain context", Kind::Gpos, layout_table_with(8, joined_bytes(table_u16s({3, 1, 14, 1, 20, 0, 0}),
                                                                   joined_bytes(table_u16s({1, 1, 9}), table_u16s({1, 1, 5})))),
         {5}, {9, 4, 6}},
        {"gpos contextual extension", Kind::Gpos,
         layout_table_with(9, joined_bytes(table_u16s({1, 7, 0, 8}), kSingleListed)), {3, 70, 200}, {4}},
        {"gpos pair extension", Kind::Gpos,
         layout_table_with(9, joined_bytes(table_u16s({1, 2, 0, 8}), kSingleListed)), {}, {}},
        {"coverage past the table", Kind::Gsub, layout_table_with(1, table_u16s({1, 600, 0})), {}, {}},
        {"out of order", Kind::Gsub,
         layout_table_with(1, joined_bytes(table_u16s({1, 6, 0}), table_u16s({1, 2, 9, 3}))), {}, {}},
    };
    for (const KeptCase& c : cases) {
        const auto sets = LookupGlyphSets::of(c.table, c.kind);
        const CoverageIndex* kept = sets.of_lookup(0).subtable_coverage(0);
        EXPECT_EQ(kept != nullptr, !c.covered.empty()) << c.name;
        EXPECT_EQ(sets.of_lookup(0).subtable_coverage(1), nullptr) << c.name << ": past the subtables";
        if (!kept) continue;
        for (const std::uint16_t g : c.covered) EXPECT_TRUE(kept->index(g)) << c.name << " " << g;
        for (const std::uint16_t g : c.not_covered) EXPECT_FALSE(kept->index(g)) << c.name << " " << g;
    }
    // Every lookup spans 8,000 glyph ids: the first 65 are kept (1 MiB in
    // all), the rest are searched, and still hold their glyphs.
    const auto wide = layout_table_with(1, joined_bytes(table_u16s({1, 6, 0}), table_u16s({1, 2, 100, 8099})), 80);
    const auto sets = LookupGlyphSets::of(wide, Kind::Gsub);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < 80; ++i) {
        kept += sets.of_lookup(i).subtable_coverage(0) != nullptr;
        EXPECT_TRUE(sets.of_lookup(i).contains(8099)) << i;
    }
    EXPECT_EQ(kept, (std::size_t{1} << 19) / 8000);
    // 20,000 lookups of one glyph each: the first 16,384 subtables have a
    // place for kept data, the rest are searched and still hold their glyph.
    const auto many = layout_table_with(1, joined_bytes(table_u16s({1, 6, 0}), table_u16s({1, 1, 7})), 20000);
    const auto many_sets = LookupGlyphSets::of(many, Kind::Gsub);
    std::size_t places = 0;
    for (std::size_t i = 0; i < 20000; ++i) {
        const CoverageIndex* index = many_sets.of_lookup(i).subtable_coverage(0);
        places += index != nullptr;
        if (index) {
            EXPECT_TRUE(index->index(7)) << i;
        }
        EXPECT_TRUE(many_sets.of_lookup(i).contains(7)) << i;
        EXPECT_FALSE(many_sets.of_lookup(i).contains(8)) << i;
    }
    EXPECT_EQ(places, std::size_t{1} << 14);
}

TEST(LookupGlyphSets, AGlyphOutsideTheSetIsLeftAsItIs) {
    using testing::buffer;
    using testing::GsubFixture;
    using testing::glyph_names;
    using testing::names_of;
    std::size_t excluded = 0;
    for (const char* file : {"gsub_basic.ttf", "gsub_chain.ttf", "gsub_attach.ttf", "gsub_extension.ttf",
                             "gsub_reordered.ttf"}) {
        const GsubFixture font(file);
        const auto sets = LookupGlyphSets::of(font.gsub_bytes, Kind::Gsub);
        for (std::size_t index = 0; index < font.gsub->lookup_count(); ++index) {
            const auto lookup = font.gsub->lookup(index);
            ASSERT_TRUE(lookup) << file;
            for (std::size_t g = 1; g < glyph_names().size(); ++g) {
                if (sets.of_lookup(index).contains(static_cast<std::uint16_t>(g))) continue;
                ++excluded;
                // The glyph at 1 of a buffer whose neighbours every lookup
                // of the fixtures reads as context.
                for (const auto& [before, after] : {std::pair{"a", "b"}, {"f", "i"}, {"A", "m"}}) {
                    auto glyphs = buffer({before, glyph_names()[g], after, "c"});
                    const auto untouched = names_of(glyphs);
                    auto n = apply_lookup_at(font.context(), index, *lookup, glyphs, 1, 0);
                    ASSERT_TRUE(n) << file << " " << index;
                    EXPECT_EQ(*n, 0u) << file << " lookup " << index << " at " << glyph_names()[g];
                    EXPECT_EQ(names_of(glyphs), untouched) << file << " lookup " << index;
                }
            }
        }
    }
    EXPECT_GT(excluded, 100u);  // the sets do leave glyphs out
}

}  // namespace
}  // namespace qv::text::shaping

namespace qv::text::shaping {
namespace {

// A digest may say "maybe" for disjoint collections, never "none" for two
// that share a glyph: checked against the collections themselves on seeded
// random glyph ranges (ids up to 65535, ranges wrapping every mask).
TEST(GlyphDigest, NeverMissesACommonGlyph) {
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::size_t told_apart = 0, shared_rounds = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
        GlyphDigest set;
        const int count = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < count; ++i) {
            const auto first = static_cast<std::uint16_t>(next() % 65536);
            const auto length = static_cast<std::uint32_t>(next() % (round % 3 == 0 ? 1200 : 40));
            const auto last = static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, first + length));
            ranges.emplace_back(first, last);
            set.add_range(first, last);
        }
        GlyphDigest buffer;
        bool shares = false;
        for (int i = 0; i < 6; ++i) {
            auto glyph = static_cast<std::uint16_t>(next() % 65536);
            // Every other round one glyph lies inside one of the ranges.
            if (i == 0 && round % 2 == 0) {
                const auto& [first, last] = ranges[next() % ranges.size()];
                glyph = static_cast<std::uint16_t>(first + next() % (last - first + 1u));
            }
            buffer.add(glyph);
            for (const auto& [first, last] : ranges) shares = shares || (glyph >= first && glyph <= last);
        }
        if (shares) EXPECT_TRUE(buffer.may_share_with(set)) << "round " << round;
        else told_apart += !buffer.may_share_with(set);
        shared_rounds += shares;
    }
    // It pays only if it tells most small disjoint collections apart.
    EXPECT_GE(shared_rounds, 1000u);
    EXPECT_GT(told_apart, 300u);
    EXPECT_TRUE(GlyphDigest::full().may_share_with(GlyphDigest::full()));
    GlyphDigest one;
    one.add(7);
    EXPECT_FALSE(GlyphDigest{}.may_share_with(one));
}

// may_hold answers for one glyph what a digest of that glyph alone and
// may_share_with answer, and a glyph added alone is the same as a range of
// one: every glyph id, on seeded random digests.
TEST(GlyphDigest, HoldsAGlyphAsItsOwnDigestWouldShare) {
    std::mt19937 random(17);
    std::size_t held = 0, not_held = 0;
    for (int round = 0; round < 40; ++round) {
        GlyphDigest added, ranged;
        std::vector<std::uint16_t> glyphs;
        for (std::size_t i = 0, n = 1 + random() % 12; i < n; ++i) {
            const auto glyph = static_cast<std::uint16_t>(random() % (round % 2 ? 65536 : 700));
            glyphs.push_back(glyph);
            added.add(glyph);
            ranged.add_range(glyph, glyph);
        }
        for (std::uint32_t g = 0; g < 65536; ++g) {
            const auto glyph = static_cast<std::uint16_t>(g);
            GlyphDigest alone;
            alone.add(glyph);
            ASSERT_EQ(added.may_hold(glyph), alone.may_share_with(added)) << "round " << round << " glyph " << g;
            ASSERT_EQ(added.may_hold(glyph), ranged.may_hold(glyph)) << "round " << round << " glyph " << g;
            held += added.may_hold(glyph);
            not_held += !added.may_hold(glyph);
        }
        for (const std::uint16_t glyph : glyphs) EXPECT_TRUE(added.may_hold(glyph));
    }
    EXPECT_GT(not_held, held);  // it does tell glyphs apart
}

TEST(GlyphDigest, SetsCarryTheDigestOfTheirGlyphs) {
    const auto sets = LookupGlyphSets::of(layout_table_with(1, kSingleRanges), Kind::Gsub);
    for (const std::uint16_t glyph : {60, 63, 64, 127, 130, 500}) {
        GlyphDigest held;
        held.add(glyph);
        EXPECT_TRUE(held.may_share_with(sets.of_lookup(0).digest())) << glyph;
    }
    GlyphDigest held;
    held.add(3);
    EXPECT_TRUE(held.may_share_with(sets.of_lookup(1).digest())) << "every glyph, past the list";
}

// Each subtable's first coverage has a digest of its own; a subtable that
// cannot be read that way (and any after it) is tried at every glyph.
TEST(GlyphDigest, EachSubtableKeepsItsFirstCoverage) {
    struct SubtableCase {
        const char* name;
        Kind kind;
        Bytes table;
        std::vector<std::uint16_t> held, not_held;
    };
    const std::vector<SubtableCase> cases = {
        {"single", Kind::Gsub, layout_table_with(1, kSingleListed), {3, 70, 200}, {1000}},
        {"gpos pair-like", Kind::Gpos, layout_table_with(2, kSingleListed), {3, 70, 200}, {1000}},
        {"gpos chain context", Kind::Gpos, layout_table_with(8, joined_bytes(table_u16s({3, 1, 14, 1, 20, 0, 0}),
                                                                   joined_bytes(table_u16s({1, 1, 9}), table_u16s({1, 1, 5})))),
         {5}, {9 + 64 * 3}},
        {"coverage past the table", Kind::Gsub, layout_table_with(1, table_u16s({1, 600, 0})), {0, 3, 1000, 65535}, {}},
        {"unknown type", Kind::Gsub, layout_table_with(9, kSingleListed), {0, 1000, 65535}, {}},
    };
    for (const SubtableCase& c : cases) {
        const auto sets = LookupGlyphSets::of(c.table, c.kind);
        const GlyphDigest& first = sets.of_lookup(0).subtable_digest(0);
        for (const std::uint16_t g : c.held) EXPECT_TRUE(first.may_hold(g)) << c.name << " " << g;
        for (const std::uint16_t g : c.not_held) EXPECT_FALSE(first.may_hold(g)) << c.name << " " << g;
        EXPECT_TRUE(sets.of_lookup(0).subtable_digest(1).may_hold(1000)) << c.name << ": past the subtables";
    }
}

}  // namespace
}  // namespace qv::text::shaping
