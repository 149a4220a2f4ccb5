#include "text/shaping/gpos_positioning.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace qv::text::shaping {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const std::string kOverflow = "malformed OpenType GPOS positioning overflow";

std::vector<PositioningGlyph> run(const std::vector<std::int32_t>& advances) {
    std::vector<PositioningGlyph> out;
    for (std::size_t i = 0; i < advances.size(); ++i) {
        PositioningGlyph g;
        g.glyph_id = static_cast<std::uint16_t>(i + 1);
        g.cluster = static_cast<std::uint32_t>(i);
        g.source_clusters = {g.cluster};
        g.x_advance = advances[i];
        out.push_back(g);
    }
    return out;
}

// A span's records are made straight from its glyphs, in a buffer kept
// between spans: each must take the glyph's clusters (inline or spilled to
// the heap), leave the glyph's list empty, and start with no offset, no
// attachment and nothing left of the record that was there before.
TEST(GposPositioning, RecordMadeFromAGlyphTakesItsClustersAndStartsClean) {
    const std::vector<std::vector<std::uint32_t>> lists = {{}, {5}, {5, 6}, {5, 6, 7}, {9, 8, 7, 6, 5}};
    std::vector<PositioningGlyph> buffer;
    for (int round = 0; round < 2; ++round) {
        buffer.clear();
        for (std::size_t i = 0; i < lists.size(); ++i) {
            ClusterList clusters;
            clusters.append(lists[i].begin(), lists[i].end());
            buffer.emplace_back(static_cast<std::uint16_t>(40 + i), static_cast<std::uint32_t>(3 * i), std::move(clusters),
                                static_cast<std::int32_t>(i) - 2);
            EXPECT_TRUE(clusters.empty()) << i;
        }
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const PositioningGlyph& g = buffer[i];
            EXPECT_EQ(g.glyph_id, 40 + i);
            EXPECT_EQ(g.cluster, 3 * i);
            EXPECT_EQ(g.x_advance, static_cast<std::int32_t>(i) - 2);
            EXPECT_EQ(g.source_clusters, lists[i]) << i;
            EXPECT_FALSE(g.attached_to || g.ligature_component || g.cursive_parent || g.offset_from_target) << i;
            EXPECT_EQ(g.y_advance, 0);
            EXPECT_EQ(g.x_offset, 0);
            EXPECT_EQ(g.y_offset, 0);
        }
        // Dirty every record, so the second round's would show what stayed.
        for (PositioningGlyph& g : buffer) {
            g.attached_to = 1;
            g.ligature_component = 2;
            g.cursive_parent = 0;
            g.offset_from_target = true;
            g.y_advance = g.x_offset = g.y_offset = 77;
        }
    }
}

TEST(GposPositioning, SixtyFourthsRoundHalfAwayFromZero) {
    const std::tuple<std::int32_t, std::uint16_t, std::int32_t> cases[] = {
        {500, 1000, 32}, {1, 1000, 0}, {-8, 1000, -1}, {8, 1000, 1}, {-1, 1000, 0},
        {2048, 2048, 64}, {16, 2048, 1}, {-16, 2048, -1}, {15, 2048, 0}, {0, 1000, 0},
    };
    for (const auto& [value, upem, want] : cases) {
        EXPECT_EQ(to_sixty_fourths(value, upem), want) << value << "/" << upem;
    }
    // Large values stay exact in 64 bits before the division.
    EXPECT_EQ(to_sixty_fourths(kMax, 16384), std::int32_t((std::int64_t(kMax) * 64 + 8192) / 16384));
    EXPECT_EQ(to_sixty_fourths(kMin, 16384), std::int32_t(std::int64_t(kMin) * 64 / 16384));
}

