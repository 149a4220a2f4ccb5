#include "text/shaping/layout_table.hpp"

#include <gtest/gtest.h>

#include <random>

#include "gsub_fixture.hpp"
#include "text/shaping/effective_features.hpp"

namespace qv::text::shaping {
namespace {

using testing::GsubFixture;
using testing::tag_of;

constexpr Tag kLatn = make_tag("latn");

// A layout table with only a FeatureList of the given tags (no lookups),
// enough for the feature defaults.
std::vector<std::uint8_t> feature_list_table(const std::vector<const char*>& tags) {
    std::vector<std::uint8_t> t{0, 1, 0, 0, 0, 10, 0, 10, 0, 10};
    t.push_back(static_cast<std::uint8_t>(tags.size() >> 8));
    t.push_back(static_cast<std::uint8_t>(tags.size()));
    for (const char* tag : tags) {
        t.insert(t.end(), tag, tag + 4);
        t.push_back(0);
        t.push_back(0);
    }
    return t;
}

std::vector<std::pair<std::string, bool>> readable(const std::vector<FeatureSetting>& features) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& f : features) out.push_back({tag_text(f.tag), f.enabled});
    return out;
}

TEST(EffectiveFeatures, LanguageAndCallerSettings) {
    const auto table = feature_list_table({"liga", "locl", "smcp"});
    using Out = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(readable(effective_features(table, kLatn, false, 0, {}).value()),
              (Out{{"liga", true}, {"locl", false}, {"smcp", false}}));
    EXPECT_EQ(readable(effective_features(table, kLatn, true, make_tag("TRK "), {}).value()),
              (Out{{"liga", true}, {"smcp", false}}));
    const FeatureSetting liga_off[] = {{make_tag("liga"), false}, {make_tag("liga"), true}};
    EXPECT_EQ(readable(effective_features(table, kLatn, false, 0, liga_off).value()),
              (Out{{"liga", false}, {"locl", false}, {"smcp", false}}));
    // A locl the caller turns off stays in the list, off, also with a language.
    const FeatureSetting locl_off[] = {{make_tag("locl"), false}};
    EXPECT_EQ(readable(effective_features(table, kLatn, true, make_tag("TRK "), locl_off).value()),
              (Out{{"liga", true}, {"locl", false}, {"smcp", false}}));
}

TEST(EffectiveFeatures, ShortTables) {
    const std::vector<std::uint8_t> six(6, 0);
    EXPECT_EQ(effective_features(six, kLatn, false, 0, {}).error().message(),
              "OpenType read out of bounds at 6 for 2 bytes");
    auto cut = feature_list_table({"liga", "smcp"});
    cut.resize(cut.size() - 3);  // the second record loses its offset and a tag byte
    EXPECT_EQ(effective_features(cut, kLatn, false, 0, {}).error().message(),
              "OpenType read out of bounds at 18 for 4 bytes");
}

TEST(EffectiveFeatures, ScriptDefaults) {
    const std::vector<const char*> common{"abvm", "blwm", "calt", "ccmp", "clig", "curs",
                                          "dist", "kern", "liga", "mark", "mkmk", "rlig"};
    const std::vector<const char*> deva{"abvs", "akhn", "blwf", "blws", "cjct", "half", "haln", "nukt",
                                        "pref", "pres", "pstf", "psts", "rkrf", "rphf", "vatu"};
    const std::vector<const char*> arab{"fina", "init", "isol", "medi"};
    std::vector<const char*> all = common;
    all.insert(all.end(), deva.begin(), deva.end());
    all.insert(all.end(), arab.begin(), arab.end());
    all.push_back("smcp");
    const auto table = feature_list_table(all);
    auto enabled_of = [&](const char* script) {
        std::vector<std::string> on;
        const auto features = effective_features(table, tag_of(script), false, 0, {}).value();
        for (const auto& f : features)
            if (f.enabled) on.push_back(tag_text(f.tag));
        return on;
    };
    auto names = [](std::vector<const char*> a, const std::vector<const char*>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return std::vector<std::string>(a.begin(), a.end());
    };
    for (const char* script : {"hani", "hebr", "latn"}) EXPECT_EQ(enabled_of(script), names(common, {})) << script;
    EXPECT_EQ(enabled_of("deva"), names(common, deva));
    EXPECT_EQ(enabled_of("arab"), names(common, arab));
}

std::vector<std::pair<int, std::vector<std::string>>> readable(const std::vector<SelectedLookup>& lookups) {
    std::vector<std::pair<int, std::vector<std::string>>> out;
    for (const auto& l : lookups) {
        std::vector<std::string> tags;
        for (Tag t : l.tags) tags.push_back(tag_text(t));
        out.push_back({l.lookup_index, tags});
    }
    return out;
}

