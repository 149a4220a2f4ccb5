#include "text/shaping/devanagari.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/util/utf8_append.hpp"
#include "text/unicode/normalization.hpp"

namespace qv::text::shaping {
namespace {

constexpr char32_t KA = 0x0915, SSA = 0x0937, RA = 0x0930, YA = 0x092F, VIRAMA = 0x094D, SIGN_I = 0x093F,
                   SIGN_II = 0x0940, LETTER_A = 0x0905, ZWJ = 0x200D, ZWNJ = 0x200C;

std::string text_of(const std::u32string& chars) {
    std::string out;
    for (char32_t c : chars) foundation::util::append_utf8(out, c);
    return out;
}

std::u32string characters(const std::vector<ClusteredChar>& chars) {
    std::u32string out;
    for (const auto& c : chars) out.push_back(c.character);
    return out;
}

// The nominal glyphs of a substitution stage without lookups: one per
// character, its glyph id the character's low byte, in the order given.
std::vector<Glyph> nominal_glyphs(const std::vector<ClusteredChar>& chars) {
    std::vector<Glyph> out;
    for (const auto& c : chars) out.emplace_back(static_cast<std::uint16_t>(c.character & 0xFF), c.cluster);
    return out;
}

std::vector<std::uint16_t> ids(const std::vector<Glyph>& glyphs) {
    std::vector<std::uint16_t> out;
    for (const auto& g : glyphs) out.push_back(g.glyph_id);
    return out;
}

std::vector<std::uint32_t> clusters(const std::vector<Glyph>& glyphs) {
    std::vector<std::uint32_t> out;
    for (const auto& g : glyphs) out.push_back(g.cluster);
    return out;
}

std::uint16_t id(char32_t c) { return static_cast<std::uint16_t>(c & 0xFF); }

Tag tag_from(const char* text) {
    return (Tag(std::uint8_t(text[0])) << 24) | (Tag(std::uint8_t(text[1])) << 16) | (Tag(std::uint8_t(text[2])) << 8) |
           Tag(std::uint8_t(text[3]));
}

bool tagged(const Glyph& g, const char (&tag)[5]) {
    for (Tag t : g.feature_tags)
        if (t == make_tag(tag)) return true;
    return false;
}

TEST(DevanagariSyllables, Ranges) {
    const std::pair<std::u32string, std::vector<Syllable>> cases[] = {
        {U"", {}},
        {U" ", {}},
        {{KA, U' ', KA}, {{0, 3}, {4, 7}}},
        {{U' ', KA, U'\t', U' ', KA, U' '}, {{1, 4}, {6, 9}}},
        {{KA, KA}, {{0, 3}, {3, 6}}},
        {{KA, VIRAMA, KA}, {{0, 9}}},
        {{KA, VIRAMA, RA, VIRAMA, YA}, {{0, 15}}},
        // A joiner between the virama and the consonant starts a syllable.
        {{KA, VIRAMA, ZWJ, KA}, {{0, 9}, {9, 12}}},
        {{KA, VIRAMA, ZWNJ, KA}, {{0, 9}, {9, 12}}},
        // An independent vowel is a syllable of its own; signs and digits
        // stay in the running syllable; a consonant starts one unless a
        // virama joins it.
        {{LETTER_A, KA, SIGN_I, U'1', KA}, {{0, 3}, {3, 10}, {10, 13}}},
        {{0x00A0, KA, 0x3000}, {{2, 5}}},
        // ... unless a syllable's first RA + virama stands before it (its
        // reph); not after another consonant's virama.
        {{RA, VIRAMA, LETTER_A}, {{0, 9}}},
        {{KA, RA, VIRAMA, LETTER_A}, {{0, 3}, {3, 12}}},
        {{KA, VIRAMA, LETTER_A}, {{0, 6}, {6, 9}}},
        {{KA, VIRAMA, RA, VIRAMA, LETTER_A}, {{0, 12}, {12, 15}}},
    };
    for (const auto& [chars, want] : cases) EXPECT_EQ(syllable_ranges(text_of(chars)), want) << text_of(chars);
}

TEST(DevanagariVowelSignI, MovesBeforeItsConsonantChain) {
    const std::pair<std::u32string, std::u32string> cases[] = {
        {{KA, VIRAMA, SSA, SIGN_I}, {SIGN_I, KA, VIRAMA, SSA}},
        {{KA, SIGN_I}, {SIGN_I, KA}},
        {{LETTER_A, SIGN_I}, {LETTER_A, SIGN_I}},
        // The joiner stands where the chain needs a consonant.
        {{KA, ZWJ, VIRAMA, SSA, SIGN_I}, {KA, ZWJ, VIRAMA, SIGN_I, SSA}},
        {{SIGN_I, KA}, {SIGN_I, KA}},
        {{KA, SIGN_I, RA, SIGN_I}, {SIGN_I, KA, SIGN_I, RA}},
    };
    for (const auto& [in, want] : cases) {
        auto chars = clustered_chars(text_of(in));
        reorder_vowel_sign_i(chars);
        EXPECT_EQ(characters(chars), want) << text_of(in);
    }
    // Every record keeps its own offset: the sign's stays 9.
    auto chars = clustered_chars(text_of({KA, VIRAMA, SSA, SIGN_I}));
    reorder_vowel_sign_i(chars);
    std::vector<std::uint32_t> offsets;
    for (const auto& c : chars) offsets.push_back(c.cluster);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{9, 0, 3, 6}));
}

