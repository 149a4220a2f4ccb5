#include "text/shaping/gsub_apply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gsub_fixture.hpp"
#include "support/time_limits.hpp"
#include "text/shaping/byte_reader.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"
#include "text/shaping/opentype_views.hpp"

namespace qv::text::shaping {
namespace {

using testing::buffer;
using testing::gid;
using testing::GsubFixture;
using testing::names_of;
using Names = std::vector<std::string>;

struct PassCase {
    const char* file;
    const char* feature;
    Names in;
    Names out;
};

class GsubPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(GsubPass, GivesTheExpectedGlyphs) {
    const PassCase& c = GetParam();
    const GsubFixture font(c.file);
    auto glyphs = buffer(c.in);
    auto done = font.run(c.feature, glyphs);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(names_of(glyphs), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GsubPass,
    ::testing::Values(
        // single format 1, delta 65535: glyph 1 becomes glyph 0
        PassCase{"gsub_basic.ttf", "ss01", {"f", "a"}, {".notdef", "a"}},
        // an alternate set of three: always the first
        PassCase{"gsub_basic.ttf", "ss02", {"a", "b"}, {"x", "b"}},
        // f f i listed before f f: the three-component ligature
        PassCase{"gsub_basic.ttf", "ss03", {"f", "f", "i"}, {"ffi"}},
        // listed after f f: f f, then i
        PassCase{"gsub_reordered.ttf", "ss03", {"f", "f", "i"}, {"ff", "i"}},
        // f f i fails at its third glyph, after the second matched: f f
        // still matches the same glyphs
        PassCase{"gsub_basic.ttf", "ss03", {"f", "f", "a"}, {"ff", "a"}},
        PassCase{"gsub_basic.ttf", "ss03", {"f", "f", "f", "i"}, {"ff", "f", "i"}},
        // the text ends before f f i's third glyph
        PassCase{"gsub_basic.ttf", "ss03", {"f", "f"}, {"ff"}},
        PassCase{"gsub_basic.ttf", "ss03", {"f"}, {"f"}},
        // the same in the other order: f f first, f f i never reached
        PassCase{"gsub_reordered.ttf", "ss03", {"f", "f", "a"}, {"ff", "a"}},
        // an ignored mark between the components stays after the ligature
        PassCase{"gsub_basic.ttf", "ss04", {"f", "m", "i"}, {"fi", "m"}},
        PassCase{"gsub_basic.ttf", "ss04", {"f", "m", "n", "i", "a"}, {"fi", "m", "n", "a"}},
        PassCase{"gsub_basic.ttf", "ss04", {"f", "m", "a", "i"}, {"f", "m", "a", "i"}},
        PassCase{"gsub_basic.ttf", "ss04", {"f", "m"}, {"f", "m"}},
        // a mark in the lookup's mark filtering set is seen...
        PassCase{"gsub_basic.ttf", "ss06", {"f", "n", "i"}, {"f", "n", "i"}},
        // ...and with a set index past the font's sets every mark is skipped
        PassCase{"gsub_reordered.ttf", "ss06", {"f", "n", "i"}, {"fi", "n"}},
        PassCase{"gsub_reordered.ttf", "ss06", {"f", "m", "i"}, {"fi", "m"}},
        // a mark attachment type without mark attachment classes skips every mark
        PassCase{"gsub_attach.ttf", "ss01", {"f", "m", "i"}, {"fi", "m"}},
        PassCase{"gsub_attach.ttf", "ss01", {"f", "n", "i"}, {"fi", "n"}},
        // with the classes: a mark of the lookup's class is seen, another one skipped
        PassCase{"gsub_attach_classes.ttf", "ss01", {"f", "m", "i"}, {"f", "m", "i"}},
        PassCase{"gsub_attach_classes.ttf", "ss01", {"f", "n", "i"}, {"fi", "n"}},
        // an extension lookup applies what it wraps
        PassCase{"gsub_extension.ttf", "ss01", {"a", "c"}, {"b", "c"}}));

TEST(GsubLigature, ClustersOfTheComponents) {
    const GsubFixture font("gsub_basic.ttf");
    auto glyphs = buffer({"f", "m", "i"});
    ASSERT_TRUE(font.run("ss04", glyphs));
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].source_clusters, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(glyphs[0].cluster, 0u);
    EXPECT_EQ(glyphs[0].serial, 1u);
    EXPECT_EQ(glyphs[1].cluster, 1u);