// layout_select.ttf: features calt [0], liga [1, 0], rlig [3], smcp [2];
// DFLT and latn list calt and liga, latn TRK has rlig as its required
// feature, smcp belongs to arab alone.
TEST(LookupSelection, ScriptsLanguagesAndSettings) {
    const GsubFixture font("layout_select.ttf");
    auto table = LayoutTable::parse(font.gsub_bytes);
    ASSERT_TRUE(table);
    using Out = std::vector<std::pair<int, std::vector<std::string>>>;
    const FeatureSetting none[1] = {};
    const std::span<const FeatureSetting> no_settings(none, 0);
    // two features sharing lookup 0: one entry, both tags in selection order
    EXPECT_EQ(readable(table->selected_feature_lookups(kLatn, std::nullopt, no_settings).value()),
              (Out{{0, {"calt", "liga"}}, {1, {"liga"}}}));
    // a script the table lacks: DFLT
    EXPECT_EQ(readable(table->selected_feature_lookups(make_tag("cyrl"), std::nullopt, no_settings).value()),
              (Out{{0, {"calt", "liga"}}, {1, {"liga"}}}));
    // a language the script lacks: its default language system
    EXPECT_EQ(readable(table->selected_feature_lookups(kLatn, make_tag("DEU "), no_settings).value()),
              (Out{{0, {"calt", "liga"}}, {1, {"liga"}}}));
    // the required feature stays when the settings disable it; the lookups
    // run in LookupList order, whichever feature named them first (liga
    // lists 1 before 0, rlig comes first)
    const FeatureSetting rlig_off[] = {{make_tag("rlig"), false}, {make_tag("calt"), false}};
    EXPECT_EQ(readable(table->selected_feature_lookups(kLatn, make_tag("TRK "), rlig_off).value()),
              (Out{{0, {"liga"}}, {1, {"liga"}}, {3, {"rlig"}}}));
    EXPECT_EQ(table->selected_lookup_indices(kLatn, make_tag("TRK "), rlig_off).value(),
              (std::vector<std::uint16_t>{0, 1, 3}));
    // an enabled feature outside the language system, by its first record
    const FeatureSetting smcp_on[] = {{make_tag("smcp"), true}, {make_tag("zzzz"), true}};
    EXPECT_EQ(readable(table->selected_feature_lookups(kLatn, std::nullopt, smcp_on).value()),
              (Out{{0, {"calt", "liga"}}, {1, {"liga"}}, {2, {"smcp"}}}));
    EXPECT_EQ(table->selected_lookup_indices(kLatn, std::nullopt, smcp_on).value(),
              (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(table->feature_index(make_tag("smcp")), std::optional<std::size_t>(3));
    EXPECT_EQ(table->feature_index(make_tag("kern")), std::nullopt);
    EXPECT_EQ(table->feature_lookups(1).value(), (std::vector<std::uint16_t>{1, 0}));
    EXPECT_EQ(table->feature_lookups(4).error().message(), "malformed OpenType FeatureList");
}

TEST(LookupSelection, MissingScriptOrLanguageSystem) {
    const GsubFixture font("layout_no_default.ttf");
    auto table = LayoutTable::parse(font.gsub_bytes);
    ASSERT_TRUE(table);
    const std::span<const FeatureSetting> none;
    // A script the font does not list takes 'latn''s systems (here: its
    // language's only, so nothing by default).
    EXPECT_EQ(table->selected_feature_lookups(make_tag("arab"), std::nullopt, none).value(),
              std::vector<SelectedLookup>{});
    EXPECT_EQ(table->selected_lookup_indices(make_tag("arab"), make_tag("TRK "), none).value(),
              (std::vector<std::uint16_t>{0}));
    // A script with language systems only brings nothing to other languages.
    EXPECT_EQ(table->selected_feature_lookups(kLatn, std::nullopt, none).value(), std::vector<SelectedLookup>{});
    EXPECT_EQ(table->selected_feature_lookups(kLatn, make_tag("DEU "), none).value(),
              std::vector<SelectedLookup>{});
    EXPECT_EQ(table->selected_lookup_indices(kLatn, make_tag("TRK "), none).value(),
              (std::vector<std::uint16_t>{0}));
}

TEST(LayoutHeader, Errors) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    std::vector<std::uint8_t> v11(13, 0);
    v11[1] = 1;
    v11[3] = 1;
    std::vector<std::uint8_t> v20(14, 0);
    v20[1] = 2;
    const Case cases[] = {
        {{0, 1, 0}, "OpenType read out of bounds at 0 for 4 bytes"},
        {v11, "OpenType read out of bounds at 10 for 4 bytes"},
        {v20, "malformed OpenType layout header"},
        {{0, 1, 0, 0, 0, 10, 0, 10}, "OpenType read out of bounds at 8 for 2 bytes"},
        {{0, 1, 0, 0, 0, 4, 0, 10, 0, 10}, "malformed OpenType layout header"},  // a list inside the header
        // FeatureList count past the end
        {{0, 1, 0, 0, 0, 10, 0, 10, 0, 10}, "OpenType read out of bounds at 10 for 2 bytes"},
        // one ScriptRecord promised, none there
        {{0, 1, 0, 0, 0, 10, 0, 12, 0, 12, 0, 1, 0, 0}, "OpenType read out of bounds at 12 for 6 bytes"},
    };
    for (const Case& c : cases) {
        auto parsed = LayoutTable::parse(c.bytes);
        ASSERT_FALSE(parsed) << c.message;
        EXPECT_EQ(parsed.error().message(), c.message);
    }
    // An empty ScriptList parses but selects nothing.
    const std::vector<std::uint8_t> empty{0, 1, 0, 0, 0, 10, 0, 10, 0, 10, 0, 0};
    auto table = LayoutTable::parse(empty);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->selected_lookup_indices(kLatn, std::nullopt, {}).value(), std::vector<std::uint16_t>{});
    // An absent list (offset 0) is allowed and leaves nothing to apply.
    const std::vector<std::vector<std::uint8_t>> absent{
        {0, 1, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0},   // no ScriptList
        {0, 1, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0},   // no FeatureList
        {0, 1, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0},   // no LookupList
        {0, 1, 0, 0, 0, 0, 0, 0, 0, 0},           // none of them
    };
    for (const auto& bytes : absent) {
        auto parsed = LayoutTable::parse(bytes);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->selected_lookup_indices(kLatn, std::nullopt, {}).value(), std::vector<std::uint16_t>{});
    }
}