TEST(DevanagariFormTags, PairsInsideASyllable) {
    struct Case {
        std::u32string text;
        std::vector<std::vector<const char*>> tags;  // per character
    };
    const Case cases[] = {
        {{RA, VIRAMA, KA}, {{"rphf"}, {"rphf"}, {}}},
        // RA not at the syllable start: half, and pref from the virama before it.
        {{KA, VIRAMA, RA, VIRAMA, YA}, {{"half"}, {"half", "pref"}, {"pref", "half"}, {"half"}, {}}},
        // A RA that ends the cluster goes below KA: KA stays whole.
        {{KA, VIRAMA, RA}, {{}, {"pref"}, {"pref"}}},
        // A word-final virama keeps its consonant whole.
        {{KA, VIRAMA}, {{}, {}}},
        {{KA, VIRAMA, ZWJ}, {{"half"}, {"half"}, {}}},
        {{KA, SIGN_I}, {{}, {"imtr"}}},
        // Pairs across a syllable border get nothing.
        {{KA, U' ', VIRAMA}, {{}, {}, {}}},
    };
    for (const auto& c : cases) {
        const auto text = text_of(c.text);
        auto glyphs = nominal_glyphs(clustered_chars(text));
        add_devanagari_form_tags(text, glyphs);
        ASSERT_EQ(glyphs.size(), c.tags.size());
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            std::vector<Tag> want;
            for (const char* t : c.tags[i]) want.push_back(tag_from(t));
            EXPECT_EQ(glyphs[i].feature_tags, want) << text << " glyph " << i;
        }
    }
}

// With the font's forms known, the base is the last consonant that has no
// below-base form, nor a post-base form after a below-base one: 'half' and
// 'blwf' go before it, 'blwf' and 'pstf' after it, nothing to it. Per
// character: r(phf), h(alf), b(lwf), p(stf).
TEST(DevanagariFormTags, BaseFoundByTheFontsForms) {
    constexpr char32_t CANDRABINDU = 0x0901;
    ConsonantForms ra_below;
    ra_below.below.set(RA - 0x0900);
    ConsonantForms ra_below_ya_post = ra_below;
    ra_below_ya_post.post.set(YA - 0x0900);
    const ConsonantForms none;
    struct Case {
        std::u32string text;
        const ConsonantForms* forms;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        // Every RA after SSA is below-base: SSA is the base, whole.
        {{SSA, VIRAMA, RA, VIRAMA, RA, VIRAMA}, &ra_below, {"", "bp", "bp", "bp", "bp", "bp"}},
        // A reph over a RA base, which keeps its virama.
        {{RA, VIRAMA, RA, VIRAMA}, &ra_below, {"rhb", "rhb", "", "bp"}},
        // A lone RA + virama, or one with a modifier, is the base: no reph.
        {{RA, VIRAMA}, &ra_below, {"", "bp"}},
        {{RA, VIRAMA, CANDRABINDU}, &ra_below, {"", "bp", "bp"}},
        // A font without a below-base RA makes the final RA the base.
        {{KA, VIRAMA, RA, VIRAMA}, &none, {"hb", "hb", "", "bp"}},
        {{KA, VIRAMA, RA, VIRAMA}, &ra_below, {"", "bp", "bp", "bp"}},
        // A ZWJ after a virama ends the search: all before it is pre-base.
        {{KA, VIRAMA, ZWJ}, &ra_below, {"hb", "hb", "hb"}},
        // A post-base form is passed over only before any below-base one.
        {{KA, VIRAMA, RA, VIRAMA, YA}, &ra_below_ya_post, {"", "bp", "bp", "bp", "bp"}},
        {{KA, VIRAMA, YA, VIRAMA, RA}, &ra_below_ya_post, {"hb", "hb", "", "bp", "bp"}},
    };
    for (const auto& c : cases) {
        const auto text = text_of(c.text);
        auto glyphs = nominal_glyphs(clustered_chars(text));
        add_devanagari_form_tags(text, glyphs, /*reph=*/true, /*older_model=*/false, c.forms);
        ASSERT_EQ(glyphs.size(), c.tags.size());
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            std::string got;
            if (tagged(glyphs[i], "rphf")) got += 'r';
            if (tagged(glyphs[i], "half")) got += 'h';
            if (tagged(glyphs[i], "blwf")) got += 'b';
            if (tagged(glyphs[i], "pstf")) got += 'p';
            EXPECT_EQ(got, c.tags[i]) << text << " glyph " << i;
        }
    }
}