TEST(GposPositioning, ConversionMakesClustersAbsolute) {
    auto buffer = run({500, 1, -8});
    buffer[2].attached_to = 0;
    buffer[2].x_offset = -250;
    buffer[2].y_offset = 1000;
    const auto glyphs = to_shaped_glyphs(buffer, 1000, 2, 40);
    ASSERT_TRUE(glyphs);
    ASSERT_EQ(glyphs->size(), 3u);
    // Font units stay font units: scaling happens once, where glyphs are placed.
    EXPECT_EQ((*glyphs)[0].x_advance, 500);
    EXPECT_EQ((*glyphs)[1].x_advance, 1);
    EXPECT_EQ((*glyphs)[2].x_advance, -8);
    EXPECT_EQ((*glyphs)[2].x_offset, -250);
    EXPECT_EQ((*glyphs)[2].y_offset, 1000);
    EXPECT_EQ((*glyphs)[2].attached_to, std::optional<std::size_t>(0));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*glyphs)[i].cluster, 40 + i);
        EXPECT_EQ((*glyphs)[i].font_index, 2u);
        EXPECT_EQ((*glyphs)[i].glyph_id, i + 1);
    }
    const auto zero = to_shaped_glyphs(buffer, 0, 0, 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message(), "malformed OpenType head unitsPerEm");
    // A shaped glyph keeps its face's index in four bytes: a larger one is
    // refused, not cut to another face's.
    const auto far_face = to_shaped_glyphs(buffer, 1000, std::size_t{1} << 32, 0);
    ASSERT_FALSE(far_face);
    EXPECT_EQ(far_face.error().message(), "malformed OpenType run length");
    EXPECT_TRUE(to_shaped_glyphs(buffer, 1000, std::numeric_limits<std::uint32_t>::max(), 0));
}

// A run written where its caller keeps it: appended after what is there,
// and nothing written when the conversion is refused.
TEST(GposPositioning, AppendedGlyphsFollowTheOnesThereAndARefusalWritesNone) {
    const auto buffer = run({500, 1});
    std::vector<ShapedGlyph> out(1);
    out[0].glyph_id = 77;
    ASSERT_TRUE(append_shaped_glyphs(buffer, 1000, 1, 10, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].glyph_id, 77);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[1 + i].glyph_id, i + 1);
        EXPECT_EQ(out[1 + i].cluster, 10 + i);
        EXPECT_EQ(out[1 + i].font_index, 1u);
    }
    EXPECT_EQ(out[1].x_advance, 500);
    const auto refused = append_shaped_glyphs(buffer, 0, 1, 10, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "malformed OpenType head unitsPerEm");
    EXPECT_EQ(out.size(), 3u);
}

TEST(GposPositioning, ValuesAddInPlaceAndOverflowFails) {
    auto buffer = run({500});
    ASSERT_TRUE(apply_value(buffer[0], {10, -20, -30, 40}));
    EXPECT_EQ(buffer[0].x_offset, 10);
    EXPECT_EQ(buffer[0].y_offset, -20);
    EXPECT_EQ(buffer[0].x_advance, 470);
    EXPECT_EQ(buffer[0].y_advance, 40);
    // Each field alone: the last value that fits, then one past it.
    const std::pair<ValueAdjustment, bool> edges[] = {
        {{0, 0, kMax - 470, 0}, true},  {{0, 0, kMax - 469, 0}, false},
        {{kMax - 10, 0, 0, 0}, true},   {{0, 0, 0, kMax - 40}, true},
        {{0, kMin + 20, 0, 0}, true},   {{0, kMin + 19, 0, 0}, false},
    };
    for (const auto& [value, fits] : edges) {
        PositioningGlyph copy = buffer[0];
        EXPECT_EQ(bool(apply_value(copy, value)), fits) << value.x_placement << " " << value.y_placement << " "
                                                         << value.x_advance << " " << value.y_advance;
    }
    auto g = run({kMax})[0];
    g.y_offset = 7;
    const auto fails = apply_value(g, {1, 1, 1, 0});
    ASSERT_FALSE(fails);
    EXPECT_EQ(fails.error().message(), kOverflow);
    // Nothing of the failed record is kept.
    EXPECT_EQ(g.x_offset, 0);
    EXPECT_EQ(g.y_offset, 7);
    auto low = run({kMin})[0];
    EXPECT_FALSE(apply_value(low, {0, 0, -1, 0}));
    EXPECT_TRUE(with_delta(kMax, 0));
    EXPECT_EQ(with_delta(kMax, 1).error().message(), kOverflow);
}