    // A component earlier in the text than the first matched glyph (as
    // after reordering): the ligature takes the smallest cluster.
    auto reordered = buffer({"f", "i"});
    reordered[0].cluster = 7;
    reordered[0].source_clusters = {7};
    reordered[1].cluster = 3;
    reordered[1].source_clusters = {3};
    const auto lookup = font.gsub->lookup(font.lookups_of("ss04")[0]);
    ASSERT_TRUE(lookup);
    auto n = apply_lookup_at(font.context(), font.lookups_of("ss04")[0], *lookup, reordered, 0, 0);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(reordered[0].cluster, 3u);
    EXPECT_EQ(reordered[0].source_clusters, (std::vector<std::uint32_t>{7, 3}));
}

TEST(GsubMultiple, SecondGlyphGetsAFreshSerial) {
    const GsubFixture font("gsub_basic.ttf");
    auto glyphs = buffer({"b", "a", "c"});
    glyphs[1].feature_tags = {make_tag("init")};
    const std::uint16_t index = font.lookups_of("ss05")[0];
    const auto lookup = font.gsub->lookup(index);
    ASSERT_TRUE(lookup);
    auto n = apply_lookup_at(font.context(), index, *lookup, glyphs, 1, 0);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(names_of(glyphs), (Names{"b", "x", "y", "c"}));
    EXPECT_EQ(glyphs[1].serial, 2u);
    EXPECT_EQ(glyphs[2].serial, 4u);  // one above the largest, 3
    for (int i : {1, 2}) {
        EXPECT_EQ(glyphs[i].cluster, 1u);
        EXPECT_EQ(glyphs[i].source_clusters, (std::vector<std::uint32_t>{1}));
        EXPECT_EQ(glyphs[i].feature_tags, (std::vector<Tag>{make_tag("init")}));
    }
}

TEST(GlyphFilterRule, NoGdefIgnoresNothing) {
    const GlyphFilter filter{nullptr, 0x000E, std::nullopt};
    EXPECT_FALSE(filter.ignored_id(gid("m")));
    EXPECT_FALSE(filter.ignored_id(gid("f")));
}

TEST(GlyphFilterRule, ClassesAgainstFlags) {
    const GsubFixture font("gsub_basic.ttf");
    const GdefView* gdef = &*font.gdef;
    struct Case {
        std::uint16_t flags;
        const char* glyph;
        bool ignored;
    };
    const Case cases[] = {
        {0x0002, "f", true},  {0x0002, "fi", false}, {0x0004, "fi", true}, {0x0004, "m", false},
        {0x0008, "m", true},  {0x0008, "f", false},  {0x0000, "m", false}, {0x0000, ".notdef", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ((GlyphFilter{gdef, c.flags, std::nullopt}.ignored_id(gid(c.glyph))), c.ignored)
            << c.flags << " " << c.glyph;
}

TEST(GsubErrors, RefusedLookupTypesAndRecursion) {
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"gsub_extension7.ttf", "unsupported GSUB lookup type 7 for script latn"},
        {"gsub_recursion.ttf", "malformed OpenType GSUB recursion"},
    };
    for (const Case& c : cases) {
        const GsubFixture font(c.file);
        auto glyphs = buffer({"a", "b"});
        auto done = font.run("ss01", glyphs);
        ASSERT_FALSE(done) << c.file;
        EXPECT_EQ(done.error().message(), c.message) << c.file;
    }
}

TEST(GsubErrors, LookupListChecks) {
    const GsubFixture font("gsub_basic.ttf");
    EXPECT_EQ(validate_lookup_types(font.gsub_bytes, 6, make_tag("latn")).error().message(),
              "malformed OpenType GSUB LookupList");
    const std::vector<std::uint8_t> short_table(9, 0);
    EXPECT_EQ(validate_lookup_types(short_table, 0, make_tag("latn")).error().message(),
              "OpenType read out of bounds at 8 for 2 bytes");
    EXPECT_TRUE(validate_lookup_types(font.gsub_bytes, 5, make_tag("latn")));
}

// A subtable whose glyph count leaves out the covered glyph's entry is an
// error, the same one whether a whole pass meets it or a single try at
// one position does, and a pass stops at it.
TEST(GsubErrors, ShortSubtableArraysFailEveryWayTheLookupRuns) {
    struct Case {
        const char* feature;
        Names in;
        const char* message;
    };
    const Case cases[] = {
        {"ss02", {"b", "a"}, "malformed OpenType GSUB alternate"},
        {"ss03", {"b", "f", "f", "i"}, "malformed OpenType GSUB ligature"},
        {"ss05", {"b", "a"}, "malformed OpenType GSUB multiple"},
    };
    for (const Case& c : cases) {
        GsubFixture font("gsub_basic.ttf");
        const std::uint16_t index = font.lookups_of(c.feature)[0];
        const auto lookup = font.gsub->lookup(index);
        ASSERT_TRUE(lookup) << c.feature;
        ASSERT_EQ(lookup->subtables.size(), 1u) << c.feature;
        // Every one of these subtables keeps its array's count after the
        // format and the coverage offset: none now.
        const std::size_t count_at = lookup->subtables[0].offset + 4;
        ASSERT_LT(count_at + 1, font.gsub_bytes.size());
        font.gsub_bytes[count_at] = 0;
        font.gsub_bytes[count_at + 1] = 0;

        auto glyphs = buffer(c.in);
        const auto before = names_of(glyphs);
        auto pass = apply_lookup_pass(font.context(), index, glyphs);
        ASSERT_FALSE(pass) << c.feature;
        EXPECT_EQ(pass.error().message(), c.message) << c.feature;
        EXPECT_EQ(names_of(glyphs), before) << c.feature;

        auto at = buffer(c.in);
        auto one = apply_lookup_at(font.context(), index, *lookup, at, 1, 0);
        ASSERT_FALSE(one) << c.feature;
        EXPECT_EQ(one.error().message(), c.message) << c.feature;
        // Where the lookup cannot start, nothing is read.
        auto none = apply_lookup_at(font.context(), index, *lookup, at, 0, 0);
        ASSERT_TRUE(none) << c.feature;
        EXPECT_EQ(*none, 0u) << c.feature;
    }
}

TEST(GsubWorkBudget, EndlessGrowthFailsQuickly) {
    const GsubFixture font("gsub_grow.ttf");
    auto glyphs = buffer({"a", "b"});
    GsubWorkLimit limit = GsubWorkLimit::for_span(glyphs.size());
    // Processor time: the work, which a busy machine does not stretch.
    const qv::testing::ThreadCpuTimer timer;
    auto done = font.run("ss01", glyphs, &limit);
    const double seconds = timer.seconds();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "malformed OpenType GSUB work limit");
    EXPECT_LE(glyphs.size(), limit.max_glyphs);
    EXPECT_LT(seconds, 1.0);
}

TEST(GsubWorkBudget, APassWithoutASpanBudgetGetsItsOwn) {
    const GsubFixture font("gsub_grow.ttf");
    auto glyphs = buffer({"a", "b"});
    auto done = font.run("ss01", glyphs, nullptr);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "malformed OpenType GSUB work limit");
    EXPECT_LE(glyphs.size(), GsubWorkLimit::for_span(2).max_glyphs);
}