// A conjunct of a pre-base consonant with the base keeps no half tag (a
// half lookup after it would join the virama that follows the base); one
// of pre-base consonants alone keeps it.
TEST(DevanagariFormTags, ConjunctHoldingTheBaseTakesNoHalfForm) {
    ConsonantForms none;
    for (const bool with_base : {true, false}) {
        // KA VIRAMA RA VIRAMA, RA the base; KA VIRAMA RA VIRAMA ZWJ, none.
        std::u32string chars{KA, VIRAMA, RA, VIRAMA};
        if (!with_base) chars.push_back(ZWJ);
        const auto text = text_of(chars);
        const auto records = clustered_chars(text);
        auto glyphs = nominal_glyphs(records);
        const DevanagariText analysis{records, text.size()};
        add_devanagari_form_tags(analysis, glyphs, true, false, &none);
        number_devanagari_syllables(analysis, glyphs);
        // A rakar lookup made one glyph of KA VIRAMA RA.
        Glyph conjunct(500, 0);
        conjunct.source_clusters = {0, 3, 6};
        conjunct.feature_tags = glyphs[0].feature_tags;
        conjunct.syllable = glyphs[0].syllable;
        glyphs.erase(glyphs.begin(), glyphs.begin() + 3);
        glyphs.insert(glyphs.begin(), conjunct);
        ASSERT_TRUE(tagged(glyphs[0], "half"));
        drop_half_tags_past_base(devanagari_base_offsets(analysis, none, true), glyphs);
        EXPECT_EQ(tagged(glyphs[0], "half"), !with_base) << with_base;
        EXPECT_TRUE(tagged(glyphs[0], "blwf"));
    }
}

// Mapping (with the vowel sign I moved), form tags, and the moves after a
// substitution stage that changed nothing.
std::vector<Glyph> shaped_without_lookups(const std::u32string& chars) {
    const auto text = text_of(chars);
    auto records = clustered_chars(text);
    reorder_vowel_sign_i(records);
    auto glyphs = nominal_glyphs(records);
    add_devanagari_form_tags(text, glyphs);
    reorder_devanagari_glyphs(text, glyphs);
    return glyphs;
}

TEST(DevanagariReorder, WithoutLookups) {
    struct Case {
        std::u32string text;
        std::vector<char32_t> order;
        std::vector<std::uint32_t> clusters;
    };
    const Case cases[] = {
        // No half form took the virama in: the sign stands after it, just
        // before the consonant it was written after, and takes that
        // consonant's cluster; the virama, a dependent sign, takes KA's.
        {{KA, VIRAMA, SSA, SIGN_I}, {KA, VIRAMA, SIGN_I, SSA}, {0, 0, 6, 6}},
        {{KA, SIGN_I}, {SIGN_I, KA}, {0, 0}},
        // The RA glyph alone moves after KA; the virama stays first.
        {{RA, VIRAMA, KA}, {VIRAMA, KA, RA}, {3, 6, 0}},
        // Nothing moves before a below-base RA.
        {{KA, VIRAMA, RA}, {KA, VIRAMA, RA}, {0, 0, 6}},
        {{KA, U' ', KA, SIGN_I}, {KA, U' ', SIGN_I, KA}, {0, 3, 4, 4}},
    };
    for (const auto& c : cases) {
        const auto glyphs = shaped_without_lookups(c.text);
        std::vector<std::uint16_t> want;
        for (char32_t ch : c.order) want.push_back(id(ch));
        EXPECT_EQ(ids(glyphs), want) << text_of(c.text);
        EXPECT_EQ(clusters(glyphs), c.clusters) << text_of(c.text);
    }
}