TEST(GposPositioning, AttachLandsAnchorOnAnchor) {
    // base(600) mark(300) mark(200) next(500): the first mark's anchor
    // (150, 0) lands on the base's (300, 700), so the mark is drawn at
    // x = 300 − 150 = 150, that is 600 − 450 from its pen position, and
    // advances nothing.
    auto buffer = run({600, 300, 200, 500});
    ASSERT_TRUE(attach(buffer, 1, 0, {150, 0}, {300, 700}, std::nullopt));
    EXPECT_EQ(buffer[1].x_advance, 0);
    EXPECT_EQ(buffer[1].y_advance, 0);
    EXPECT_EQ(buffer[1].attached_to, std::optional<std::size_t>(0));
    EXPECT_FALSE(buffer[1].ligature_component);
    // A second mark on the first mark lands relative to where that one is
    // drawn: (150, 700), its anchor (100, 200) → (250, 900).
    ASSERT_TRUE(attach(buffer, 2, 1, {0, 0}, {100, 200}, std::uint16_t(1)));
    // The base's own placement moves its marks with it.
    buffer[0].x_offset = 10;
    ASSERT_TRUE(resolve_attachments(buffer));
    EXPECT_EQ(buffer[1].x_offset, -440);
    EXPECT_EQ(buffer[1].y_offset, 700);
    // Pen of glyph 2: 600 + 0 = 600; drawn at 260 → offset −340.
    EXPECT_EQ(buffer[2].x_offset, -340);
    EXPECT_EQ(buffer[2].y_offset, 900);
    EXPECT_EQ(buffer[2].ligature_component, std::optional<std::uint16_t>(1));
    EXPECT_EQ(buffer[3].x_advance, 500);
    EXPECT_FALSE(buffer[3].attached_to);
}

TEST(GposPositioning, AttachChecksItsArithmeticAndIndices) {
    auto buffer = run({kMax, 0});
    const auto far = attach(buffer, 1, 0, {kMin, 0}, {kMax, 0}, std::nullopt);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().message(), kOverflow);
    EXPECT_EQ(buffer[1].attached_to, std::nullopt);
    EXPECT_FALSE(attach(buffer, 0, 0, {}, {}, std::nullopt));
    EXPECT_FALSE(attach(buffer, 5, 0, {}, {}, std::nullopt));
}

// Marks resolved in spans of every length around what is kept on the
// stack, in both directions: each lands where the advances between it and
// its target (summed one by one) and the target's own offset put it.
TEST(GposPositioning, AttachedMarksLandByTheAdvancesBetweenInSpansOfEveryLength) {
    std::mt19937 random(238);
    for (const std::size_t length : {2, 3, 64, 127, 128, 129, 300}) {
        for (const bool right_to_left : {false, true}) {
            std::vector<std::int32_t> advances(length);
            for (auto& a : advances) a = static_cast<std::int32_t>(random() % 2000) - 300;
            auto buffer = run(advances);
            for (auto& g : buffer) g.y_advance = static_cast<std::int32_t>(random() % 50);
            // Every third glyph from the second on is a mark on a glyph up
            // to four before it (another mark or a base), some placed first.
            for (std::size_t i = 1; i < length; ++i) {
                if (i % 3 != 1 && i + 1 != length) continue;
                const std::size_t target = i - 1 - random() % std::min<std::size_t>(i, 4);
                ASSERT_TRUE(attach(buffer, i, target, {static_cast<std::int16_t>(random() % 300), 0},
                                   {static_cast<std::int16_t>(random() % 600), 700}, std::nullopt));
                buffer[i].x_offset += static_cast<std::int32_t>(random() % 21) - 10;
            }
            auto expected = buffer;
            for (std::size_t i = 0; i < length; ++i) {
                PositioningGlyph& g = expected[i];
                if (!g.attached_to) continue;
                const std::size_t t = *g.attached_to;
                std::int64_t dx = 0, dy = 0;
                // Left to right a glyph starts after the advances before
                // it; right to left it starts where its own advance ends.
                for (std::size_t k = right_to_left ? t + 1 : t; k < (right_to_left ? i + 1 : i); ++k) {
                    dx += expected[k].x_advance;
                    dy += expected[k].y_advance;
                }
                g.x_offset = static_cast<std::int32_t>(g.x_offset + expected[t].x_offset + (right_to_left ? dx : -dx));
                g.y_offset = static_cast<std::int32_t>(g.y_offset + expected[t].y_offset - dy);
            }
            ASSERT_TRUE(resolve_attachments(buffer, right_to_left));
            for (std::size_t i = 0; i < length; ++i) {
                EXPECT_EQ(buffer[i].x_offset, expected[i].x_offset) << length << " glyphs, glyph " << i;
                EXPECT_EQ(buffer[i].y_offset, expected[i].y_offset) << length << " glyphs, glyph " << i;
                EXPECT_FALSE(buffer[i].offset_from_target);
            }
        }
    }
}

}  // namespace
}  // namespace qv::text::shaping