// A pass builds its new buffer in one forward copy; position by position
// in place must give the same glyphs, clusters and tags, and serials that
// stay unique, on any buffer.
TEST(GsubPassCopy, SameAsInPlaceOnRandomBuffers) {
    const Names alphabet{"f", "i", "a", "b", "c", "m", "n", "ff"};
    const std::vector<std::pair<const char*, const char*>> features{
        {"gsub_basic.ttf", "ss01"}, {"gsub_basic.ttf", "ss02"}, {"gsub_basic.ttf", "ss03"},
        {"gsub_basic.ttf", "ss04"}, {"gsub_basic.ttf", "ss05"}, {"gsub_basic.ttf", "ss06"},
        {"gsub_reordered.ttf", "ss03"}, {"gsub_reordered.ttf", "ss06"}, {"gsub_attach.ttf", "ss01"},
        {"gsub_attach_classes.ttf", "ss01"}, {"gsub_extension.ttf", "ss01"}};
    std::mt19937 random(7);
    for (const auto& [file, feature] : features) {
        const GsubFixture font(file);
        for (int trial = 0; trial < 200; ++trial) {
            Names names(random() % 12);
            for (auto& name : names) name = alphabet[random() % alphabet.size()];
            auto copied = buffer(names);
            auto in_place = copied;
            ASSERT_TRUE(font.run(feature, copied));
            for (const std::uint16_t index : font.lookups_of(feature)) {
                const auto lookup = font.gsub->lookup(index);
                ASSERT_TRUE(lookup);
                for (std::size_t p = 0; p < in_place.size();) {
                    auto n = apply_lookup_at(font.context(), index, *lookup, in_place, p, 0);
                    ASSERT_TRUE(n);
                    p += std::max<std::size_t>(*n, 1);
                }
            }
            ASSERT_EQ(names_of(copied), names_of(in_place)) << file << " " << feature;
            std::set<std::uint64_t> serials;
            for (std::size_t g = 0; g < copied.size(); ++g) {
                EXPECT_EQ(copied[g].cluster, in_place[g].cluster);
                EXPECT_EQ(copied[g].source_clusters, in_place[g].source_clusters);
                EXPECT_EQ(copied[g].feature_tags, in_place[g].feature_tags);
                EXPECT_TRUE(serials.insert(copied[g].serial).second);
            }
        }
    }
}

// The face's kept lookup data (glyph sets, digests, coverages kept by glyph
// id) only passes by work that finds nothing: every lookup of every
// fixture over seeded random buffers gives the same glyphs, clusters,
// serials, errors and budget count with it as without it.
TEST(GsubKeptLookupData, SameAsReadingTheTablesOnRandomBuffers) {
    const Names alphabet{"f", "i", "a", "b", "c", "x", "y", "z", "A", "B", "m", "n", "ff", "fi"};
    std::mt19937 random(238);
    std::size_t applied = 0;
    for (const char* file : {"gsub_basic.ttf", "gsub_chain.ttf", "gsub_attach.ttf", "gsub_attach_classes.ttf",
                             "gsub_extension.ttf", "gsub_extension7.ttf", "gsub_reordered.ttf",
                             "gsub_sequence_index.ttf", "gsub_type5.ttf", "gsub_type8.ttf", "gsub_grow.ttf",
                             "gsub_recursion.ttf"}) {
        const GsubFixture font(file);
        ASSERT_TRUE(font.gsub) << file;
        const auto sets = LookupGlyphSets::of(font.gsub_bytes, LookupGlyphSets::Table::Gsub);
        std::vector<std::optional<LookupView>> lookups;
        for (std::size_t i = 0; i < font.gsub->lookup_count(); ++i) lookups.push_back(font.gsub->lookup(i));
        for (int trial = 0; trial < 150; ++trial) {
            Names names(random() % 10);
            for (auto& name : names) name = alphabet[random() % alphabet.size()];
            auto plain = buffer(names);
            auto kept = plain;
            GsubWorkLimit plain_limit = GsubWorkLimit::for_span(plain.size());
            GsubWorkLimit kept_limit = plain_limit;
            GlyphDigest digest;
            for (const Glyph& g : kept) digest.add(g.glyph_id);
            const GsubContext plain_context = font.context(&plain_limit);
            GsubContext kept_context = font.context(&kept_limit);
            kept_context.glyph_sets = &sets;
            kept_context.lookups = &lookups;
            kept_context.digest = &digest;
            for (std::size_t index = 0; index < lookups.size(); ++index) {
                if (!lookups[index]) continue;
                const auto before = names_of(plain);
                auto a = apply_lookup_over(plain_context, index, *lookups[index], plain, GlyphTags{});
                auto b = apply_lookup_over(kept_context, index, *lookups[index], kept, GlyphTags{});
                ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b)) << file << " lookup " << index;
                if (!a) {
                    EXPECT_EQ(a.error().message(), b.error().message()) << file << " lookup " << index;
                    break;
                }
                applied += names_of(plain) != before;
                ASSERT_EQ(names_of(plain), names_of(kept)) << file << " lookup " << index;
                ASSERT_EQ(plain_limit.applications, kept_limit.applications) << file << " lookup " << index;
                for (std::size_t g = 0; g < plain.size(); ++g) {
                    EXPECT_EQ(plain[g].cluster, kept[g].cluster);
                    EXPECT_EQ(plain[g].source_clusters, kept[g].source_clusters);
                    EXPECT_EQ(plain[g].serial, kept[g].serial);
                }
            }
        }
    }
    EXPECT_GT(applied, 500u);  // the buffers do meet the lookups
}