TEST(DevanagariReorder, LeadingRaStaysWhereTheFontFormsNoReph) {
    // RA VIRAMA KA with a font whose reph lookups form nothing: the RA and
    // its virama take the half form's tag, not the reph's, and nothing moves.
    const std::u32string chars = {RA, VIRAMA, KA};
    const auto text = text_of(chars);
    auto glyphs = nominal_glyphs(clustered_chars(text));
    add_devanagari_form_tags(text, glyphs, /*reph=*/false);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(glyphs[i].feature_tags, (std::vector<Tag>{make_tag("half")})) << i;
    }
    reorder_devanagari_glyphs(text, glyphs);
    EXPECT_EQ(ids(glyphs), (std::vector<std::uint16_t>{id(RA), id(VIRAMA), id(KA)}));
    // The virama, a dependent sign, joins the RA's cluster.
    EXPECT_EQ(clusters(glyphs), (std::vector<std::uint32_t>{0, 0, 6}));
}

TEST(DevanagariReorder, RephGlyphGoesAfterTheBase) {
    constexpr std::uint16_t kReph = 200;
    for (bool with_sign_ii : {false, true}) {
        std::u32string chars{RA, VIRAMA, KA};
        if (with_sign_ii) chars.push_back(SIGN_II);
        const auto text = text_of(chars);
        // A reph lookup made one glyph of RA and the virama.
        std::vector<Glyph> glyphs;
        glyphs.emplace_back(kReph, 0);
        glyphs.back().source_clusters = {0, 3};
        glyphs.back().feature_tags = {make_tag("rphf")};
        glyphs.emplace_back(id(KA), 6);
        if (with_sign_ii) glyphs.emplace_back(id(SIGN_II), 9);
        reorder_devanagari_glyphs(text, glyphs);
        // The reph follows the base and every vowel sign.
        if (with_sign_ii) {
            EXPECT_EQ(ids(glyphs), (std::vector<std::uint16_t>{id(KA), id(SIGN_II), kReph}));
            EXPECT_EQ(clusters(glyphs), (std::vector<std::uint32_t>{6, 6, 0}));
        } else {
            EXPECT_EQ(ids(glyphs), (std::vector<std::uint16_t>{id(KA), kReph}));
            EXPECT_EQ(clusters(glyphs), (std::vector<std::uint32_t>{6, 0}));
        }
        EXPECT_TRUE(tagged(glyphs.back(), "rphf"));
    }
}

