#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "font_test_data.hpp"
#include "gsub_fixture.hpp"
#include "support/time_limits.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/byte_reader.hpp"
#include "text/shaping/context_rules.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {
namespace {

using testing::buffer;
using testing::GsubFixture;
using testing::names_of;
using Names = std::vector<std::string>;

TEST(ChainContext, RulesMatchAndApplyInRecordOrder) {
    struct Case {
        const char* feature;
        Names in;
        Names out;
    };
    const Case cases[] = {
        // backtrack [A] reaches over the mark only when the lookup ignores marks
        {"ss01", {"A", "m", "B"}, {"A", "m", "b"}},
        {"ss02", {"A", "m", "B"}, {"A", "m", "B"}},
        {"ss02", {"A", "B"}, {"A", "b"}},
        // three inputs need three glyphs
        {"ss03", {"a", "b"}, {"a", "b"}},
        {"ss03", {"a", "b", "c"}, {"B", "b", "c"}},
        // the first record's ligature takes input 1 with it: the second is skipped
        {"ss04", {"f", "i"}, {"fi"}},
        // records (1, 0, 2): 1 makes three glyphs, 0 still applies, and 2
        // counts the input as 1 left it, so it meets y, which it leaves
        {"ss05", {"a", "b", "c"}, {"x", "x", "y", "z", "c"}},
        // the pass goes on after the sequence just matched, not inside it
        {"ss06", {"a", "a", "a", "a"}, {"b", "a", "a", "a"}},
        {"ss06", {"a", "a", "a", "a", "a", "a"}, {"b", "a", "a", "b", "a", "a"}},
    };
    const GsubFixture font("gsub_chain.ttf");
    for (const Case& c : cases) {
        auto glyphs = buffer(c.in);
        auto done = font.run(c.feature, glyphs);
        ASSERT_TRUE(done) << c.feature << ": " << done.error().message();
        EXPECT_EQ(names_of(glyphs), c.out) << c.feature;
    }
}

TEST(ChainContext, SequenceIndexPastTheInput) {
    const GsubFixture font("gsub_sequence_index.ttf");
    auto glyphs = buffer({"a", "b", "c"});
    auto done = font.run("ss03", glyphs);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "malformed OpenType GSUB contextual sequence index");
}

// The rule with a nested ligature at every other glyph of a long buffer:
// each application removes a glyph in place, which once moved the whole
// rest of the buffer (40,000 glyphs took seconds).
TEST(ChainContext, NestedLigaturesOverALongBuffer) {
    const GsubFixture font("gsub_chain.ttf");
    Names names;
    for (int i = 0; i < 100000; ++i) names.push_back(i % 2 ? "i" : "f");
    auto glyphs = buffer(names);
    GsubWorkLimit limit = GsubWorkLimit::for_span(glyphs.size());
    // Processor time: the work, which a busy machine does not stretch.
    const qv::testing::ThreadCpuTimer timer;
    ASSERT_TRUE(font.run("ss04", glyphs, &limit));
    const double seconds = timer.seconds();
    ASSERT_EQ(glyphs.size(), 50000u);
    EXPECT_EQ(names_of(glyphs).back(), "fi");
    EXPECT_EQ(glyphs.back().source_clusters, (std::vector<std::uint32_t>{99998, 99999}));
    EXPECT_LT(seconds, 1.0);
}

}  // namespace
}  // namespace qv::text::shaping