// A pass that uses the kept data passes by runs of glyphs it cannot start
// at with one count: whatever the budget, it must run out exactly where
// reading the tables does (every budget from none to one past the tries
// the lookup needs, for every lookup of the fixtures, on seeded buffers).
TEST(GsubWorkBudget, KeptDataRunsOutWhereReadingTheTablesDoes) {
    const Names alphabet{"f", "i", "a", "b", "c", "x", "y", "z", "A", "B", "m", "n", "ff", "fi"};
    std::mt19937 random(2380);
    std::size_t ran_out = 0, finished = 0;
    for (const char* file : {"gsub_basic.ttf", "gsub_chain.ttf", "gsub_attach_classes.ttf", "gsub_reordered.ttf",
                             "gsub_type5.ttf", "gsub_type8.ttf", "gsub_extension.ttf"}) {
        const GsubFixture font(file);
        ASSERT_TRUE(font.gsub) << file;
        const auto sets = LookupGlyphSets::of(font.gsub_bytes, LookupGlyphSets::Table::Gsub);
        std::vector<std::optional<LookupView>> lookups;
        for (std::size_t i = 0; i < font.gsub->lookup_count(); ++i) lookups.push_back(font.gsub->lookup(i));
        for (int trial = 0; trial < 40; ++trial) {
            Names names(1 + random() % 12);
            for (auto& name : names) name = alphabet[random() % alphabet.size()];
            for (std::size_t index = 0; index < lookups.size(); ++index) {
                if (!lookups[index]) continue;
                // The tries the lookup makes on this buffer with room to spare.
                auto probe = buffer(names);
                GsubWorkLimit roomy{1 << 20, 1 << 20, 0};
                if (!apply_lookup_over(font.context(&roomy), index, *lookups[index], probe, GlyphTags{})) continue;
                for (std::size_t budget = 0; budget <= roomy.applications + 1; ++budget) {
                    auto plain = buffer(names);
                    auto kept = plain;
                    GsubWorkLimit plain_limit{1 << 20, budget, 0};
                    GsubWorkLimit kept_limit = plain_limit;
                    GlyphDigest digest;
                    for (const Glyph& g : kept) digest.add(g.glyph_id);
                    GsubContext kept_context = font.context(&kept_limit);
                    kept_context.glyph_sets = &sets;
                    kept_context.lookups = &lookups;
                    kept_context.digest = &digest;
                    auto a = apply_lookup_over(font.context(&plain_limit), index, *lookups[index], plain, GlyphTags{});
                    auto b = apply_lookup_over(kept_context, index, *lookups[index], kept, GlyphTags{});
                    ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b))
                        << file << " lookup " << index << " budget " << budget;
                    if (!a) {
                        EXPECT_EQ(a.error().message(), b.error().message());
                        ++ran_out;
                        continue;
                    }
                    ++finished;
                    EXPECT_EQ(plain_limit.applications, kept_limit.applications) << file << " lookup " << index;
                    EXPECT_EQ(names_of(plain), names_of(kept)) << file << " lookup " << index;
                }
            }
        }
    }
    EXPECT_GT(ran_out, 1000u);
    EXPECT_GT(finished, 1000u);
}

// A lookup's kinds, kept with its subtables, say what the subtables are:
// on every lookup of the fixtures and of installed fonts.
TEST(GsubLookupKinds, FollowTheSubtables) {
    std::vector<std::vector<std::uint8_t>> tables;
    for (const char* file : {"gsub_basic.ttf", "gsub_chain.ttf", "gsub_type5.ttf", "gsub_type8.ttf",
                             "gsub_extension.ttf", "gsub_extension7.ttf", "gsub_sequence_index.ttf",
                             "gsub_recursion.ttf"})
        tables.push_back(GsubFixture(file).gsub_bytes);
    for (const char* file : {"dejavu/DejaVuSans.ttf", "noto/NotoSansDevanagari-Regular.ttf",
                             "noto/NotoNaskhArabic-Regular.ttf"}) {
        const std::string path = std::string("/usr/share/fonts/truetype/") + file;
        if (!std::filesystem::exists(path)) continue;
        const text::font::FontData font{path, text::font::testing::file_bytes(path), 0, {}};
        auto face = text::font::FontCollection::parse_face(font);
        ASSERT_TRUE(face) << path;
        tables.push_back(face->table(make_tag("GSUB")).value_or(std::vector<std::uint8_t>{}));
    }
    std::size_t with_context = 0, reverse = 0, others = 0;
    for (const auto& bytes : tables) {
        const auto gsub = GsubView::parse(bytes);
        ASSERT_TRUE(gsub);
        for (std::size_t i = 0; i < gsub->lookup_count(); ++i) {
            const auto lookup = gsub->lookup(i);
            if (!lookup) continue;
            bool context = false, all_reverse = !lookup->subtables.empty();
            for (const SubtableRef& ref : lookup->subtables) {
                context = context || ref.type == 5 || ref.type == 6;
                all_reverse = all_reverse && ref.type == 8;
            }
            EXPECT_EQ(lookup->has_context, context) << "lookup " << i;
            EXPECT_EQ(lookup->reverse_only, all_reverse) << "lookup " << i;
            with_context += context;
            reverse += all_reverse;
            others += !context && !all_reverse;
        }
    }
    EXPECT_GT(with_context, 0u);
    EXPECT_GT(reverse, 0u);
    EXPECT_GT(others, 0u);
}

// An installed font's substitution tables as the kept-data tests read
// them: the font and its face (for its cmap), the GSUB and GDEF bytes and views, and
// what a face keeps of them (the lookups' glyph sets, the lookups read once).
struct InstalledGsub {
    explicit InstalledGsub(const std::string& path)
        : font{path, text::font::testing::file_bytes(path), 0, {}}, face(text::font::FontCollection::parse_face(font)) {
        if (!face) return;
        gsub_bytes = face->table(make_tag("GSUB")).value_or(std::vector<std::uint8_t>{});
        gdef_bytes = face->table(make_tag("GDEF")).value_or(std::vector<std::uint8_t>{});
        gsub = GsubView::parse(gsub_bytes);
        gdef = GdefView::parse(gdef_bytes);
        if (!gsub) return;
        sets = LookupGlyphSets::of(gsub_bytes, LookupGlyphSets::Table::Gsub);
        for (std::size_t i = 0; i < gsub->lookup_count(); ++i) lookups.push_back(gsub->lookup(i));
    }
    InstalledGsub(const InstalledGsub&) = delete;
    InstalledGsub& operator=(const InstalledGsub&) = delete;

    const text::font::FontData font;  // the face reads from it
    decltype(text::font::FontCollection::parse_face(std::declval<const text::font::FontData&>())) face;
    std::vector<std::uint8_t> gsub_bytes, gdef_bytes;
    decltype(GsubView::parse(gsub_bytes)) gsub;
    decltype(GdefView::parse(gdef_bytes)) gdef;
    LookupGlyphSets sets;
    std::vector<std::optional<LookupView>> lookups;
};

