#include <gtest/gtest.h>


#include "gsub_fixture.hpp"
#include "support/time_limits.hpp"
#include "text/shaping/context_rules.hpp"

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

}  // namespace
}  // namespace qv::text::shaping