namespace qv::text::shaping {
namespace {

// A GSUB table made by hand: lookup 0 turns a into b; lookup 1 is a
// format 2 chained context whose class definitions list no glyph, with
// one rule in class set 0 that runs lookup 0 on its single input glyph.
std::vector<std::uint8_t> class_zero_table() {
    const std::uint16_t words[] = {
        1, 0, 10, 12, 14,                         // header: ScriptList, FeatureList, LookupList
        0,                                        // 10: no scripts
        0,                                        // 12: no features
        2, 6, 26,                                 // 14: two lookups, at 20 and 40
        1, 0, 1, 8,                               // 20: single substitution
        1, 6, 1,                                  // 28: format 1, coverage at 34, delta 1
        1, 1, 3,                                  // 34: coverage of glyph a
        6, 0, 1, 8,                               // 40: chained context
        2, 14, 20, 20, 20, 1, 26,                 // 48: format 2, coverage, three ClassDefs, one set
        1, 1, 3,                                  // 62: coverage of glyph a
        1, 100, 0,                                // 68: ClassDef listing no glyph
        1, 4,                                     // 74: set 0 with one rule
        0, 1, 0, 1, 0, 0,                         // 78: rule: one input, record (0, lookup 0)
    };
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        bytes.push_back(static_cast<std::uint8_t>(w));
    }
    return bytes;
}

TEST(ChainContext, CoveredGlyphOfClassZeroUsesSetZero) {
    const auto bytes = class_zero_table();
    ASSERT_EQ(bytes.size(), 90u);
    const auto gsub = GsubView::parse(bytes);
    ASSERT_TRUE(gsub);
    const GsubContext context{nullptr, std::span<const std::uint8_t>(bytes), &*gsub, make_tag("latn"), nullptr};
    auto glyphs = buffer({"a", "c", "a"});
    ASSERT_TRUE(apply_lookup_pass(context, 1, glyphs));
    EXPECT_EQ(names_of(glyphs), (Names{"b", "c", "b"}));
}

// Rules read one at a time are the rules read all at once, in order, for
// every first glyph of every context and chained context subtable of the
// fixtures, and for a rule set whose middle rule lies past the table.
TEST(ChainContext, RulesReadOneAtATimeAreTheRulesReadAtOnce) {
    const auto same = [](const ByteReader& t, std::size_t sub, bool chained, std::uint16_t first,
                         const std::string& where) -> std::size_t {
        const ContextRules all = context_rules(t, sub, chained, first);
        const ContextRules set = context_rule_set(t, sub, chained, first);
        EXPECT_EQ(all.format, set.format) << where;
        std::vector<ContextRule> read;
        for (std::size_t r = 0; r < set.count(); ++r)
            if (auto rule = set.rule(t, r)) read.push_back(*rule);
        EXPECT_EQ(read.size(), all.rules.size()) << where;
        for (std::size_t r = 0; r < std::min(read.size(), all.rules.size()); ++r) {
            const auto values = [](const U16Run& run) { return std::vector<std::uint16_t>(run.begin(), run.end()); };
            EXPECT_EQ(values(read[r].backtrack), values(all.rules[r].backtrack)) << where;
            EXPECT_EQ(values(read[r].input), values(all.rules[r].input)) << where;
            EXPECT_EQ(values(read[r].lookahead), values(all.rules[r].lookahead)) << where;
            EXPECT_EQ(read[r].records.size(), all.rules[r].records.size()) << where;
        }
        return all.rules.size();
    };
    std::size_t rules = 0;
    for (const char* file : {"gsub_chain.ttf", "gsub_type5.ttf", "gsub_sequence_index.ttf", "gsub_basic.ttf",
                             "gsub_reordered.ttf", "gsub_recursion.ttf"}) {
        const GsubFixture font(file);
        ASSERT_TRUE(font.gsub) << file;
        for (std::size_t i = 0; i < font.gsub->lookup_count(); ++i) {
            const auto lookup = font.gsub->lookup(i);
            if (!lookup) continue;
            for (const SubtableRef& ref : lookup->subtables) {
                if (ref.type != 5 && ref.type != 6) continue;
                for (std::uint16_t g = 0; g < 20; ++g)
                    rules += same(font.gsub->table(), ref.offset, ref.type == 6, g,
                                  std::string(file) + " lookup " + std::to_string(i) + " glyph " + std::to_string(g));
            }
        }
    }
    EXPECT_GT(rules, 5u);
    // Context format 1 over glyph 7: three rules, the second one's offset
    // past the table, so two rules read.
    const std::vector<std::uint8_t> table = {
        0, 1, 0, 8, 0, 1, 0, 14,       // format 1, coverage at 8, one rule set at 14
        0, 1, 0, 1, 0, 7,              // coverage: glyph 7
        0, 3, 0, 8, 0xFF, 0, 0, 18,    // rule set: three rules (at 22, past the table, at 32)
        0, 2, 0, 1, 0, 9, 0, 1, 0, 0,  // rule: input 7 9, one record (sequence 1, lookup 0)
        0, 1, 0, 0};                   // rule: input 7 alone
    const ByteReader t{std::span<const std::uint8_t>(table)};
    EXPECT_EQ(same(t, 0, false, 7, "inline table"), 2u);
    EXPECT_EQ(context_rule_set(t, 0, false, 7).count(), 3u);
}

// The first input coverage of a context or chained context subtable, from
// the subtable's start; none for another format.
std::optional<std::size_t> first_input_coverage(const ByteReader& t, std::size_t sub, bool chained) {
    if (!t.fits(sub, 8)) return std::nullopt;
    const std::uint16_t format = t.u16_at(sub);
    if (format == 1 || format == 2) return sub + t.u16_at(sub + 2);
    if (format != 3) return std::nullopt;
    if (!chained) return sub + t.u16_at(sub + 6);
    const std::size_t backtrack = t.u16_at(sub + 2);
    if (!t.fits(sub + 4 + 2 * backtrack, 4) || t.u16_at(sub + 4 + 2 * backtrack) == 0) return std::nullopt;
    return sub + t.u16_at(sub + 6 + 2 * backtrack);
}

// The context and chained context subtables of a GSUB or GPOS table, as
// (offset, chained), extensions resolved.
std::vector<std::pair<std::size_t, bool>> context_subtables(const ByteReader& t, bool gpos) {
    std::vector<std::pair<std::size_t, bool>> out;
    if (!t.fits(8, 2)) return out;
    const std::size_t list = t.u16_at(8);
    if (!t.fits(list, 2)) return out;
    const std::uint16_t context = gpos ? 7 : 5, chain = gpos ? 8 : 6, extension = gpos ? 9 : 7;
    for (std::size_t i = 0, n = t.u16_at(list); i < n && t.fits(list + 2 + 2 * i, 2); ++i) {
        const std::size_t lookup = list + t.u16_at(list + 2 + 2 * i);
        if (!t.fits(lookup, 6)) continue;
        const std::uint16_t type = t.u16_at(lookup);
        for (std::size_t k = 0, m = t.u16_at(lookup + 4); k < m && t.fits(lookup + 6 + 2 * k, 2); ++k) {
            std::size_t sub = lookup + t.u16_at(lookup + 6 + 2 * k);
            std::uint16_t inner = type;
            if (type == extension) {
                if (!t.fits(sub, 8)) continue;
                inner = t.u16_at(sub + 2);
                sub += t.u32_at(sub + 4);
            }
            if (inner == context || inner == chain) out.emplace_back(sub, inner == chain);
        }
    }
    return out;
}

// A subtable's first input coverage kept by glyph id answers for it: the
// rules that start at a glyph are the same with it as searching the table,
// for every glyph of every context and chained context subtable of the
// fixtures and of installed fonts (substitution and positioning).
TEST(ChainContext, AKeptFirstCoverageGivesTheRulesOfTheTable) {
    std::vector<std::pair<std::vector<std::uint8_t>, bool>> tables;
    for (const char* file : {"gsub_chain.ttf", "gsub_type5.ttf", "gsub_sequence_index.ttf", "gsub_recursion.ttf"})
        tables.emplace_back(GsubFixture(file).gsub_bytes, false);
    for (const char* file : {"noto/NotoSansArabic-Regular.ttf", "noto/NotoNaskhArabic-Regular.ttf",
                             "noto/NotoSansDevanagari-Regular.ttf", "dejavu/DejaVuSans.ttf"}) {
        const std::string path = std::string("/usr/share/fonts/truetype/") + file;
        if (!std::filesystem::exists(path)) continue;
        const text::font::FontData font{path, text::font::testing::file_bytes(path), 0, {}};
        auto face = text::font::FontCollection::parse_face(font);
        ASSERT_TRUE(face) << path;
        for (const bool gpos : {false, true})
            tables.emplace_back(face->table(make_tag(gpos ? "GPOS" : "GSUB")).value_or(std::vector<std::uint8_t>{}),
                                gpos);
    }
    const auto values = [](const U16Run& run) { return std::vector<std::uint16_t>(run.begin(), run.end()); };
    std::size_t kept_subtables = 0, starts = 0;
    for (const auto& [bytes, gpos] : tables) {
        const ByteReader t{std::span<const std::uint8_t>(bytes)};
        for (const auto& [sub, chained] : context_subtables(t, gpos)) {
            const auto at = first_input_coverage(t, sub, chained);
            if (!at) continue;
            const auto kept = CoverageIndex::of(Coverage{t, *at}, 65536, t.u16_at(sub) == 3);
            if (!kept) continue;
            ++kept_subtables;
            for (std::uint32_t g = 0; g <= kept->span() + 64 && g <= 0xFFFF; ++g) {
                const auto glyph = static_cast<std::uint16_t>(g);
                const ContextRules searched = context_rule_set(t, sub, chained, glyph);
                const ContextRules answered = context_rule_set(t, sub, chained, glyph, &*kept);
                ASSERT_EQ(searched.count(), answered.count()) << "subtable " << sub << " glyph " << g;
                starts += searched.count() != 0;
                for (std::size_t r = 0; r < searched.count(); ++r) {
                    const auto a = searched.rule(t, r), b = answered.rule(t, r);
                    ASSERT_EQ(a.has_value(), b.has_value());
                    if (!a) continue;
                    EXPECT_EQ(values(a->backtrack), values(b->backtrack));
                    EXPECT_EQ(values(a->input), values(b->input));
                    EXPECT_EQ(values(a->lookahead), values(b->lookahead));
                    EXPECT_EQ(a->records.size(), b->records.size());
                }
            }
        }
    }
    EXPECT_GT(kept_subtables, 10u);
    EXPECT_GT(starts, 100u);
}

}  // namespace
}  // namespace qv::text::shaping