// One lookup applied both ways to copies of one buffer: reading the tables,
// and through the kept data with the buffer's digest, each way with a work
// limit of its own.
struct PlainAndKept {
    PlainAndKept(const InstalledGsub& tables, Tag script, std::vector<Glyph> buffer)
        : plain(std::move(buffer)), kept(plain), plain_limit(GsubWorkLimit::for_span(plain.size())),
          kept_limit(plain_limit) {
        for (const Glyph& g : kept) digest.add(g.glyph_id);
        plain_context = {tables.gdef ? &*tables.gdef : nullptr, std::span<const std::uint8_t>(tables.gsub_bytes),
                         &*tables.gsub, script, &plain_limit};
        kept_context = plain_context;
        kept_context.limit = &kept_limit;
        kept_context.glyph_sets = &tables.sets;
        kept_context.lookups = &tables.lookups;
        kept_context.digest = &digest;
    }
    PlainAndKept(const PlainAndKept&) = delete;
    PlainAndKept& operator=(const PlainAndKept&) = delete;

    std::vector<Glyph> plain, kept;
    GsubWorkLimit plain_limit, kept_limit;
    GlyphDigest digest;
    GsubContext plain_context, kept_context;
};

// The same on installed fonts, whose tables hold what the fixtures lack
// (class-based contexts and chains, long coverages): every lookup of each
// font over seeded random buffers of the glyphs its letters map to.
TEST(GsubKeptLookupData, SameAsReadingTheTablesOnInstalledFonts) {
    const std::string fonts = "/usr/share/fonts/truetype/";
    std::size_t applied = 0, fonts_read = 0;
    for (const char* file : {"dejavu/DejaVuSans.ttf", "noto/NotoSansDevanagari-Regular.ttf",
                             "lohit-devanagari/Lohit-Devanagari.ttf", "noto/NotoNaskhArabic-Regular.ttf"}) {
        const std::string path = fonts + file;
        if (!std::filesystem::exists(path)) continue;
        const InstalledGsub tables(path);
        ASSERT_TRUE(tables.face) << path;
        ASSERT_TRUE(tables.gsub) << path;
        const auto& face = tables.face;
        const auto& lookups = tables.lookups;
        ++fonts_read;
        std::vector<std::uint16_t> pool;
        for (const auto& [first, last] : {std::pair<char32_t, char32_t>{U'A', U'z'}, {0x0300, 0x036F},
                                          {0x0900, 0x097F}, {0x0620, 0x065F}, {0xFB01, 0xFB02}})
            for (char32_t c = first; c <= last; ++c)
                if (const std::uint16_t g = face->glyph_index(c)) pool.push_back(g);
        ASSERT_GT(pool.size(), 50u) << path;
        std::mt19937 random(238);
        for (int trial = 0; trial < 120; ++trial) {
            std::vector<Glyph> buffer;
            for (std::size_t i = 0, n = 1 + random() % 12; i < n; ++i) {
                buffer.emplace_back(pool[random() % pool.size()], static_cast<std::uint32_t>(i));
                buffer.back().serial = i + 1;
            }
            PlainAndKept both(tables, make_tag("latn"), std::move(buffer));
            auto& [plain, kept, plain_limit, kept_limit, digest, plain_context, kept_context] = both;
            for (std::size_t index = 0; index < lookups.size(); ++index) {
                if (!lookups[index]) continue;
                std::vector<std::uint16_t> before;
                for (const Glyph& g : plain) before.push_back(g.glyph_id);
                auto a = apply_lookup_over(plain_context, index, *lookups[index], plain, GlyphTags{});
                auto b = apply_lookup_over(kept_context, index, *lookups[index], kept, GlyphTags{});
                ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b)) << path << " lookup " << index;
                if (!a) {
                    EXPECT_EQ(a.error().message(), b.error().message()) << path << " lookup " << index;
                    break;
                }
                ASSERT_EQ(plain.size(), kept.size()) << path << " lookup " << index;
                ASSERT_EQ(plain_limit.applications, kept_limit.applications) << path << " lookup " << index;
                std::vector<std::uint16_t> after;
                for (std::size_t g = 0; g < plain.size(); ++g) {
                    after.push_back(plain[g].glyph_id);
                    ASSERT_EQ(plain[g].glyph_id, kept[g].glyph_id) << path << " lookup " << index;
                    EXPECT_EQ(plain[g].source_clusters, kept[g].source_clusters);
                    EXPECT_EQ(plain[g].serial, kept[g].serial);
                }
                applied += after != before;
            }
        }
    }
    if (fonts_read == 0) GTEST_SKIP() << "none of the fonts is installed";
    EXPECT_GT(applied, 100u);
}

// Lookups that skip marks reach past them for a ligature's later
// components and a context rule's next glyphs: a first glyph, a mark, then
// each glyph of the pool, on every lookup of installed fonts, give what
// reading the tables gives.
TEST(GsubKeptLookupData, SameAsReadingTheTablesAcrossASkippedMark) {
    const std::string fonts = "/usr/share/fonts/truetype/";
    std::size_t applied = 0, fonts_read = 0;
    for (const char* file : {"noto/NotoSansDevanagari-Regular.ttf", "dejavu/DejaVuSans.ttf",
                             "lohit-devanagari/Lohit-Devanagari.ttf"}) {
        const std::string path = fonts + file;
        if (!std::filesystem::exists(path)) continue;
        const InstalledGsub tables(path);
        ASSERT_TRUE(tables.face) << path;
        ASSERT_TRUE(tables.gsub) << path;
        if (!tables.gdef) continue;
        const auto& face = tables.face;
        const auto& gdef = tables.gdef;
        const auto& sets = tables.sets;
        const auto& lookups = tables.lookups;
        ++fonts_read;
        std::vector<std::uint16_t> pool, marks;
        for (const auto& [first, last] : {std::pair<char32_t, char32_t>{U'a', U'z'}, {0x0300, 0x036F}, {0x0900, 0x097F}, {0x0620, 0x065F}})
            for (char32_t c = first; c <= last; ++c)
                if (const std::uint16_t g = face->glyph_index(c)) (gdef->glyph_class(g) == 3 ? marks : pool).push_back(g);
        ASSERT_FALSE(marks.empty()) << path;
        for (std::size_t index = 0; index < lookups.size(); ++index) {
            if (!lookups[index] || (lookups[index]->flags & 0xFF0E) == 0) continue;  // skips no marks
            const GlyphSet& starts = sets.of_lookup(index);
            for (const std::uint16_t first : pool) {
                if (!starts.contains(first)) continue;
                for (std::size_t m = 0; m < marks.size(); m += 1 + marks.size() / 4)
                    for (const std::uint16_t next : pool) {
                        std::vector<Glyph> buffer{Glyph(first, 0), Glyph(marks[m], 1), Glyph(next, 2)};
                        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i].serial = i + 1;
                        PlainAndKept both(tables, make_tag("deva"), std::move(buffer));
                        auto& [plain, kept, plain_limit, kept_limit, digest, plain_context, kept_context] = both;
                        auto a = apply_lookup_over(plain_context, index, *lookups[index], plain, GlyphTags{});
                        auto b = apply_lookup_over(kept_context, index, *lookups[index], kept, GlyphTags{});
                        ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b)) << path << " lookup " << index;
                        if (!a) continue;
                        ASSERT_EQ(plain.size(), kept.size()) << path << " lookup " << index;
                        for (std::size_t g = 0; g < plain.size(); ++g)
                            ASSERT_EQ(plain[g].glyph_id, kept[g].glyph_id) << path << " lookup " << index;
                        applied += plain.size() != 3 || plain[0].glyph_id != first || plain[2].glyph_id != next;
                    }
            }
        }
    }
    if (fonts_read == 0) GTEST_SKIP() << "none of the fonts is installed";
    EXPECT_GT(applied, 20u);
}

