/*
 * Checks that the arrays and records GposGlyphIndex prepares ahead of time answer exactly as a
 * direct reading of the font tables does, and that none are made for tables they cannot stand in
 * for. The first tests build small coverage, class and pair tables byte by byte and compare glyph
 * by glyph; later ones take whole GPOS tables, from a fixture font and from installed fonts where
 * present. The last group runs apply_gpos_tables twice on equal glyph runs, one plain and one with
 * the index, and compares positions and error messages. That call changes its run in place, so the
 * copies are made before the first call. Several tests end with a floor on a counter, so that a
 * run which compared almost nothing fails.
 */
#include "text/shaping/gpos_glyph_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "font_test_data.hpp"
#include "text/font/face_memo.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/gpos_apply.hpp"
#include "text/shaping/layout_table.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest std::size_t, passed as the byte cap where only the form of a table should decide
// whether it is kept.
constexpr std::size_t kAnySize = ~std::size_t{0};

// Appends the low 16 bits of v, high byte first, as font tables store them: 0xFF9C becomes FF 9C.
// Higher bits are dropped without notice, so callers keep counts and offsets below 65536.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// Writes the glyphs in the order given, neither sorting nor removing repeats, since the tests need
// malformed lists too. {3, 5, 9} gives ten bytes: format 1, count 3, then three glyph ids.
Bytes coverage_format1(const std::vector<std::uint16_t>& glyphs) {
    Bytes b;
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(glyphs.size()));
    for (const std::uint16_t g : glyphs) put16(b, g);
    return b;
}

// Both ends are inclusive, so {2, 4, 0} covers three glyphs. Nothing requires first <= last; one
// case reverses them on purpose.
struct Range {
    std::uint16_t first, last, value;  // value: start coverage index, or class
};

// Coverage format 2 and class definition format 2 share this layout, a count followed by six-byte
// records, so one builder serves both and only the reader decides what the third number means.
Bytes ranges_table(const std::vector<Range>& ranges) {
    Bytes b;
    put16(b, 2);
    put16(b, static_cast<std::uint32_t>(ranges.size()));
    for (const Range& r : ranges) {
        put16(b, r.first);
        put16(b, r.last);
        put16(b, r.value);
    }
    return b;
}

// Classes are assigned to consecutive glyphs from start. With start 40 and {1, 0, 2, 7}, glyph 42
// has class 2, while glyph 41 is listed with class 0.
Bytes classes_format1(std::uint16_t start, const std::vector<std::uint16_t>& classes) {
    Bytes b;
    put16(b, 1);
    put16(b, start);
    put16(b, static_cast<std::uint32_t>(classes.size()));
    for (const std::uint16_t c : classes) put16(b, c);
    return b;
}

// Every glyph id up to `last` (and the last id) answers as the search answers.
void expect_same_coverage(const Bytes& table, const CoverageIndex& dense, const std::string& name,
                          std::uint32_t last = 0xFFFF) {
    const Coverage plain{ByteReader(table), 0};
    // After `last` the loop jumps straight to 0xFFFF. With last = 4096 it tests 0 to 4096 and then
    // the top id, 4098 glyphs in place of 65536.
    for (std::uint32_t g = 0; g <= 0xFFFF; g = g == last ? 0xFFFF : g + 1) {
        const auto glyph = static_cast<std::uint16_t>(g);
        const auto searched = plain.index(glyph);
        ASSERT_EQ(dense.index(glyph), searched) << name << " glyph " << g;
        // find() is the form without an optional: -1 stands for a glyph that is not covered,
        // otherwise the coverage index as an int. Both forms have to agree with the search.
        ASSERT_EQ(dense.find(glyph), searched ? int{*searched} : -1) << name << " glyph " << g;
        // Needed when last is 0xFFFF: the step expression would then give 0xFFFF again and the
        // loop would never end.
        if (g == 0xFFFF) break;
    }
}

// The class counterpart of expect_same_coverage, with the same walk over glyph ids. There is one
// answer to compare, because class_of gives a class for unlisted glyphs as well. An ASSERT here
// leaves only this helper, so the calling test goes on to its next table.
void expect_same_classes(const Bytes& table, const ClassIndex& dense, const std::string& name,
                         std::uint32_t last = 0xFFFF) {
    const ClassDef plain{ByteReader(table), 0};
    for (std::uint32_t g = 0; g <= 0xFFFF; g = g == last ? 0xFFFF : g + 1) {
        const auto glyph = static_cast<std::uint16_t>(g);
        ASSERT_EQ(dense.class_of(glyph), plain.class_of(glyph)) << name << " glyph " << g;
        if (g == 0xFFFF) break;
    }
}

