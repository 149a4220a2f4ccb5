#include "text/shaping/positioned_glyphs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "font_test_data.hpp"
#include "text/shaping/bidi_resolution.hpp"
#include "text/shaping/line_breaks.hpp"
#include "text/shaping/shape_text.hpp"
#include "utf8_text.hpp"

namespace qv::text::shaping {
namespace positioned_glyphs_test {

using testing::utf8;
using Lines = std::vector<LineRange>;
using Clusters = std::vector<std::uint32_t>;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kSize = 16;

class Positioned : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
        if (!dejavu_) {
            auto loaded = text::font::FontCollection::load({{"DejaVuSans.ttf", text::font::testing::file_bytes(kDejaVu), 0}});
            ASSERT_TRUE(loaded);
            dejavu_ = std::make_shared<const text::font::FontCollection>(std::move(*loaded));
        }
    }
    static std::shared_ptr<const ShapedText> shaped(const std::u32string& text) {
        auto r = shape(utf8(text), dejavu_, std::nullopt, kSize, std::nullopt, {});
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : nullptr;
    }
    static std::vector<PositionedGlyph> laid_out(const std::u32string& text, const Lines& lines) {
        const auto s = shaped(text);
        auto r = positioned_glyphs(*s, lines);
        EXPECT_TRUE(r) << r.error().message();
        return r ? std::move(*r) : std::vector<PositionedGlyph>{};
    }
    static Clusters clusters(const std::vector<PositionedGlyph>& glyphs) {
        Clusters out;
        for (const auto& g : glyphs) out.push_back(g.cluster);
        return out;
    }
    static std::uint16_t glyph_of(char32_t c) { return dejavu_->glyph_for(static_cast<std::uint32_t>(c))->second; }
    static inline std::shared_ptr<const text::font::FontCollection> dejavu_;
};

TEST_F(Positioned, EmptyTextAndBadRanges) {
    EXPECT_TRUE(laid_out(U"", {{0, 0}}).empty());
    const auto empty = shaped(U"");
    const Lines bad[] = {{{0, 1}}, {{0, 0}, {2, 1}}, {{0, 3}, {0, 4}}};
    const char* messages[] = {"invalid text line range 0..1", "invalid text line range 2..1",
                              "invalid text line range 0..4"};
    const auto abc = shaped(U"abc");
    for (int i = 0; i < 3; ++i) {
        const auto r = positioned_glyphs(i == 0 ? *empty : *abc, bad[i]);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, PositionedError::Kind::LineRange);
        EXPECT_EQ(r.error().message(), messages[i]);
    }
}

TEST_F(Positioned, LinesAndBaselines) {
    const auto g = laid_out(U"ab\ncd", {{0, 2}, {3, 5}});
    ASSERT_EQ(g.size(), 4u);  // the line feed has no glyph
    EXPECT_EQ(clusters(g), (Clusters{0, 1, 3, 4}));
    EXPECT_EQ(g[2].origin.x, 0.0f);
    EXPECT_EQ(g[2].origin.y, 1.2f * kSize);
    EXPECT_EQ(g[2].line_index, 1u);
    EXPECT_EQ(g[0].origin, (PixelPoint{0, 0}));
    EXPECT_GT(g[1].origin.x, 0.0f);
    EXPECT_EQ(g[1].origin.x, g[0].advance.x);
    // A character in no range has no glyph; line 2 stays at 2 × 1.2 × size.
    const auto skipped = laid_out(U"abcd", {{0, 1}, {3, 3}, {3, 4}});
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(clusters(skipped), (Clusters{0, 3}));
    EXPECT_EQ(skipped[1].origin.y, 1.2f * kSize * 2.0f);
    EXPECT_EQ(skipped[1].line_index, 2u);
}

TEST_F(Positioned, RightToLeftOrder) {
    // Hebrew alef, bet, a space, "abc", a space, gimel, dalet: the whole
    // line reversed, "abc" kept in its own order.
    const auto g = laid_out({0x05D0, 0x05D1, U' ', U'a', U'b', U'c', U' ', 0x05D2, 0x05D3}, {{0, 9}});
    EXPECT_EQ(clusters(g), (Clusters{11, 9, 8, 5, 6, 7, 4, 2, 0}));
    EXPECT_EQ(g[0].origin.x, 0.0f);
    // Trailing spaces of a right-to-left stretch in a left-to-right
    // paragraph go to the paragraph level: they stay at the right end.
    const auto trailing = laid_out({U'a', U' ', 0x05D0, 0x05D1, U' ', U' ', 0x05D2}, {{0, 6}});
    EXPECT_EQ(clusters(trailing), (Clusters{0, 1, 4, 2, 6, 7}));
}

TEST_F(Positioned, MirroredBracketAtAnOddLevel) {
    // alef, a space, "(", bet, ")": the brackets are right-to-left.
    const auto g = laid_out({0x05D0, U' ', U'(', 0x05D1, U')'}, {{0, 5}});
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(clusters(g), (Clusters{6, 4, 3, 2, 0}));
    EXPECT_EQ(g[0].glyph_id, glyph_of(U'('));  // ")" drawn as "("
    EXPECT_EQ(g[2].glyph_id, glyph_of(U')'));  // "(" drawn as ")"
    // At an even level nothing is mirrored.
    const auto ltr = laid_out(U"(a)", {{0, 3}});
    EXPECT_EQ(ltr[0].glyph_id, glyph_of(U'('));
}