// A pass of single substitutions swaps glyphs one for one: over seeded
// buffers with and without per-glyph tags, it gives the glyphs and counts
// the tries of the lookup tried at each glyph the tags reach, one at a
// time, reading the tables or the kept data (every single-substitution
// lookup of installed fonts, most of them the joining forms).
TEST(GsubSingles, APassIsItsTriesOneAtATime) {
    const std::string fonts = "/usr/share/fonts/truetype/";
    const Tag init = make_tag("init"), fina = make_tag("fina");
    std::size_t applied = 0, fonts_read = 0;
    for (const char* file : {"noto/NotoSansArabic-Regular.ttf", "noto/NotoNaskhArabic-Regular.ttf",
                             "dejavu/DejaVuSans.ttf", "noto/NotoSansDevanagari-Regular.ttf"}) {
        const std::string path = fonts + file;
        if (!std::filesystem::exists(path)) continue;
        const InstalledGsub tables(path);
        ASSERT_TRUE(tables.face) << path;
        ASSERT_TRUE(tables.gsub) << path;
        ++fonts_read;
        std::vector<std::uint16_t> pool;
        for (const auto& [first, last] : {std::pair<char32_t, char32_t>{U'a', U'z'}, {0x0300, 0x036F},
                                          {0x0620, 0x065F}, {0x06A9, 0x06CC}, {0x0900, 0x097F}})
            for (char32_t c = first; c <= last; ++c)
                if (const std::uint16_t g = tables.face->glyph_index(c)) pool.push_back(g);
        ASSERT_GT(pool.size(), 20u) << path;
        std::mt19937 random(4);
        for (std::size_t index = 0; index < tables.lookups.size(); ++index) {
            const auto& lookup = tables.lookups[index];
            if (!lookup || !singles_only(*lookup)) continue;
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<Glyph> buffer;
                for (std::size_t i = 0, n = 1 + random() % 10; i < n; ++i) {
                    buffer.emplace_back(pool[random() % pool.size()], static_cast<std::uint32_t>(i));
                    buffer.back().serial = i + 1;
                    if (const auto r = random() % 3; r != 0) buffer.back().feature_tags.push_back(r == 1 ? init : fina);
                }
                const bool tagged = trial % 2 == 1;
                const GlyphTags applies{tagged ? std::span<const Tag>(&init, 1) : std::span<const Tag>()};
                const std::vector<Glyph> original = buffer;
                std::vector<Glyph> one_at_a_time = buffer;
                PlainAndKept both(tables, make_tag("arab"), std::move(buffer));
                auto& [plain, kept, plain_limit, kept_limit, digest, plain_context, kept_context] = both;
                ASSERT_TRUE(apply_lookup_over(plain_context, index, *lookup, plain, applies)) << path << " " << index;
                ASSERT_TRUE(apply_lookup_over(kept_context, index, *lookup, kept, applies)) << path << " " << index;
                GsubWorkLimit tries_limit = GsubWorkLimit::for_span(one_at_a_time.size());
                GsubContext tries_context = plain_context;
                tries_context.limit = &tries_limit;
                for (std::size_t p = 0; p < one_at_a_time.size(); ++p) {
                    if (!applies.every() && !applies.accepts(one_at_a_time[p])) continue;
                    const auto n = apply_lookup_at(tries_context, index, *lookup, one_at_a_time, p, 0);
                    ASSERT_TRUE(n) << path << " " << index;
                    ASSERT_LE(*n, 1u);
                }
                EXPECT_EQ(plain_limit.applications, tries_limit.applications) << path << " lookup " << index;
                EXPECT_EQ(kept_limit.applications, tries_limit.applications) << path << " lookup " << index;
                ASSERT_EQ(plain.size(), one_at_a_time.size());
                ASSERT_EQ(kept.size(), one_at_a_time.size());
                for (std::size_t g = 0; g < plain.size(); ++g) {
                    ASSERT_EQ(plain[g].glyph_id, one_at_a_time[g].glyph_id) << path << " lookup " << index;
                    ASSERT_EQ(kept[g].glyph_id, one_at_a_time[g].glyph_id) << path << " lookup " << index;
                    EXPECT_EQ(plain[g].feature_tags, one_at_a_time[g].feature_tags);
                    EXPECT_EQ(plain[g].serial, one_at_a_time[g].serial);
                    applied += plain[g].glyph_id != original[g].glyph_id;
                }
            }
        }
    }
    if (fonts_read == 0) GTEST_SKIP() << "none of the fonts is installed";
    EXPECT_GT(applied, 200u);  // the buffers do meet the lookups
}

