#include <gtest/gtest.h>

#include "gsub_fixture.hpp"

namespace qv::shaping {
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
        // records (1, 0, 2): 1 makes three glyphs, 0 still applies, 2 finds
        // its glyph two positions further on
        {"ss05", {"a", "b", "c"}, {"x", "x", "y", "z", "A"}},
        // the pass goes on at p + 1, inside the sequence just matched
        {"ss06", {"a", "a", "a", "a"}, {"b", "b", "a", "a"}},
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

}  // namespace
}  // namespace qv::shaping