// The header read with plain tests must give what the checked reads give:
// the same fields for every header they accept, the same first fault for
// every other. Seeded random headers, offsets and counts near every edge.
TEST(LayoutHeader, QuickReadEqualsTheCheckedRead) {
    std::mt19937 rng(238);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const auto put16 = [](std::vector<std::uint8_t>& t, std::size_t at, std::size_t value) {
        if (at + 1 < t.size()) {
            t[at] = static_cast<std::uint8_t>(value >> 8);
            t[at + 1] = static_cast<std::uint8_t>(value);
        }
    };
    int accepted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> t(pick(72));
        for (auto& b : t) b = static_cast<std::uint8_t>(pick(4) == 0 ? pick(256) : 0);
        put16(t, 0, pick(6) == 0 ? pick(3) : 1);
        put16(t, 2, pick(3));
        const std::size_t header = t.size() > 3 && t[3] == 1 ? 14 : 10;
        std::size_t lists[3];
        for (std::size_t& list : lists) {
            const std::size_t choice = pick(5);
            list = choice == 0 ? 0 : choice == 1 ? pick(header) : choice == 2 ? header + 2 * pick(3) : pick(80);
        }
        put16(t, 4, lists[0]);
        put16(t, 6, lists[1]);
        put16(t, 8, lists[2]);
        for (const std::size_t list : lists)
            if (list != 0) put16(t, list, pick(3) == 0 ? pick(12) : pick(3));
        const auto quick = LayoutTable::parse(t);
        const auto checked = LayoutTable::parse_checked(t);
        ASSERT_EQ(bool(quick), bool(checked)) << round;
        if (!checked) {
            EXPECT_EQ(quick.error().message(), checked.error().message()) << round;
            ++refused;
            continue;
        }
        ++accepted;
        EXPECT_EQ(quick->length(), checked->length());
        EXPECT_EQ(quick->script_list(), checked->script_list()) << round;
        EXPECT_EQ(quick->feature_list(), checked->feature_list()) << round;
        EXPECT_EQ(quick->lookup_list(), checked->lookup_list()) << round;
        EXPECT_EQ(quick->feature_count(), checked->feature_count()) << round;
        EXPECT_EQ(quick->lookup_count(), checked->lookup_count()) << round;
        EXPECT_EQ(quick->lists_script(kLatn), checked->lists_script(kLatn)) << round;
        const auto a = quick->selected_lookup_indices(kLatn, std::nullopt, {});
        const auto b = checked->selected_lookup_indices(kLatn, std::nullopt, {});
        ASSERT_EQ(bool(a), bool(b)) << round;
        if (a) EXPECT_EQ(*a, *b) << round;
        else EXPECT_EQ(a.error().message(), b.error().message()) << round;
    }
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace qv::text::shaping