// A single substitution of the second format whose glyph array is shorter
// than its coverage is an error, the same one whether a pass (reading the
// tables or the kept data) or a try at one glyph meets it; a glyph it
// does not cover reads nothing. (The first such subtable of an installed
// font, its count set to none.)
TEST(GsubSingles, AShortGlyphArrayFailsEveryWayTheLookupRuns) {
    const std::string path = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    InstalledGsub tables(path);
    ASSERT_TRUE(tables.gsub);
    const ByteReader t(tables.gsub_bytes);
    std::optional<std::size_t> found;
    for (std::size_t index = 0; index < tables.lookups.size() && !found; ++index) {
        const auto& lookup = tables.lookups[index];
        if (lookup && singles_only(*lookup) && lookup->subtables.size() == 1 &&
            t.u16_at(lookup->subtables[0].offset) == 2)
            found = index;
    }
    ASSERT_TRUE(found);
    const std::size_t sub = tables.lookups[*found]->subtables[0].offset;
    const Coverage coverage{t, sub + t.u16_at(sub + 2)};
    ASSERT_TRUE(coverage.readable());
    const std::uint16_t covered = t.u16_at(coverage.offset + 4);  // the first glyph listed, either format
    std::uint16_t uncovered = 1;
    while (coverage.index(uncovered)) ++uncovered;
    tables.gsub_bytes[sub + 4] = 0;
    tables.gsub_bytes[sub + 5] = 0;
    tables.sets = LookupGlyphSets::of(tables.gsub_bytes, LookupGlyphSets::Table::Gsub);
    const LookupView& lookup = *tables.lookups[*found];
    for (const bool kept : {false, true}) {
        std::vector<Glyph> glyphs{Glyph(uncovered, 0), Glyph(covered, 1)};
        glyphs[0].serial = 1;
        glyphs[1].serial = 2;
        PlainAndKept both(tables, make_tag("arab"), glyphs);
        auto pass = apply_lookup_over(kept ? both.kept_context : both.plain_context, *found, lookup,
                                      kept ? both.kept : both.plain, GlyphTags{});
        ASSERT_FALSE(pass) << "kept " << kept;
        EXPECT_EQ(pass.error().message(), "malformed OpenType GSUB single");
        auto at = apply_lookup_at(both.plain_context, *found, lookup, glyphs, 1, 0);
        ASSERT_FALSE(at);
        EXPECT_EQ(at.error().message(), "malformed OpenType GSUB single");
        auto none = apply_lookup_at(both.plain_context, *found, lookup, glyphs, 0, 0);
        ASSERT_TRUE(none);
        EXPECT_EQ(*none, 0u);
    }
}

// Big-endian 16-bit values as table bytes.
std::vector<std::uint8_t> be16_bytes(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out;
    for (const std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Lookup 0: chained format 3 skipping marks, input {5}, lookahead {7},
// lookup 1 at the input; lookup 1: glyph 5 becomes 9.
std::vector<std::uint8_t> chain_past_mark_gsub() {
    return be16_bytes({1, 0, 0, 0, 10, 2, 6, 44, 6, 8, 1, 8, 3, 0, 1, 18, 1, 24, 1, 0, 1, 1, 1, 5, 1, 1, 7,
                       1, 0, 1, 8, 2, 8, 1, 9, 1, 1, 5});
}

// One lookup of one single substitution (the first format) with the given
// lookup flags: glyph 6 becomes 9.
std::vector<std::uint8_t> single_gsub(std::uint16_t flags) {
    return be16_bytes({1, 0, 0, 0, 10, 1, 4, 1, flags, 1, 8, 1, 6, 3, 1, 1, 6});
}

// A single substitution's pass leaves a glyph its lookup's flags skip as
// it is, reading the tables or the kept data. (Glyph 6 is a mark.)
TEST(GsubSingles, APassPassesOverTheGlyphsItsFlagsSkip) {
    const auto gdef_bytes = be16_bytes({1, 0, 12, 0, 0, 0, 2, 1, 6, 6, 3});
    const auto gdef = GdefView::parse(gdef_bytes);
    ASSERT_TRUE(gdef);
    struct Case {
        std::uint16_t flags;
        bool with_gdef;
        std::uint16_t second;
    };
    for (const Case& c : {Case{0, true, 9}, Case{0x0008, true, 6}, Case{0x0008, false, 9}, Case{0x0002, true, 9}}) {
        const auto gsub_bytes = single_gsub(c.flags);
        const auto gsub = GsubView::parse(gsub_bytes);
        ASSERT_TRUE(gsub);
        const auto sets = LookupGlyphSets::of(gsub_bytes, LookupGlyphSets::Table::Gsub);
        std::vector<std::optional<LookupView>> lookups{gsub->lookup(0)};
        ASSERT_TRUE(lookups[0]);
        for (const bool kept : {false, true}) {
            std::vector<Glyph> glyphs{Glyph(5, 0), Glyph(6, 1), Glyph(6, 2)};
            for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i].serial = i + 1;
            GsubWorkLimit limit = GsubWorkLimit::for_span(glyphs.size());
            GlyphDigest digest;
            for (const Glyph& g : glyphs) digest.add(g.glyph_id);
            GsubContext context{c.with_gdef ? &*gdef : nullptr, std::span<const std::uint8_t>(gsub_bytes), &*gsub,
                                make_tag("arab"), &limit};
            if (kept) {
                context.glyph_sets = &sets;
                context.lookups = &lookups;
                context.digest = &digest;
            }
            ASSERT_TRUE(apply_lookup_over(context, 0, *lookups[0], glyphs, GlyphTags{}));
            EXPECT_EQ(glyphs[0].glyph_id, 5);
            EXPECT_EQ(glyphs[1].glyph_id, c.second) << "flags " << c.flags << " kept " << kept;
            EXPECT_EQ(glyphs[2].glyph_id, c.second) << "flags " << c.flags << " kept " << kept;
            EXPECT_EQ(limit.applications, 3u);
        }
    }
}

// A chained rule whose lookahead stands past a mark the lookup skips: the
// kept data reaches past the mark as reading the tables does. (Glyph 5 to
// 9 before 7; glyph 6 is a mark.)
TEST(GsubKeptLookupData, ChainRuleLooksPastASkippedMark) {
    const auto gsub_bytes = chain_past_mark_gsub();
    const auto gdef_bytes = be16_bytes({1, 0, 12, 0, 0, 0, 2, 1, 6, 6, 3});
    const auto gsub = GsubView::parse(gsub_bytes);
    const auto gdef = GdefView::parse(gdef_bytes);
    ASSERT_TRUE(gsub && gdef);
    const auto sets = LookupGlyphSets::of(gsub_bytes, LookupGlyphSets::Table::Gsub);
    std::vector<std::optional<LookupView>> lookups{gsub->lookup(0), gsub->lookup(1)};
    ASSERT_TRUE(lookups[0]);
    for (const std::vector<std::uint16_t>& case_ids : {std::vector<std::uint16_t>{5, 6, 7}, {5, 7}, {5, 6, 6, 7}}) {
        for (const bool kept : {false, true}) {
            std::vector<Glyph> glyphs;
            for (const std::uint16_t id : case_ids) glyphs.emplace_back(id, static_cast<std::uint32_t>(glyphs.size()));
            for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i].serial = i + 1;
            GsubWorkLimit limit = GsubWorkLimit::for_span(glyphs.size());
            GlyphDigest digest;
            for (const Glyph& g : glyphs) digest.add(g.glyph_id);
            GsubContext context{&*gdef, std::span<const std::uint8_t>(gsub_bytes), &*gsub, make_tag("latn"), &limit};
            if (kept) {
                context.glyph_sets = &sets;
                context.lookups = &lookups;
                context.digest = &digest;
            }
            ASSERT_TRUE(apply_lookup_over(context, 0, *lookups[0], glyphs, GlyphTags{}));
            EXPECT_EQ(glyphs.front().glyph_id, 9) << "kept " << kept << ", " << case_ids.size() << " glyphs";
            EXPECT_EQ(glyphs.back().glyph_id, 7);
        }
    }
}

