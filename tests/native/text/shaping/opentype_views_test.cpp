#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <optional>
#include <random>
#include <vector>

#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/opentype_views.hpp"

namespace qv::text::shaping {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_u16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes u16s(const std::vector<std::uint32_t>& values) {
    Bytes out;
    for (const std::uint32_t v : values) put_u16(out, v);
    return out;
}

// The glyphs every comparison asks: the whole span the random tables use,
// and the ends of the id range.
std::vector<std::uint16_t> probe_glyphs() {
    std::vector<std::uint16_t> out;
    for (std::uint32_t g = 0; g <= 1300; ++g) out.push_back(static_cast<std::uint16_t>(g));
    for (const std::uint16_t g : {9000, 65534, 65535}) out.push_back(g);
    return out;
}

// Random coverage tables, sorted or shuffled, with ranges that overlap,
// run backwards or carry start indices near the top of the 16-bit range:
// where an index is made, it gives every glyph the search's answer.
TEST(CoverageIndex, AnswersAsTheSearchDoes) {
    std::mt19937 rng(238);
    const auto probes = probe_glyphs();
    int made = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        const bool ranges = round % 2 == 1;
        const int count = std::uniform_int_distribution<int>(1, 40)(rng);
        // 0: shuffled; 1: sorted, ids may repeat or ranges overlap; 2, 3:
        // in strictly increasing order (3: indices running past 65535).
        const int order = std::uniform_int_distribution<int>(0, 3)(rng);
        std::vector<std::uint32_t> entries;  // glyphs, or start, end, index triples
        std::uint32_t next = std::uniform_int_distribution<std::uint32_t>(0, 50)(rng);
        std::uint32_t index = order == 3 ? 65500 : 0;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t start = order >= 2 ? next : std::uniform_int_distribution<std::uint32_t>(0, 1200)(rng);
            const std::uint32_t length = ranges ? std::uniform_int_distribution<std::uint32_t>(0, 12)(rng) : 0;
            // Now and then a range that runs backwards.
            const std::uint32_t end = ranges && rng() % 17 == 0 ? start - std::min(start, 1u) : start + length;
            next = std::max(start, end) + 1 + std::uniform_int_distribution<std::uint32_t>(0, 20)(rng);
            if (!ranges) {
                entries.push_back(start);
                continue;
            }
            entries.insert(entries.end(), {start, end, index & 0xFFFF});
            index += length + 1;
        }
        if (order == 1) {
            if (!ranges) std::sort(entries.begin(), entries.end());
            else {
                std::vector<std::vector<std::uint32_t>> records;
                for (std::size_t i = 0; i < entries.size(); i += 3)
                    records.push_back({entries[i], entries[i + 1], entries[i + 2]});
                std::sort(records.begin(), records.end());
                entries.clear();
                for (const auto& r : records) entries.insert(entries.end(), r.begin(), r.end());
            }
        }
        Bytes table = u16s({ranges ? 2u : 1u, static_cast<std::uint32_t>(count)});
        for (const std::uint32_t v : entries) put_u16(table, v);
        const Coverage coverage{ByteReader(table), 0};
        const auto kept = CoverageIndex::of(coverage, 8192);
        if (!kept) {
            ++refused;
            continue;
        }
        ++made;
        for (const std::uint16_t g : probes)
            ASSERT_EQ(kept->index(g), coverage.index(g)) << "round " << round << " glyph " << g;
    }
    // Both kinds occur: the ordered tables are kept, the others mostly not.
    EXPECT_GT(made, 250);
    EXPECT_GT(refused, 150);
}

TEST(CoverageIndex, KeptOnlyWhereItCanStandForTheTable) {
    struct Case {
        const char* name;
        Bytes table;
        std::size_t max_span;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"listed in order", u16s({1, 3, 3, 70, 200}), 8192, true},
        {"ranges in order", u16s({2, 2, 60, 130, 0, 500, 500, 71}), 8192, true},
        {"a listed glyph twice", u16s({1, 3, 3, 70, 70}), 8192, false},
        {"listed out of order", u16s({1, 3, 70, 3, 200}), 8192, false},
        {"ranges that overlap", u16s({2, 2, 60, 130, 0, 130, 140, 71}), 8192, false},
        {"a range that runs backwards", u16s({2, 1, 60, 50, 0}), 8192, false},
        {"an index the sentinel stands for", u16s({2, 1, 10, 20, 65530}), 8192, false},
        {"wider than the span allowed", u16s({1, 2, 0, 8192}), 8192, false},
        {"as wide as the span allowed", u16s({1, 2, 0, 8191}), 8192, true},
        {"no entries", u16s({1, 0}), 8192, false},
        {"unknown format", u16s({3, 1, 5}), 8192, false},
        {"truncated", u16s({1, 4, 3, 5}), 8192, false},
    };
    for (const Case& c : cases) {
        const Coverage coverage{ByteReader(c.table), 0};
        const auto kept = CoverageIndex::of(coverage, c.max_span);
        EXPECT_EQ(kept.has_value(), c.kept) << c.name;
        if (!kept) continue;
        for (std::uint32_t g = 0; g <= 9000; ++g)
            ASSERT_EQ(kept->index(static_cast<std::uint16_t>(g)), coverage.index(static_cast<std::uint16_t>(g)))
                << c.name << " " << g;
    }
}