TEST(GposGlyphIndex, CoverageArraysAnswerAsTheSearchOrAreNotKept) {
    struct Case {
        std::string name;
        Bytes table;
        bool kept;  // for positioning; the shared index keeps the same but an empty table
    };
    // Ten bytes cut to nine: the count still says three glyphs, but the last id has lost its low
    // byte.
    Bytes truncated = coverage_format1({3, 5, 9});
    truncated.resize(truncated.size() - 1);
    // The two index cases mark the limit. A range 2 to 4 starting at 0xFFFC gives glyph 4 the
    // index 0xFFFE and is kept; starting at 0xFFFD it would reach 0xFFFF and is refused. Lists
    // have to rise strictly and ranges may touch but not share a glyph: 2-4 with 5-9 is kept, 2-6
    // with 5-9 is not.
    const std::vector<Case> cases = {
        {"glyphs in order", coverage_format1({3, 5, 9, 200, 6000}), true},
        {"one glyph at the top", coverage_format1({0xFFFF}), true},
        {"no glyph", coverage_format1({}), true},
        {"glyphs out of order", coverage_format1({3, 9, 5}), false},
        {"a glyph twice", coverage_format1({3, 5, 5, 9}), false},
        {"ranges in order", ranges_table({{2, 4, 0}, {10, 10, 3}, {300, 310, 4}}), true},
        {"adjacent ranges", ranges_table({{2, 4, 0}, {5, 9, 3}}), true},
        {"indices that wrap short of none", ranges_table({{2, 4, 0xFFFC}}), true},
        {"overlapping ranges", ranges_table({{2, 6, 0}, {5, 9, 5}}), false},
        {"ranges out of order", ranges_table({{10, 12, 0}, {2, 4, 3}}), false},
        {"a range ending before it starts", ranges_table({{9, 4, 0}}), false},
        {"an index reaching 0xFFFF", ranges_table({{2, 4, 0xFFFD}}), false},
        {"truncated", truncated, false},
        {"format 3", Bytes{0, 3, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const Coverage coverage{ByteReader(c.table), 0};
        const auto dense = GposGlyphIndex::coverage_of(coverage, kAnySize);
        ASSERT_EQ(dense.has_value(), c.kept) << c.name;
        if (dense) expect_same_coverage(c.table, *dense, c.name);
        const auto shared = CoverageIndex::of(coverage, kAnySize);
        // CoverageIndex::of takes the same tables with one difference: a valid coverage without
        // entries yields no index here, while coverage_of keeps it.
        ASSERT_EQ(shared.has_value(), c.kept && coverage.entry_count() > 0) << c.name;
        if (shared) expect_same_coverage(c.table, *shared, c.name);
    }
    // A coverage over more bytes than allowed is left to the search.
    const Bytes wide = ranges_table({{0, 999, 0}});
    // Glyphs 0 to 999 at two bytes each need exactly 2000 bytes. The cap is inclusive, so 2000 is
    // enough and 1999 is one byte short.
    EXPECT_TRUE(GposGlyphIndex::coverage_of(Coverage{ByteReader(wide), 0}, 2000));
    EXPECT_FALSE(GposGlyphIndex::coverage_of(Coverage{ByteReader(wide), 0}, 1999));
    EXPECT_EQ(GposGlyphIndex::coverage_of(Coverage{ByteReader(wide), 0}, 2000)->bytes(), 2000u);
}

TEST(GposGlyphIndex, ClassArraysAnswerAsTheSearchOrAreNotKept) {
    struct Case {
        std::string name;
        Bytes table;
        bool kept;
    };
    // Starting at 0xFFFE, three classes would run to glyph 0x10000, which no 16-bit id can name,
    // so the table is refused. Ranges 5-9 and 9-12 both claim glyph 9 and are refused too. Unlike
    // an empty coverage, a class table with no range is not kept.
    const std::vector<Case> cases = {
        {"format 1", classes_format1(40, {1, 0, 2, 7}), true},
        {"format 1 from glyph 0", classes_format1(0, {3, 3}), true},
        {"format 1 past the last glyph id", classes_format1(0xFFFE, {1, 2, 3}), false},
        {"ranges in order", ranges_table({{5, 9, 1}, {10, 10, 2}, {4000, 4100, 3}}), true},
        {"overlapping ranges", ranges_table({{5, 9, 1}, {9, 12, 2}}), false},
        {"no range", ranges_table({}), false},
        {"format 3", Bytes{0, 3, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const auto dense = GposGlyphIndex::classes_of(ClassDef{ByteReader(c.table), 0}, kAnySize);
        ASSERT_EQ(dense.has_value(), c.kept) << c.name;
        if (dense) expect_same_classes(c.table, *dense, c.name);
    }
    // As for coverage, 1000 glyphs take two bytes each, and the cap counts as allowed when it is
    // met exactly.
    const Bytes wide = ranges_table({{0, 999, 1}});
    EXPECT_TRUE(GposGlyphIndex::classes_of(ClassDef{ByteReader(wide), 0}, 2000));
    EXPECT_FALSE(GposGlyphIndex::classes_of(ClassDef{ByteReader(wide), 0}, 1999));
    EXPECT_EQ(GposGlyphIndex::classes_of(ClassDef{ByteReader(wide), 0}, 2000)->bytes(), 2000u);
}

TEST(GposGlyphIndex, RandomTablesAnswerAsTheSearch) {
    // A fixed seed and plain remainders, not library distributions, give the same tables on every
    // platform, so a failing round can be repeated from its number.
    std::mt19937 rng(238);
    constexpr std::uint32_t kLast = 4096;  // past every glyph these tables list
    int kept_coverages = 0, kept_classes = 0;
    for (int round = 0; round < 300; ++round) {
        // Sorted most of the time, sometimes with a swap or a repeat.
        const std::size_t count = rng() % 40;
        std::vector<std::uint16_t> glyphs;
        // Ids are drawn independently, so a list can hold the same glyph twice even when no swap
        // follows. Such a list is one of those the index must refuse.
        for (std::size_t k = 0; k < count; ++k) glyphs.push_back(static_cast<std::uint16_t>(rng() % 3000));
        std::sort(glyphs.begin(), glyphs.end());
        // Exchanging the first and last entries breaks the order of a sorted list unless the two
        // are equal. The count test keeps glyphs[count - 1] from being read on an empty list.
        if (rng() % 4 == 0 && count > 1) std::swap(glyphs[0], glyphs[count - 1]);
        std::vector<Range> ranges;
        const bool overlapping = rng() % 4 == 0;  // one range then starts on the last glyph of the one before
        std::uint32_t at = rng() % 50;
        // Starts begin at 49 or below and move by at most 19 + 30 = 49 per range, so with 39
        // ranges the last one ends at 49 + 38 * 49 + 19 = 1930 or earlier. That is well below
        // kLast, so the shortened walk still passes every listed glyph.
        for (std::size_t k = 0; k < count && at < 0xFFF0; ++k) {
            const std::uint32_t length = rng() % 20;
            ranges.push_back({static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(std::min(at + length, 0xFFFEu)),
                              static_cast<std::uint16_t>(rng() % 70)});
            // The usual gap is at least 1, which keeps ranges apart or just touching. In an
            // overlapping round the middle step has no gap: a range 100 to 105 is then followed by
            // one that starts at 105, and glyph 105 belongs to both.
            at += length + (overlapping && k == count / 2 ? 0 : 1 + rng() % 30);
        }
        const Bytes list = coverage_format1(glyphs), spans = ranges_table(ranges);
        const std::string name = "round " + std::to_string(round);
        if (const auto dense = GposGlyphIndex::coverage_of(Coverage{ByteReader(list), 0}, kAnySize)) {
            ++kept_coverages;
            expect_same_coverage(list, *dense, name + " format 1", kLast);
        }
        if (const auto dense = GposGlyphIndex::coverage_of(Coverage{ByteReader(spans), 0}, kAnySize)) {
            ++kept_coverages;
            expect_same_coverage(spans, *dense, name + " format 2", kLast);
        }
        // The same bytes are now read as a class definition, so the third number of each range is
        // a class and no longer a start index.
        if (const auto dense = GposGlyphIndex::classes_of(ClassDef{ByteReader(spans), 0}, kAnySize)) {
            ++kept_classes;
            expect_same_classes(spans, *dense, name + " classes", kLast);
        }
    }
    // Most random tables are in order, so most are kept.
    EXPECT_GT(kept_coverages, 300);
    // At most 600 coverages, two per round, and 300 class tables can be kept, so each floor asks
    // for more than half. Without the floors, a builder that refused everything would pass.
    EXPECT_GT(kept_classes, 150);
}

// Owns copies of the fixture font's GPOS and GDEF tables. The spans handed to positioning point
// into these vectors, so the object must outlive the calls that use them. Both tables have to be
// present, since value() is called on each.
struct FixtureFace {
    FixtureFace() {
        bytes = text::font::testing::file_bytes(text::font::testing::font_data_path("gpos_basic.ttf"));
        auto parsed = text::font::FontCollection::parse_face({"gpos_basic.ttf", bytes, 0, {}});
        EXPECT_TRUE(parsed);
        gpos = parsed->table(make_tag("GPOS")).value();
        gdef = parsed->table(make_tag("GDEF")).value();
    }
    text::font::FontBytes bytes;
    Bytes gpos, gdef;
};

// A pair subtable of the first format alone (x advances only): each
// PairSet's second glyphs; none: an absent set (offset 0).
Bytes pair_subtable(const std::vector<std::optional<std::vector<std::uint16_t>>>& sets) {
    Bytes b;
    // The header is ten bytes: format 1, a coverage offset left at 0, 0x0004 for an x advance on
    // the first glyph, nothing for the second, and the number of sets. Each record is therefore
    // four bytes, a second glyph and one advance.
    for (const std::uint32_t v : {1u, 0u, 0x0004u, 0u, static_cast<std::uint32_t>(sets.size())}) put16(b, v);
    // Offsets are worked out before any set is written. For sets {3, 7, 40} and {2, 41} the first
    // begins at 10 + 2 * 2 = 14 and fills 2 + 4 * 3 = 14 bytes, so the second begins at 28.
    std::size_t at = 10 + 2 * sets.size();
    for (const auto& set : sets) {
        put16(b, set ? static_cast<std::uint32_t>(at) : 0u);
        if (set) at += 2 + 4 * set->size();
    }
    for (const auto& set : sets) {
        // An absent set has an offset slot but no body, while an empty set still writes its
        // two-byte count. This loop has to skip exactly the sets that did not advance `at` above,
        // or later offsets would point to the wrong bytes.
        if (!set) continue;
        put16(b, static_cast<std::uint32_t>(set->size()));
        for (const std::uint16_t second : *set) {
            put16(b, second);
            put16(b, 0xFF9C);  // -100
        }
    }
    return b;
}

TEST(GposGlyphIndex, PairMatricesFindTheRecordsOfTheirSetsOrAreNotKept) {
    using Sets = std::vector<std::optional<std::vector<std::uint16_t>>>;
    struct Case {
        std::string name;
        Bytes table;
        bool kept;
    };
    // The set still declares two records, but the advance of the second one is cut off.
    Bytes cut = pair_subtable(Sets{std::vector<std::uint16_t>{3, 7}});
    cut.resize(cut.size() - 2);
    Bytes format2 = pair_subtable(Sets{std::vector<std::uint16_t>{3}});
    // Changes the low byte of the format field only, so the rest still has the shape of format 1
    // and the format number alone must cause the refusal.
    format2[1] = 2;
    // Absent and empty sets are acceptable beside a filled one and simply find nothing. When no
    // set holds a record at all, no matrix is made.
    const std::vector<Case> cases = {
        {"sets in order", pair_subtable(Sets{std::vector<std::uint16_t>{3, 7, 40}, std::vector<std::uint16_t>{2, 41}}),
         true},
        {"an absent set and an empty one", pair_subtable(Sets{std::nullopt, std::vector<std::uint16_t>{},
                                                              std::vector<std::uint16_t>{9}}),
         true},
        {"the top glyph id", pair_subtable(Sets{std::vector<std::uint16_t>{0xFFFE, 0xFFFF}}), true},
        {"seconds out of order", pair_subtable(Sets{std::vector<std::uint16_t>{3, 9, 5}}), false},
        {"a second twice", pair_subtable(Sets{std::vector<std::uint16_t>{3, 5, 5}}), false},
        {"no record at all", pair_subtable(Sets{std::nullopt, std::vector<std::uint16_t>{}}), false},
        {"a set past the end", cut, false},
        {"format 2", format2, false},
    };
    for (const Case& c : cases) {
        const ByteReader r(c.table);
        // pair_matrix_of takes this by reference and spends it on the sets and records it reads.
        // It is renewed for each case, and is large enough that only the table's form or the cell
        // cap can cause a refusal.
        std::size_t budget = 1000;
        const auto matrix = GposGlyphIndex::pair_matrix_of(r, 0, GposGlyphIndex::kMaxPairCells, budget);
        ASSERT_EQ(matrix.has_value(), c.kept) << c.name;
        if (!matrix) continue;
        // Every set's glyphs, and those around them, as a walk of the set finds them.
        const std::size_t rows = r.u16_at(8);
        ASSERT_EQ(matrix->rows, rows) << c.name;
        // Goes one row past the last set on purpose: there `set` and `count` are 0, so the matrix
        // has to answer 0 for every glyph instead of reading beyond its rows.
        for (std::size_t row = 0; row <= rows; ++row) {
            const std::size_t set = row < rows ? r.u16_at(10 + 2 * row) : 0;
            const std::size_t count = set ? r.u16_at(set) : 0;
            for (std::uint32_t g = 0; g <= 0xFFFF; ++g) {
                // The expected answer is the record's position counted from 1, with 0 for no
                // record. In the set {3, 7, 40}, glyph 7 gives 2 and glyph 8 gives 0.
                std::uint16_t want = 0;
                for (std::size_t k = 0; k < count; ++k)
                    if (r.u16_at(set + 2 + 4 * k) == g) want = static_cast<std::uint16_t>(k + 1);
                ASSERT_EQ(matrix->at(row, static_cast<std::uint16_t>(g)), want) << c.name << " row " << row << " glyph " << g;
            }
        }
    }
    // Past the cap on cells, or on the records read, none is made.
    const Bytes wide = pair_subtable(Sets{std::vector<std::uint16_t>{0, 999}, std::vector<std::uint16_t>{5}});
    std::size_t budget = 1000;
    EXPECT_TRUE(GposGlyphIndex::pair_matrix_of(ByteReader(wide), 0, 2000, budget));
    EXPECT_EQ(budget, 1000u - 5u);  // two sets and three records
    EXPECT_FALSE(GposGlyphIndex::pair_matrix_of(ByteReader(wide), 0, 1999, budget));
    // Five units are needed and four are given. The matrix is refused and the budget is left at 0,
    // so a caller that shares it over several subtables has nothing left for the next.
    budget = 4;
    EXPECT_FALSE(GposGlyphIndex::pair_matrix_of(ByteReader(wide), 0, 2000, budget));
    EXPECT_EQ(budget, 0u);
}

TEST(GposGlyphIndex, KeepsTheFacesTablesWithinItsCaps) {
    const FixtureFace f;
    const auto index = GposGlyphIndex::of(f.gpos);
    EXPECT_GT(index.bytes(), 0u);
    // Pair kerning's coverage in the fixture: reached by the index.
    const std::size_t list = (f.gpos[8] << 8) | f.gpos[9];
    // Offsets in a lookup list count from the start of the list, and its array begins after a
    // two-byte count, so this reads the entry of lookup 2. The next two lines follow the first
    // subtable and then its coverage, each offset counted from the structure that holds it.
    const std::size_t pair_lookup = list + ((f.gpos[list + 2 + 2 * 2] << 8) | f.gpos[list + 2 + 2 * 2 + 1]);
    const std::size_t subtable = pair_lookup + ((f.gpos[pair_lookup + 6] << 8) | f.gpos[pair_lookup + 7]);
    const std::size_t coverage = subtable + ((f.gpos[subtable + 2] << 8) | f.gpos[subtable + 3]);
    ASSERT_NE(index.coverage(coverage), nullptr);
    // Coverages are found by their exact byte offset from the start of the GPOS table; one byte
    // further is a different key and finds nothing.
    EXPECT_EQ(index.coverage(coverage + 1), nullptr);
    // Nothing past the caps: no bytes, or no entries to read.
    const auto no_bytes = GposGlyphIndex::of(f.gpos, 0);
    EXPECT_EQ(no_bytes.coverage(coverage), nullptr);
    EXPECT_EQ(no_bytes.bytes(), 0u);
    EXPECT_EQ(GposGlyphIndex::of(f.gpos, GposGlyphIndex::kDefaultMaxBytes, 0).coverage(coverage), nullptr);
    const auto small = GposGlyphIndex::of(f.gpos, 8);
    EXPECT_LE(small.bytes(), 8u);
    // Tables that are not layout tables give an empty index.
    EXPECT_EQ(GposGlyphIndex::of(Bytes{}).bytes(), 0u);
    // A ten-byte header whose lookup list offset, 0xFFF0, lies far past the end of the table.
    EXPECT_EQ(GposGlyphIndex::of(Bytes{0, 1, 0, 0, 0, 10, 0, 10, 0xFF, 0xF0}).bytes(), 0u);
}

// Compares the results of positioning and the glyph id, but not the cluster fields. It serves both
// to compare two runs and to see whether a run changed at all, so a position field added to
// PositioningGlyph has to be added here for either use to notice it.
bool same_glyph(const PositioningGlyph& a, const PositioningGlyph& b) {
    return a.attached_to == b.attached_to && a.ligature_component == b.ligature_component &&
           a.offset_from_target == b.offset_from_target && a.cursive_parent == b.cursive_parent &&
           a.x_advance == b.x_advance && a.y_advance == b.y_advance && a.x_offset == b.x_offset &&
           a.y_offset == b.y_offset && a.glyph_id == b.glyph_id;
}

TEST(GposGlyphIndex, PositioningWithTheIndexEqualsPositioningWithout) {
    const FixtureFace f;
    // Every table kept, and a cap that keeps only some: the rest searched.
    const GposGlyphIndex indices[] = {GposGlyphIndex::of(f.gpos), GposGlyphIndex::of(f.gpos, 12)};
    // Makes sure the 12-byte cap really gives a partial index: smaller than the full one, yet not
    // empty. Otherwise the rounds using it would not mix kept and searched tables.
    ASSERT_LT(indices[1].bytes(), indices[0].bytes());
    ASSERT_GT(indices[1].bytes(), 0u);
    const auto gdef_view = GdefView::parse_kept(f.gdef);
    std::mt19937 rng(11);
    // Every lookup of the fixture (single, pair, marks on bases, marks and
    // ligatures, a filtering set, cursive, devices) alone and all together,
    // on random runs of its glyphs.
    const std::vector<std::vector<std::uint16_t>> lookup_lists = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8},
                                                                  {0, 1, 2, 3, 4, 5, 6, 7, 8}};
    int applied = 0;
    for (int round = 0; round < 400; ++round) {
        const std::vector<std::uint16_t>& lookups = lookup_lists[round % lookup_lists.size()];
        std::vector<PositioningGlyph> plain;
        const std::size_t length = 1 + rng() % 12;
        for (std::size_t i = 0; i < length; ++i) {
            PositioningGlyph g;
            g.glyph_id = static_cast<std::uint16_t>(rng() % 8);
            g.cluster = static_cast<std::uint32_t>(i);
            g.source_clusters = {g.cluster};
            g.x_advance = 500;
            plain.push_back(g);
        }
        // Kept apart from both runs, so the end of the round can tell whether the lookups moved
        // anything.
        const std::vector<PositioningGlyph> before = plain;
        auto indexed = plain;
        const GposGlyphIndex& index = indices[round % 2];
        const auto a = apply_gpos_tables(std::span<const std::uint8_t>(f.gpos), std::span<const std::uint8_t>(f.gdef),
                                         plain, lookups, make_tag("latn"));
        const auto b = apply_gpos_tables(std::span<const std::uint8_t>(f.gpos), std::span<const std::uint8_t>(f.gdef),
                                         indexed, lookups, make_tag("latn"), nullptr, nullptr, false,
                                         gdef_view ? &*gdef_view : nullptr, &index);
        ASSERT_EQ(bool(a), bool(b)) << "round " << round;
        // When both calls fail they must fail with the same message, and the glyphs are not
        // compared.
        if (!a) {
            EXPECT_EQ(a.error().message(), b.error().message());
            continue;
        }
        for (std::size_t i = 0; i < length; ++i) ASSERT_TRUE(same_glyph(plain[i], indexed[i])) << round << " " << i;
        if (!std::equal(plain.begin(), plain.end(), before.begin(), same_glyph)) ++applied;
    }
    // The rounds position something, or the comparison says little.
    EXPECT_GT(applied, 100);
}

// The faces the kept lookup records are checked on: the fixture, and
// installed fonts whose contextual positioning nests lookups.
std::vector<std::pair<std::string, Bytes>> lookup_record_faces(std::vector<Bytes>* gdefs = nullptr) {
    std::vector<std::pair<std::string, Bytes>> out;
    // Adds to `out` and `gdefs` together, so that gdefs[i] belongs to out[i]. A font that fails to
    // parse returns before either is touched, which keeps them in step; a missing table is stored
    // as empty bytes.
    const auto add = [&](const std::string& path) {
        const text::font::FontData font{path, text::font::testing::file_bytes(path), 0, {}};
        auto parsed = text::font::FontCollection::parse_face(font);
        EXPECT_TRUE(parsed) << path;
        if (!parsed) return;
        out.emplace_back(path, parsed->table(make_tag("GPOS")).value_or(Bytes{}));
        if (gdefs) gdefs->push_back(parsed->table(make_tag("GDEF")).value_or(Bytes{}));
    };
    add(text::font::testing::font_data_path("gpos_basic.ttf"));
    // These fonts are optional. On a machine without them the tests run on the fixture alone.
    for (const char* file : {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"})
        if (std::filesystem::exists(file)) add(file);
    return out;
}

TEST(GposGlyphIndex, LookupRecordsReadAsTheTableOrAreNotKept) {
    std::size_t records = 0;
    for (const auto& [path, gpos] : lookup_record_faces()) {
        const auto layout = LayoutTable::parse(gpos);
        ASSERT_TRUE(layout) << path;
        // Every record, and a cap that keeps the first few lookups only.
        for (const std::size_t cap : {GposGlyphIndex::kMaxKeptSubtables, std::size_t{3}}) {
            const auto index = GposGlyphIndex::of(gpos, GposGlyphIndex::kDefaultMaxBytes,
                                                  GposGlyphIndex::kDefaultMaxEntries, cap);
            std::size_t kept_subtables = 0;
            // Stays set once a lookup does not fit, so later ones are expected to be absent even
            // if they would fit. With a cap of 3 and lookups of 2, 2 and 1 subtables, the first is
            // kept, the second would make 4, and the third is left out although 2 + 1 is 3.
            bool past_cap = false;
            for (std::size_t i = 0; i < layout->lookup_count(); ++i) {
                // Declared anew for each lookup, so a mark set or subtables read for one cannot
                // pass for those of the next.
                std::uint16_t flags = 0;
                std::optional<std::uint16_t> mark_set;
                std::vector<GposSubtable> read;
                const bool reads = bool(read_gpos_lookup(ByteReader(gpos), *layout, static_cast<std::uint16_t>(i),
                                                         0, true, flags, mark_set, read));
                const auto kept = index.lookup(i);
                past_cap = past_cap || (reads && kept_subtables + read.size() > cap);
                if (!reads || past_cap) {
                    EXPECT_FALSE(kept) << path << " lookup " << i;
                    continue;
                }
                ASSERT_TRUE(kept) << path << " lookup " << i;
                kept_subtables += read.size();
                ++records;
                EXPECT_EQ(kept->flags, flags) << path << " lookup " << i;
                EXPECT_EQ(kept->mark_set, mark_set) << path << " lookup " << i;
                ASSERT_EQ(kept->subtables.size(), read.size()) << path << " lookup " << i;
                for (std::size_t k = 0; k < read.size(); ++k) {
                    EXPECT_EQ(kept->subtables[k].type, read[k].type) << path << " lookup " << i;
                    EXPECT_EQ(kept->subtables[k].offset, read[k].offset) << path << " lookup " << i;
                }
            }
            EXPECT_LE(kept_subtables, cap) << path;
            // An index one past the last lookup finds no record.
            EXPECT_FALSE(index.lookup(layout->lookup_count())) << path;
        }
    }
    EXPECT_GT(records, 8u);
    // A table without a readable lookup list keeps none.
    EXPECT_FALSE(GposGlyphIndex::of(Bytes{0, 1, 0, 0, 0, 10, 0, 10, 0xFF, 0xF0}).lookup(0));
}

// Once a face's memo holds its lookups as validated, positioning reads them
// from the kept records, nested contextual lookups too: the same positions
// and errors as reading the table, with every record kept and with a cap
// that keeps only some.
TEST(GposGlyphIndex, PositioningFromKeptLookupRecordsEqualsReadingTheTable) {
    std::vector<Bytes> gdefs;
    const auto faces = lookup_record_faces(&gdefs);
    std::size_t changed = 0;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto& [path, gpos] = faces[f];
        const Bytes& gdef = gdefs[f];
        const auto layout = LayoutTable::parse(gpos);
        ASSERT_TRUE(layout) << path;
        const auto gdef_view = GdefView::parse_kept(gdef);
        // The glyph sets and the GDEF view go to both calls below, so that the memo and the index
        // are the only things in which the two runs differ.
        const auto sets = LookupGlyphSets::of(gpos, LookupGlyphSets::Table::Gpos);
        const GposGlyphIndex indices[] = {
            GposGlyphIndex::of(gpos),
            GposGlyphIndex::of(gpos, GposGlyphIndex::kDefaultMaxBytes, GposGlyphIndex::kDefaultMaxEntries, 5)};
        // One memo for each index, both living through all trials on a face: later trials can then
        // use what earlier ones validated, and the two indices do not share that state.
        text::font::FaceMemo memos[2];
        // Each lookup alone, and every lookup together.
        std::vector<std::vector<std::uint16_t>> runs(1);
        // runs[0] collects every lookup and runs[i + 1] holds lookup i alone. With nine lookups
        // there are ten runs, so trial 13 takes runs[3], which is lookup 2 alone.
        for (std::uint16_t i = 0; i < layout->lookup_count(); ++i) {
            runs[0].push_back(i);
            runs.push_back({i});
        }
        std::uint16_t glyph_count = 8;
        // A small table, like the fixture's, gets glyph ids 0 to 7; one above 100000 bytes gets
        // ids up to 1199.
        if (gpos.size() > 100000) glyph_count = 1200;
        // Seeded again for each face, so the glyph runs tried on one face do not depend on which
        // other fonts are installed.
        std::mt19937 rng(238);
        for (int trial = 0; trial < 500; ++trial) {
            std::vector<PositioningGlyph> plain;
            const std::size_t length = 1 + rng() % 10;
            for (std::size_t i = 0; i < length; ++i) {
                PositioningGlyph g;
                g.glyph_id = static_cast<std::uint16_t>(rng() % glyph_count);
                g.cluster = static_cast<std::uint32_t>(i);
                g.source_clusters = {g.cluster};
                g.x_advance = 500;
                plain.push_back(g);
            }
            const auto before = plain;
            auto kept = plain;
            const auto& lookups = runs[trial % runs.size()];
            // An empty GDEF is passed as no table at all, not as a table of zero bytes.
            const auto gdef_span = gdef.empty() ? std::nullopt : std::optional<std::span<const std::uint8_t>>(gdef);
            const auto a = apply_gpos_tables(std::span<const std::uint8_t>(gpos), gdef_span, plain, lookups,
                                             make_tag("latn"), nullptr, &sets, false,
                                             gdef_view ? &*gdef_view : nullptr);
            const auto b = apply_gpos_tables(std::span<const std::uint8_t>(gpos), gdef_span, kept, lookups,
                                             make_tag("latn"), &memos[trial % 2], &sets, false,
                                             gdef_view ? &*gdef_view : nullptr, &indices[trial % 2]);
            ASSERT_EQ(bool(a), bool(b)) << path << " trial " << trial;
            if (!a) {
                EXPECT_EQ(a.error().message(), b.error().message()) << path << " trial " << trial;
                continue;
            }
            ASSERT_TRUE(std::equal(plain.begin(), plain.end(), kept.begin(), same_glyph)) << path << " trial " << trial;
            if (!std::equal(plain.begin(), plain.end(), before.begin(), same_glyph)) ++changed;
        }
    }
    // Summed over all faces, with 500 trials on each. Trials in which no lookup changes a glyph
    // would agree trivially, so a good number must have changed something.
    EXPECT_GT(changed, 200u);
}

// A pass over kept lookups only trusts the index's reading of the header:
// the index says it read well exactly where the table's header does, and
// positioning gives the same answer and error with the index as without.
TEST(GposGlyphIndex, HeaderReadOnlyWhereTheTableHeaderReads) {
    const FixtureFace f;
    struct Case {
        const char* name;
        Bytes gpos;
    };
    Bytes absent_lookups = f.gpos;
    absent_lookups[8] = absent_lookups[9] = 0;  // no LookupList: nothing applies
    Bytes bad_version = f.gpos;
    bad_version[1] = 2;
    Bytes inside_header = f.gpos;
    inside_header[4] = 0, inside_header[5] = 4;  // a ScriptList inside the header
    Bytes short_list = f.gpos;
    short_list.resize(12);  // counts past the end
    const std::vector<Case> cases = {{"fixture", f.gpos},          {"no lookup list", absent_lookups},
                                     {"version 1.2", bad_version}, {"list inside header", inside_header},
                                     {"cut short", short_list},    {"empty", Bytes{}}};
    const auto gdef_view = GdefView::parse_kept(f.gdef);
    for (const Case& c : cases) {
        const auto index = GposGlyphIndex::of(c.gpos);
        // The cases list no expected outcome: whatever LayoutTable::parse says about the same
        // bytes is what the index has to report.
        EXPECT_EQ(index.header_read(), bool(LayoutTable::parse(c.gpos))) << c.name;
        // The empty list applies nothing, so it shows whether an unreadable header is still
        // reported in the same way when there is no lookup to run.
        for (const std::vector<std::uint16_t>& lookups : {std::vector<std::uint16_t>{}, std::vector<std::uint16_t>{1}}) {
            std::vector<PositioningGlyph> plain(3);
            for (std::size_t i = 0; i < plain.size(); ++i) {
                plain[i].glyph_id = static_cast<std::uint16_t>(1 + i);
                plain[i].cluster = static_cast<std::uint32_t>(i);
                plain[i].x_advance = 500;
            }
            auto indexed = plain;
            // Fresh for each lookup list, so the first pass starts with nothing validated and the
            // second meets what the first left behind.
            text::font::FaceMemo memo;
            const auto a = apply_gpos_tables(std::span<const std::uint8_t>(c.gpos),
                                             std::span<const std::uint8_t>(f.gdef), plain, lookups, make_tag("latn"));
            // Twice with the memo: the second pass reads the kept records.
            for (int pass = 0; pass < 2; ++pass) {
                // Each pass works on its own copy; positioning the same run twice would begin the
                // second pass from glyphs already moved.
                auto run = indexed;
                const auto b = apply_gpos_tables(std::span<const std::uint8_t>(c.gpos),
                                                 std::span<const std::uint8_t>(f.gdef), run, lookups, make_tag("latn"),
                                                 &memo, nullptr, false, gdef_view ? &*gdef_view : nullptr, &index);
                ASSERT_EQ(bool(a), bool(b)) << c.name << " pass " << pass;
                if (!a) {
                    EXPECT_EQ(a.error().message(), b.error().message()) << c.name;
                    continue;
                }
                EXPECT_TRUE(std::equal(plain.begin(), plain.end(), run.begin(), same_glyph)) << c.name;
            }
        }
    }
}

// The span's working vectors are kept per thread between calls: a call
// after a longer one, with other lookups and classes, answers as the same
// call made first on a fresh thread.
TEST(GposGlyphIndex, KeptWorkingVectorsCarryNothingBetweenCalls) {
    const FixtureFace f;
    const auto index = GposGlyphIndex::of(f.gpos);
    const auto gdef_view = GdefView::parse_kept(f.gdef);
    const auto run_of = [](std::vector<std::uint16_t> ids) {
        std::vector<PositioningGlyph> out(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out[i].glyph_id = ids[i];
            out[i].cluster = static_cast<std::uint32_t>(i);
            out[i].x_advance = 500;
        }
        return out;
    };
    const std::vector<std::uint16_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Positions the run in place through the shared index and reports success only, without the
    // error text.
    const auto position = [&](std::vector<PositioningGlyph>& run, const std::vector<std::uint16_t>& lookups) {
        return bool(apply_gpos_tables(std::span<const std::uint8_t>(f.gpos), std::span<const std::uint8_t>(f.gdef),
                                      run, lookups, make_tag("latn"), nullptr, nullptr, false,
                                      gdef_view ? &*gdef_view : nullptr, &index));
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // Short runs have 1 to 4 glyphs and long ones 8 to 31, so the call in between always needs
        // more room than the one it could disturb.
        std::vector<std::uint16_t> short_ids(1 + rng() % 4), long_ids(8 + rng() % 24);
        for (auto& id : short_ids) id = static_cast<std::uint16_t>(rng() % 8);
        for (auto& id : long_ids) id = static_cast<std::uint16_t>(rng() % 8);
        const std::vector<std::uint16_t> one = {static_cast<std::uint16_t>(rng() % 9)};
        std::vector<PositioningGlyph> first = run_of(short_ids);
        bool first_ok = false;
        // A new thread starts with no working vectors of its own, which makes this the reference
        // answer. Joining at once means `first` and `first_ok` are finished before this thread
        // reads them.
        std::thread([&] { first_ok = position(first, one); }).join();
        auto longer = run_of(long_ids);
        // Its result does not matter; it is here to fill this thread's vectors with more glyphs
        // and all nine lookups right before the short run is repeated.
        position(longer, all);
        auto again = run_of(short_ids);
        ASSERT_EQ(position(again, one), first_ok) << round;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), again.begin(), same_glyph)) << round;
    }
}

}  // namespace
}  // namespace qv::text::shaping