// A lookup none of whose glyphs the buffer has held is passed by on the
// digest before its pass is called: it counts the tries its pass would
// count (each glyph its features reach), running out of budget where the
// pass does, and changes nothing. (Lookup 1 of chain_past_mark_gsub turns
// glyph 5 into 9; the buffer holds 1 to 3, two of them tagged.)
TEST(GsubWorkBudget, PassedByLookupCountsTheTriesOfItsPass) {
    const auto gsub_bytes = chain_past_mark_gsub();
    const auto gsub = GsubView::parse(gsub_bytes);
    ASSERT_TRUE(gsub);
    const auto sets = LookupGlyphSets::of(gsub_bytes, LookupGlyphSets::Table::Gsub);
    std::vector<std::optional<LookupView>> lookups{gsub->lookup(0), gsub->lookup(1)};
    ASSERT_TRUE(lookups[1]);
    const Tag half = make_tag("half");
    const auto buffer = [&](std::initializer_list<std::uint16_t> ids) {
        std::vector<Glyph> glyphs;
        for (const std::uint16_t id : ids) {
            glyphs.emplace_back(id, static_cast<std::uint32_t>(glyphs.size()));
            glyphs.back().serial = glyphs.size();
            if (glyphs.size() % 2 == 0) glyphs.back().feature_tags.push_back(half);
        }
        return glyphs;
    };
    const auto context_of = [&](GsubWorkLimit& limit, GlyphDigest& digest, const std::vector<Glyph>& glyphs) {
        for (const Glyph& g : glyphs) digest.add(g.glyph_id);
        GsubContext context{nullptr, std::span<const std::uint8_t>(gsub_bytes), &*gsub, make_tag("latn"), &limit};
        context.glyph_sets = &sets;
        context.lookups = &lookups;
        context.digest = &digest;
        return context;
    };
    {
        GsubWorkLimit limit = GsubWorkLimit::for_span(1);
        GlyphDigest digest;
        EXPECT_FALSE(digest_passes_by(context_of(limit, digest, buffer({1, 5, 3})), 1));
    }
    for (const bool tagged : {false, true}) {
        const std::span<const Tag> tags = tagged ? std::span<const Tag>(&half, 1) : std::span<const Tag>();
        const std::size_t tries = tagged ? 2 : 4;
        for (std::size_t budget = 0; budget <= 6; ++budget) {
            const auto original = buffer({1, 2, 3, 1});
            std::vector<Glyph> passed = original, run = original;
            GsubWorkLimit passed_limit{1000, budget, 0}, run_limit{1000, budget, 0};
            GlyphDigest passed_digest, run_digest;
            const GsubContext passed_context = context_of(passed_limit, passed_digest, passed);
            const GsubContext run_context = context_of(run_limit, run_digest, run);
            ASSERT_TRUE(digest_passes_by(passed_context, 1));
            const auto by_digest = count_passed_tries(passed_context, passed, GlyphTags{tags});
            const auto by_pass = apply_lookup_over(run_context, 1, *lookups[1], run, GlyphTags{tags});
            EXPECT_EQ(static_cast<bool>(by_digest), budget >= tries) << "budget " << budget << " tagged " << tagged;
            EXPECT_EQ(static_cast<bool>(by_pass), static_cast<bool>(by_digest)) << "budget " << budget;
            EXPECT_EQ(passed_limit.applications, tries);
            EXPECT_EQ(run_limit.applications, tries);
            for (std::size_t i = 0; i < original.size(); ++i) EXPECT_EQ(passed[i].glyph_id, original[i].glyph_id);
            // Without a digest the pass walks the glyphs: it runs out of
            // budget alike, and counts as many tries when it does not.
            std::vector<Glyph> walked = original;
            GsubWorkLimit walked_limit{1000, budget, 0};
            GlyphDigest unused;
            GsubContext walked_context = context_of(walked_limit, unused, walked);
            walked_context.digest = nullptr;
            const auto by_walk = apply_lookup_over(walked_context, 1, *lookups[1], walked, GlyphTags{tags});
            EXPECT_EQ(static_cast<bool>(by_walk), static_cast<bool>(by_digest)) << "budget " << budget;
            if (by_walk) {
                EXPECT_EQ(walked_limit.applications, tries);
            }
            for (std::size_t i = 0; i < original.size(); ++i) EXPECT_EQ(walked[i].glyph_id, original[i].glyph_id);
        }
    }
}

}  // namespace
}  // namespace qv::text::shaping