// Kept for a caller that asks only whether a glyph is listed: a list that
// names a glyph twice in a row too (fonts do), and then every glyph is
// listed where the search finds it; nothing else out of order is.
TEST(CoverageIndex, KeptForPresenceWhereAGlyphIsListedTwice) {
    struct Case {
        const char* name;
        Bytes table;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"a listed glyph twice", u16s({1, 4, 3, 70, 70, 200}), true},
        {"a listed glyph three times", u16s({1, 4, 70, 70, 70, 71}), true},
        {"listed in order", u16s({1, 3, 3, 70, 200}), true},
        {"listed out of order", u16s({1, 3, 70, 3, 200}), false},
        {"a glyph again after another", u16s({1, 3, 70, 71, 70}), false},
        {"ranges that overlap", u16s({2, 2, 60, 130, 0, 130, 140, 71}), false},
        {"ranges that meet at a glyph", u16s({2, 2, 60, 130, 0, 130, 130, 71}), false},
    };
    for (const Case& c : cases) {
        const Coverage coverage{ByteReader(c.table), 0};
        const auto kept = CoverageIndex::of(coverage, 8192, /*presence_only=*/true);
        EXPECT_EQ(kept.has_value(), c.kept) << c.name;
        if (!kept) continue;
        for (std::uint32_t g = 0; g <= 9000; ++g)
            ASSERT_EQ(kept->index(static_cast<std::uint16_t>(g)).has_value(),
                      coverage.index(static_cast<std::uint16_t>(g)).has_value())
                << c.name << " " << g;
    }
    // Kept for its index, the list with a glyph twice is not.
    EXPECT_FALSE(CoverageIndex::of(Coverage{ByteReader(cases[0].table), 0}, 8192));
}

// Random class definitions of both formats, ranges in order or not: where
// an index is made, every glyph gets the class the search finds.
TEST(ClassIndex, AnswersAsTheSearchDoes) {
    std::mt19937 rng(2380);
    int made = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        Bytes table;
        if (round % 3 == 0) {
            const std::uint32_t start = std::uniform_int_distribution<std::uint32_t>(0, 900)(rng);
            const std::uint32_t count = std::uniform_int_distribution<std::uint32_t>(0, 300)(rng);
            table = u16s({1, start, count});
            for (std::uint32_t i = 0; i < count; ++i) put_u16(table, rng() % 9);
        } else {
            const std::uint32_t count = std::uniform_int_distribution<std::uint32_t>(1, 30)(rng);
            const bool ordered = round % 3 == 1;
            table = u16s({2, count});
            std::uint32_t next = rng() % 40;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t start = ordered ? next : rng() % 1100;
                const std::uint32_t end = start + rng() % 15;
                next = end + 1 + rng() % 10;
                put_u16(table, start);
                put_u16(table, end);
                put_u16(table, rng() % 9);
            }
        }
        const ClassDef classes{ByteReader(table), 0};
        const auto kept = ClassIndex::of(classes, 16384);
        if (!kept) {
            ++refused;
            continue;
        }
        ++made;
        for (std::uint32_t g = 0; g <= 1400; ++g)
            ASSERT_EQ(kept->class_of(static_cast<std::uint16_t>(g)), classes.class_of(static_cast<std::uint16_t>(g)))
                << "round " << round << " glyph " << g;
        EXPECT_EQ(kept->class_of(65535), classes.class_of(65535));
    }
    EXPECT_GT(made, 300);
    EXPECT_GT(refused, 100);
}