TEST_F(Positioned, UnattachedMarkMovesWithItsBase) {
    // alef, sheva (a combining mark), bet, as shaped runs without any
    // attachment: reversed, the zero-width mark is laid down just before
    // alef, at alef's left edge, where a right-to-left font draws its mark
    // over the base.
    ShapedText text;
    text.text = utf8(U"\u05D0\u05B0\u05D1");
    text.levels = {1, 1, 1};
    text.collection = dejavu_;
    text.size = kSize;
    ShapedRun run;
    for (const auto& [c, cluster] : {std::pair{char32_t{0x05D0}, 0u}, {char32_t{0x05B0}, 2u}, {char32_t{0x05D1}, 4u}}) {
        ShapedGlyph g;
        g.glyph_id = glyph_of(c);
        g.cluster = cluster;
        g.x_advance = c == 0x05B0 ? 0 : 40;
        run.glyphs.push_back(g);
    }
    run.rtl = true;
    run.bidi_levels = {1, 1, 1};
    text.runs.push_back(run);
    const auto g = positioned_glyphs(text, Lines{{0, 3}});
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_EQ(clusters(*g), (Clusters{4, 2, 0}));
    EXPECT_EQ((*g)[1].origin.x, (*g)[2].origin.x);
    EXPECT_GT((*g)[2].origin.x, (*g)[0].origin.x);
    // Levels that disagree with the text are refused.
    text.levels = {1, 1};
    const auto bad = positioned_glyphs(text, Lines{{0, 3}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "inconsistent bidi paragraph fields");
}

TEST_F(Positioned, SpacesHaveNoOutline) {
    const auto s = shaped(U"a b");
    const auto g = positioned_glyphs(*s, Lines{{0, 3}});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 3u);
    EXPECT_TRUE((*g)[0].outline);
    EXPECT_FALSE((*g)[1].outline);
    const auto o = positioned_outlines(*s, Lines{{0, 3}});
    ASSERT_TRUE(o);
    ASSERT_EQ(o->size(), 2u);
    EXPECT_EQ((*o)[1].cluster, 2u);
    // The outline is in pixels at the origin: every point of "b" lies
    // within one text size of its pen.
    for (const auto& command : (*o)[1].outline.commands)
        for (const auto& p : command.points) {
            EXPECT_GE(p.x, (*g)[2].origin.x - 1);
            EXPECT_LE(p.x, (*g)[2].origin.x + kSize);
            EXPECT_LE(p.y, 1.0f);  // y down: above the baseline is negative
            EXPECT_GE(p.y, -kSize);
        }
}

TEST_F(Positioned, OverlappingRangesUseTheFirstLine) {
    const auto g = laid_out(U"abc", {{0, 2}, {1, 3}});
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(clusters(g), (Clusters{0, 1, 1, 2}));
    EXPECT_EQ(g[2].line_index, 0u);  // b again, on the first range's line
    EXPECT_EQ(g[2].origin.x, g[1].origin.x + g[1].advance.x);
    EXPECT_EQ(g[3].line_index, 1u);
    EXPECT_EQ(g[3].origin.x, 0.0f);
}

// Font failures reach the caller wrapped as text errors: a mirrored
// character the chain cannot draw, a glyph of a face the chain lacks.
TEST_F(Positioned, FontFailuresFailTheCall) {
    auto loaded = text::font::FontCollection::load({text::font::testing::fixture_request("gsub_basic.ttf")});
    ASSERT_TRUE(loaded);
    const auto no_parentheses = std::make_shared<const text::font::FontCollection>(std::move(*loaded));
    struct Case {
        std::shared_ptr<const text::font::FontCollection> chain;
        std::size_t font_index;
        const char* error;
    };
    const Case cases[] = {
        // alef, ")": the parenthesis is right-to-left and mirrored to "("
        {no_parentheses, 0, "missing glyph U+0028; font chain tried: gsub_basic.ttf"},
        {dejavu_, 3, "invalid font index 3"},
    };
    for (const Case& c : cases) {
        ShapedText text;
        text.text = utf8(U"\u05D0)");
        text.levels = {1, 1};
        text.collection = c.chain;
        text.size = kSize;
        ShapedRun run;
        for (std::uint32_t cluster : {0u, 2u}) {
            ShapedGlyph g;
            g.glyph_id = 1;
            g.cluster = cluster;
            g.font_index = c.font_index;
            run.glyphs.push_back(g);
        }
        text.runs.push_back(run);
        const auto r = positioned_glyphs(text, Lines{{0, 2}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, PositionedError::Kind::Text);
        EXPECT_EQ(r.error().message(), c.error);
    }
}

}  // namespace positioned_glyphs_test
}  // namespace qv::text::shaping