TEST(DevanagariReorder, SyllablesWithoutGlyphsAndLoneRephs) {
    // The first syllable's glyphs were all removed; the second's reph is
    // alone and stays where it is.
    const auto text = text_of({KA, U' ', RA, VIRAMA});
    std::vector<Glyph> glyphs;
    glyphs.emplace_back(7, 4);
    glyphs.back().source_clusters = {4, 7};
    glyphs.back().feature_tags = {make_tag("rphf")};
    reorder_devanagari_glyphs(text, glyphs);
    EXPECT_EQ(ids(glyphs), (std::vector<std::uint16_t>{7}));
    EXPECT_EQ(clusters(glyphs), (std::vector<std::uint32_t>{4}));
    std::vector<Glyph> none;
    reorder_devanagari_glyphs(text, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace qv::text::shaping

namespace qv::text::shaping {
namespace {

// The tags, bases and syllable numbers the form-tag walk gives at once
// equal those of the separate passes: the walk without them (its tags),
// devanagari_base_offsets and number_devanagari_syllables. Seeded random
// texts of Devanagari letters, signs, joiners and spaces, with the vowel
// sign I moved as the shaper maps it, under several consonant forms.
TEST(DevanagariFormTags, OneWalkEqualsTheSeparatePasses) {
    const std::vector<char32_t> alphabet{KA,     SSA,     RA,       YA,      VIRAMA, VIRAMA, VIRAMA, SIGN_I,
                                         SIGN_II, LETTER_A, ZWJ,    ZWNJ,    0x093C, 0x0902, 0x0903, 0x0931,
                                         0x0958, 0x0924,  0x0928,  U' ',    U' ',   0x0041};
    ConsonantForms none, ra_below, mixed;
    ra_below.below.set(RA - 0x0900);
    mixed.below.set(RA - 0x0900);
    mixed.post.set(YA - 0x0900);
    mixed.below.set(0x0928 - 0x0900);
    std::mt19937 rng(20261231);
    std::size_t with_bases = 0;
    for (int round = 0; round < 400; ++round) {
        std::u32string chars;
        const int length = 1 + static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k) chars.push_back(alphabet[rng() % alphabet.size()]);
        const auto text = text_of(chars);
        const auto analysed = clustered_chars(text);
        auto mapped = analysed;
        reorder_vowel_sign_i(mapped);
        const DevanagariText analysis{analysed, text.size()};
        for (const ConsonantForms* forms : {&none, &ra_below, &mixed}) {
            for (const bool reph : {true, false}) {
                for (const bool older : {false, true}) {
                    auto apart = nominal_glyphs(mapped);
                    add_devanagari_form_tags(analysis, apart, reph, older, forms);
                    number_devanagari_syllables(analysis, apart);
                    auto together = nominal_glyphs(mapped);
                    std::vector<std::optional<std::uint32_t>> bases{std::uint32_t{99}};
                    add_devanagari_form_tags(analysis, together, reph, older, forms, &bases, true);
                    ASSERT_EQ(apart.size(), together.size());
                    for (std::size_t i = 0; i < apart.size(); ++i) {
                        EXPECT_EQ(std::vector<Tag>(apart[i].feature_tags.begin(), apart[i].feature_tags.end()),
                                  std::vector<Tag>(together[i].feature_tags.begin(), together[i].feature_tags.end()))
                            << text << " glyph " << i;
                        EXPECT_EQ(apart[i].syllable, together[i].syllable) << text << " glyph " << i;
                    }
                    if (older) {
                        EXPECT_TRUE(bases.empty()) << text;
                    } else {
                        EXPECT_EQ(bases, devanagari_base_offsets(analysis, *forms, reph)) << text;
                        with_bases += std::count_if(bases.begin(), bases.end(), [](const auto& b) { return b; });
                    }
                }
            }
        }
    }
    EXPECT_GT(with_bases, 1000u);
}

std::vector<Tag> tag_list(const Glyph& g) { return {g.feature_tags.begin(), g.feature_tags.end()}; }

// Each glyph takes the tags of the records at its cluster, in record
// order, whatever order the glyphs come in and whether the records'
// clusters rise or not (marks reordered): checked against the tags gathered
// here, on records that form nothing (Latin letters, the vowel sign I)
// with caller tags, some sharing a cluster (a split letter's parts), and
// glyphs shuffled, repeated, or at no record's cluster.
TEST(DevanagariFormTags, EachGlyphTakesItsRecordsTagsInAnyOrder) {
    const Tag caller[] = {make_tag("ss01"), make_tag("ss02"), make_tag("liga"), make_tag("imtr")};
    std::mt19937 rng(2382);
    std::size_t unsorted_rounds = 0, shared_clusters = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<ClusteredChar> records;
        std::uint32_t at = 0;
        const int count = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < count; ++k) {
            ClusteredChar c;
            c.character = rng() % 4 == 0 ? SIGN_I : static_cast<char32_t>(U'A' + rng() % 3);
            if (k > 0 && rng() % 3 == 0) {
                c.cluster = records.back().cluster;
                ++shared_clusters;
            } else {
                at += 1 + static_cast<std::uint32_t>(rng() % 3);
                c.cluster = at;
            }
            for (int t = static_cast<int>(rng() % 3); t > 0; --t) c.feature_tags.push_back(caller[rng() % 4]);
            records.push_back(c);
        }
        // Every other round, two neighbours of different clusters swapped.
        if (round % 2 == 1)
            for (std::size_t k = 0; k + 1 < records.size(); ++k)
                if (records[k].cluster != records[k + 1].cluster) {
                    std::swap(records[k], records[k + 1]);
                    ++unsorted_rounds;
                    break;
                }
        std::vector<Glyph> glyphs;
        for (const auto& r : records)
            if (glyphs.empty() || glyphs.back().cluster != r.cluster || rng() % 4 == 0)
                glyphs.emplace_back(static_cast<std::uint16_t>(glyphs.size() + 1), r.cluster);
        glyphs.emplace_back(std::uint16_t{90}, at + 7);  // at no record
        if (rng() % 2) glyphs.front().feature_tags.push_back(make_tag("ss02"));
        std::shuffle(glyphs.begin(), glyphs.end(), rng);
        std::vector<std::vector<Tag>> want;
        for (const Glyph& g : glyphs) {
            std::vector<Tag> tags = tag_list(g);
            const auto add = [&](Tag t) {
                if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
            };
            for (const auto& r : records) {
                if (r.cluster != g.cluster) continue;
                for (Tag t : r.feature_tags) add(t);
                if (r.character == SIGN_I) add(make_tag("imtr"));
            }
            want.push_back(tags);
        }
        const DevanagariText text{records, at + 8};
        add_devanagari_form_tags(text, glyphs, true, false, nullptr);
        for (std::size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(tag_list(glyphs[i]), want[i]) << round << " " << i;
    }
    EXPECT_GT(unsorted_rounds, 150u);
    EXPECT_GT(shared_clusters, 300u);

    // Devanagari text under the font-found base: the glyphs shuffled take
    // the tags and syllable numbers they take in order.
    ConsonantForms forms;
    forms.below.set(RA - 0x0900);
    forms.post.set(YA - 0x0900);
    const std::vector<char32_t> alphabet{KA, SSA, RA, YA, VIRAMA, VIRAMA, SIGN_I, SIGN_II, ZWJ, 0x093C, 0x0902, U' '};
    for (int round = 0; round < 200; ++round) {
        std::u32string chars;
        for (int k = 1 + static_cast<int>(rng() % 16); k > 0; --k) chars.push_back(alphabet[rng() % alphabet.size()]);
        const auto text = text_of(chars);
        const auto analysed = clustered_chars(text);
        auto mapped = analysed;
        reorder_vowel_sign_i(mapped);
        const DevanagariText analysis{analysed, text.size()};
        auto in_order = nominal_glyphs(mapped);
        std::vector<std::optional<std::uint32_t>> bases;
        add_devanagari_form_tags(analysis, in_order, true, false, &forms, &bases, true);
        std::vector<std::size_t> order(in_order.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<Glyph> shuffled;
        for (std::size_t i : order) shuffled.emplace_back(in_order[i].glyph_id, in_order[i].cluster);
        add_devanagari_form_tags(analysis, shuffled, true, false, &forms, &bases, true);
        for (std::size_t k = 0; k < order.size(); ++k) {
            EXPECT_EQ(tag_list(shuffled[k]), tag_list(in_order[order[k]])) << text;
            EXPECT_EQ(shuffled[k].syllable, in_order[order[k]].syllable) << text;
        }
    }
}

// The quick answers for the Devanagari block against the Unicode tables,
// character by character: the characters that may have canonical parts are
// exactly those that have them, and the characters that compose nothing are
// exactly those that are no composite's second part and that no reordering
// by combining class moves (the virama, class 9, stays: a span of
// consonants and viramas has nothing to reorder).
TEST(DevanagariCharacters, QuickAnswersMatchTheUnicodeTables) {
    std::vector<bool> second_part(0x30000, false);
    for (std::uint32_t c = 0; c < second_part.size(); ++c) {
        const auto parts = unicode::canonical_decomposition(c);
        if (parts && parts->second != 0 && parts->second < second_part.size()) second_part[parts->second] = true;
    }
    const auto composes_nothing_as_the_tables_say = [&](char32_t c) {
        const bool reordered = unicode::combining_class_of(c) != 0 && c != VIRAMA;
        EXPECT_EQ(devanagari_character_composes_nothing(c), !second_part[c] && !reordered)
            << std::hex << static_cast<std::uint32_t>(c);
    };
    for (char32_t c = 0; c < 0x0300; ++c) composes_nothing_as_the_tables_say(c);
    for (char32_t c = 0x0900; c <= 0x097F; ++c) {
        composes_nothing_as_the_tables_say(c);
        EXPECT_EQ(may_have_canonical_parts(c), unicode::canonical_decomposition(c).has_value())
            << std::hex << static_cast<std::uint32_t>(c);
    }
    // Outside the block every character may have parts.
    for (const char32_t c : {0x00E9U, 0x0300U, 0x08FFU, 0x0980U, 0x09DCU, 0xAC00U}) EXPECT_TRUE(may_have_canonical_parts(c));
}

}  // namespace
}  // namespace qv::text::shaping