TEST(ClassIndex, KeptOnlyWithinItsSpan) {
    struct Case {
        const char* name;
        Bytes table;
        std::size_t max_span;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"listed", u16s({1, 10, 3, 1, 2, 3}), 13, true},
        {"listed past the span", u16s({1, 10, 3, 1, 2, 3}), 12, false},
        {"ranges", u16s({2, 2, 5, 9, 1, 20, 30, 2}), 31, true},
        {"ranges past the span", u16s({2, 2, 5, 9, 1, 20, 30, 2}), 30, false},
        {"ranges out of order", u16s({2, 2, 20, 30, 2, 5, 9, 1}), 100, false},
        {"overlapping ranges", u16s({2, 2, 5, 20, 1, 10, 30, 2}), 100, false},
        {"truncated", u16s({1, 10, 3, 1}), 100, false},
        {"unknown format", u16s({3, 0, 0}), 100, false},
    };
    for (const Case& c : cases) {
        const ClassDef classes{ByteReader(c.table), 0};
        const auto kept = ClassIndex::of(classes, c.max_span);
        EXPECT_EQ(kept.has_value(), c.kept) << c.name;
        if (!kept) continue;
        for (std::uint32_t g = 0; g <= 200; ++g)
            EXPECT_EQ(kept->class_of(static_cast<std::uint16_t>(g)), classes.class_of(static_cast<std::uint16_t>(g)))
                << c.name << " " << g;
    }
}

// The GDEF a face keeps (classes, mark attachment classes and mark glyph
// sets by glyph id) answers as the table read in place, glyph by glyph, on
// installed fonts that have each part; so does every lookup filter on it.
TEST(GdefView, KeptAnswersAsTheTableReadInPlace) {
    std::size_t sets_seen = 0, attach_seen = 0;
    for (const char* file : {"noto/NotoSans-Regular.ttf", "noto/NotoSansArabic-Regular.ttf",
                             "noto/NotoSansDevanagari-Regular.ttf", "dejavu/DejaVuSans.ttf"}) {
        const std::string path = std::string("/usr/share/fonts/truetype/") + file;
        if (!std::filesystem::exists(path)) continue;
        // The GDEF table's bytes, found in the font's table directory.
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const ByteReader directory{std::span<const std::uint8_t>(font)};
        std::span<const std::uint8_t> gdef_bytes;
        for (std::size_t i = 0, n = directory.u16_at(4); i < n; ++i) {
            const std::size_t record = 12 + 16 * i;
            if (directory.u32_at(record) == 0x47444546u)  // 'GDEF'
                gdef_bytes = std::span<const std::uint8_t>(font).subspan(directory.u32_at(record + 8),
                                                                         directory.u32_at(record + 12));
        }
        ASSERT_FALSE(gdef_bytes.empty()) << path;
        const auto plain = GdefView::parse(gdef_bytes);
        const auto kept = GdefView::parse_kept(gdef_bytes);
        ASSERT_TRUE(plain && kept) << path;
        attach_seen += plain->mark_attach_classes().has_value();
        for (std::uint32_t g = 0; g < 65536; ++g) {
            const auto glyph = static_cast<std::uint16_t>(g);
            ASSERT_EQ(kept->glyph_class(glyph), plain->glyph_class(glyph)) << path << " " << g;
            if (plain->mark_attach_classes()) {
                ASSERT_EQ(kept->mark_attach_class(glyph), plain->mark_attach_class(glyph)) << path << " " << g;
            }
            for (std::uint16_t set = 0; set < 6; ++set)
                ASSERT_EQ(kept->in_mark_set(set, glyph), plain->in_mark_set(set, glyph)) << path << " " << g;
        }
        for (std::uint16_t set = 0; set < 6; ++set) {
            bool any = false;
            for (std::uint32_t g = 0; g < 65536 && !any; ++g)
                any = plain->in_mark_set(set, static_cast<std::uint16_t>(g));
            sets_seen += any;
        }
        // Every flag combination that skips something, with and without
        // a mark filtering set, over the font's first glyphs.
        for (std::uint32_t flags = 0; flags < 0x20; flags += 2)
            for (const std::uint32_t attach : {0u, 1u, 2u})
                for (const std::optional<std::uint16_t> set :
                     {std::optional<std::uint16_t>{}, std::optional<std::uint16_t>{1}}) {
                    const auto lookup_flags = static_cast<std::uint16_t>(flags | (attach << 8));
                    const GlyphFilter a{&*plain, lookup_flags, set}, b{&*kept, lookup_flags, set};
                    for (std::uint16_t g = 0; g < 3000; ++g)
                        ASSERT_EQ(a.ignored_id(g), b.ignored_id(g)) << path << " flags " << lookup_flags << " " << g;
                }
    }
    if (sets_seen + attach_seen == 0) GTEST_SKIP() << "no installed font with mark sets or attachment classes";
    EXPECT_GT(sets_seen, 2u);
    EXPECT_GT(attach_seen, 0u);
}

}  // namespace
}  // namespace qv::text::shaping
