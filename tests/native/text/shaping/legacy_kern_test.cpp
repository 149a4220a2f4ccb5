#include "text/shaping/legacy_kern.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "font_test_data.hpp"

namespace qv::text::shaping {
namespace {

text::font::ParsedFace kern_face(const std::string& file) {
    auto bytes = text::font::testing::file_bytes(text::font::testing::font_data_path(file));
    // The bytes must outlive the face: keep every fixture's for the run.
    static std::vector<text::font::FontBytes> kept;
    kept.push_back(bytes);
    auto face = text::font::FontCollection::parse_face({file, bytes, 0, {}});
    EXPECT_TRUE(face) << file;
    return std::move(face).value();
}

std::vector<PositioningGlyph> glyphs(const std::vector<std::uint16_t>& ids, std::int32_t advance = 500) {
    std::vector<PositioningGlyph> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        PositioningGlyph g;
        g.glyph_id = ids[i];
        g.cluster = static_cast<std::uint32_t>(i);
        g.source_clusters = {g.cluster};
        g.x_advance = advance;
        out.push_back(g);
    }
    return out;
}

std::vector<std::int32_t> advances(const std::vector<PositioningGlyph>& buffer) {
    std::vector<std::int32_t> out;
    for (const auto& g : buffer) out.push_back(g.x_advance);
    return out;
}

// (file, left, right, change of the left advance), written by the fixture
// script from its own definitions of the subtables.
std::vector<std::tuple<std::string, std::uint16_t, std::uint16_t, std::int32_t>> expected_pairs() {
    std::ifstream in(text::font::testing::font_data_path("expected_kerning.txt"));
    std::vector<std::tuple<std::string, std::uint16_t, std::uint16_t, std::int32_t>> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file;
        int left = 0, right = 0, change = 0;
        fields >> file >> left >> right >> change;
        out.emplace_back(file, static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(right), change);
    }
    return out;
}

TEST(LegacyKern, PairsOfEveryUsedSubtableAddUp) {
    const auto pairs = expected_pairs();
    ASSERT_EQ(pairs.size(), 15u);
    for (const auto& [file, left, right, change] : pairs) {
        const auto face = kern_face(file);
        auto buffer = glyphs({left, right});
        ASSERT_TRUE(apply_legacy_kern(face, buffer));
        EXPECT_EQ(advances(buffer), (std::vector<std::int32_t>{500 + change, 500})) << file << " " << left << " "
                                                                                    << right;
    }
}

TEST(LegacyKern, EveryAdjacentPairOfALongerSpan) {
    // A V A V: (A, V) −80 twice, (V, A) −20 through the class subtable.
    const auto face = kern_face("kern_pairs.ttf");
    auto buffer = glyphs({1, 2, 1, 2});
    ASSERT_TRUE(apply_legacy_kern(face, buffer));
    EXPECT_EQ(advances(buffer), (std::vector<std::int32_t>{420, 480, 420, 500}));
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i].x_offset, 0);
        EXPECT_EQ(buffer[i].y_offset, 0);
        EXPECT_EQ(buffer[i].y_advance, 0);
        EXPECT_EQ(buffer[i].cluster, i);
    }
}

TEST(LegacyKern, NothingToKern) {
    const struct {
        const char* file;
        std::vector<std::uint16_t> ids;
    } cases[] = {
        {"kern_pairs.ttf", {1}},          // one glyph
        {"kern_pairs.ttf", {}},
        {"kern_with_gpos.ttf", {1, 2}},   // GPOS positions alone
        {"gsub_basic.ttf", {1, 2}},       // no kern table
    };
    for (const auto& c : cases) {
        const auto face = kern_face(c.file);
        auto buffer = glyphs(c.ids);
        ASSERT_TRUE(apply_legacy_kern(face, buffer)) << c.file;
        EXPECT_EQ(advances(buffer), std::vector<std::int32_t>(c.ids.size(), 500)) << c.file;
    }
}

TEST(LegacyKern, AdvanceOverflowFails) {
    const auto face = kern_face("kern_pairs.ttf");
    auto buffer = glyphs({1, 2}, std::numeric_limits<std::int32_t>::min() + 79);
    const auto result = apply_legacy_kern(face, buffer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "malformed OpenType kern positioning overflow");
    auto fits = glyphs({1, 2}, std::numeric_limits<std::int32_t>::min() + 80);
    ASSERT_TRUE(apply_legacy_kern(face, fits));
    EXPECT_EQ(fits[0].x_advance, std::numeric_limits<std::int32_t>::min());
}

// A Microsoft-style kern table of format 0 subtables, each pair (left,
// right, value); lengths written as 16 bits, so they wrap over 64 KiB.
std::vector<std::uint8_t> kern_table(
    const std::vector<std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>>>& subtables) {
    std::vector<std::uint8_t> out;
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    };
    u16(0);
    u16(static_cast<std::uint32_t>(subtables.size()));
    for (const auto& pairs : subtables) {
        u16(0);
        u16(static_cast<std::uint32_t>((14 + 6 * pairs.size()) & 0xFFFF));
        u16(0x0001);  // horizontal, format 0
        u16(static_cast<std::uint32_t>(pairs.size()));
        u16(0);
        u16(0);
        u16(0);
        for (const auto& [left, right, value] : pairs) {
            u16(left);
            u16(right);
            u16(static_cast<std::uint16_t>(value));
        }
    }
    return out;
}

TEST(LegacyKern, SubtablesPastTheSixteenBitLengthReadWhole) {
    // 11,000 pairs: 66,014 bytes, a stated length of 478. Pairs (i, i + 1)
    // for i below 11,000 at +100; the second subtable adds −7 to (1, 2).
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>> big;
    for (std::uint16_t i = 1; i <= 11000; ++i) big.emplace_back(i, static_cast<std::uint16_t>(i + 1), 100);
    const std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>> small{{1, 2, -7}};
    const std::pair<std::vector<std::uint8_t>, std::int32_t> cases[] = {
        {kern_table({big}), 600}, {kern_table({big, small}), 593}, {kern_table({small, big}), 593}};
    for (const auto& [table, first] : cases) {
        auto buffer = glyphs({1, 2, 10999, 11000, 11001});
        ASSERT_TRUE(apply_kern_table(table, buffer));
        EXPECT_EQ(advances(buffer), (std::vector<std::int32_t>{first, 500, 600, 600, 500}));
    }
    // A subtable cut short keeps the records that fit: 11,000 pairs stated,
    // 3 there.
    auto cut = kern_table({big});
    cut.resize(4 + 14 + 3 * 6);
    auto buffer = glyphs({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(apply_kern_table(cut, buffer));
    EXPECT_EQ(advances(buffer), (std::vector<std::int32_t>{600, 600, 600, 500, 500, 500}));
}

TEST(LegacyKern, TruncatedTablesKernLessAndNeverFail) {
    for (const char* file : {"kern_pairs.ttf", "kern_format3.ttf"}) {
        const auto kern = kern_face(file).table(make_tag("kern")).value();
        for (std::size_t cut = 0; cut <= kern.size(); ++cut) {
            auto buffer = glyphs({1, 2, 1, 4, 5, 1, 3, 2});
            const std::vector<std::uint8_t> part(kern.begin(), kern.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_TRUE(apply_kern_table(part, buffer)) << file << " " << cut;
            // Every fixture value is negative: a part never adds.
            for (const auto& g : buffer) EXPECT_LE(g.x_advance, 500) << file << " " << cut;
        }
    }
}

}  // namespace
}  // namespace qv::text::shaping
