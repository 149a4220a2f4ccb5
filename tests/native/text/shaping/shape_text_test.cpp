#include "text/shaping/shape_text.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font_test_data.hpp"
#include "text/shaping/bidi_resolution.hpp"
#include "utf8_text.hpp"

namespace qv::text::shaping {
namespace shape_text_test {

using testing::utf8;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<const text::font::FontCollection> chain(const std::vector<std::string>& paths) {
    std::vector<text::font::FontRequest> requests;
    for (const auto& path : paths) requests.push_back({path, text::font::testing::file_bytes(path), 0});
    auto loaded = text::font::FontCollection::load(std::move(requests));
    EXPECT_TRUE(loaded);
    return std::make_shared<const text::font::FontCollection>(std::move(*loaded));
}

class ShapeText : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
        if (!dejavu_) dejavu_ = chain({kDejaVu});
    }
    static Result<std::shared_ptr<const ShapedText>, TextError> run(
        const std::u32string& text, std::optional<std::string_view> script = std::nullopt, float size = 16,
        std::optional<std::string_view> language = std::nullopt) {
        return shape(utf8(text), dejavu_, script, size, language, {});
    }
    static std::string error_of(const Result<std::shared_ptr<const ShapedText>, TextError>& r) {
        return r ? "ok" : r.error().message();
    }
    static inline std::shared_ptr<const text::font::FontCollection> dejavu_;
};

// Clusters count bytes in four: a text past 4 GiB is refused before any
// of it is read (the pages mapped for it are never touched), after the
// size is checked.
TEST_F(ShapeText, TextPastFourGibibytesIsRefused) {
    const std::size_t length = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1;
    void* pages = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB mapping";
    const std::string_view text(static_cast<const char*>(pages), length);
    EXPECT_EQ(error_of(shape(text, dejavu_, std::nullopt, 16, std::nullopt, {})),
              "text of 4294967296 bytes is longer than the 4294967295 a shaped text holds");
    EXPECT_EQ(error_of(shape(text, dejavu_, std::nullopt, 0, std::nullopt, {})), "text size must be finite and positive");
    munmap(pages, length);
}

TEST_F(ShapeText, ArgumentChecksInTheirOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::u32string text;
        std::optional<std::string_view> script;
        float size;
        std::optional<std::string_view> language;
        const char* error;
    };
    const Case cases[] = {
        {U"", std::nullopt, 0, std::nullopt, "text size must be finite and positive"},
        {U"abc", std::nullopt, -1, std::nullopt, "text size must be finite and positive"},
        {U"abc", std::nullopt, inf, std::nullopt, "text size must be finite and positive"},
        {U"abc", std::nullopt, std::nanf(""), std::nullopt, "text size must be finite and positive"},
        // size before script before language before detection before mapping
        {U"\u0436", "latin", 0, "en", "text size must be finite and positive"},
        {U"\u0436", "latin", 16, "en", "malformed OpenType script tag"},
        {U"abc", "thai", 16, "en", "unsupported script thai"},
        {U"\u0436", std::nullopt, 16, "en", "malformed OpenType language tag"},
        // scripts that need rules this shaper lacks are refused by name
        {U"\u0E01\u0E33", std::nullopt, 16, std::nullopt, "unsupported script Thai"},
        {U"1  \u0995\u09BF", std::nullopt, 16, std::nullopt, "unsupported script Bengali"},
        {U"\u0710", std::nullopt, 16, std::nullopt, "unsupported script Syriac"},
        // scripts that need none shape with the common features
        {U"\u0436\u0437", std::nullopt, 16, std::nullopt, "ok"},
        {U"\u13A0\u13A1", std::nullopt, 16, std::nullopt, "ok"},
        {U"\uE000", std::nullopt, 16, std::nullopt, "ok"},
        {U"abc", "cyrl", 16, std::nullopt, "ok"},
        // a script argument is taken as given: no detection
        {U"\u0436", "latn", 16, "ENG ", "ok"},
        // detection runs over the whole text before any character is mapped
        // (DejaVu Sans has no U+4E00)
        {U"\u4E00\u0E01", std::nullopt, 16, std::nullopt, "unsupported script Thai"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(run(c.text, c.script, c.size, c.language)), c.error) << utf8(c.text);
}

TEST_F(ShapeText, UnmappedCharactersAreGlyphZeroAndListedOnce) {
    // DejaVu Sans has no Han ideographs and no U+0000.
    const auto r = run(std::u32string(U"\u4E01a\u0000\u4E01", 4));
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ((*r)->missing_codepoints, (std::vector<std::uint32_t>{0x4E01, 0}));
    std::vector<std::pair<std::uint16_t, std::uint32_t>> glyphs;
    for (const auto& run : (*r)->runs)
        for (const auto& g : run.glyphs) glyphs.emplace_back(g.glyph_id, g.cluster);
    EXPECT_EQ(glyphs, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{0, 0}, {68, 3}, {0, 4}, {0, 5}}));
    // A chain whose every face lacks the text still shapes, on the first face.
    const auto alone = run(U"\u4E01");
    ASSERT_TRUE(alone) << error_of(alone);
    ASSERT_EQ((*alone)->runs.size(), 1u);
    EXPECT_EQ((*alone)->runs[0].glyphs.at(0).glyph_id, 0u);
}

TEST_F(ShapeText, NeutralTextIsLatin) {
    const auto r = run(U"12, 34. (5)!");
    ASSERT_TRUE(r) << error_of(r);
    ASSERT_EQ((*r)->runs.size(), 1u);
    EXPECT_EQ((*r)->runs[0].script, make_tag("latn"));
    EXPECT_FALSE((*r)->runs[0].rtl);
}

TEST_F(ShapeText, LatinThenArabic) {
    const auto r = run(U"abc \u0628\u0627\u0628");
    ASSERT_TRUE(r) << error_of(r);
    const auto& runs = (*r)->runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].script, make_tag("latn"));
    EXPECT_FALSE(runs[0].rtl);
    EXPECT_EQ(runs[0].text_range, (std::pair<std::size_t, std::size_t>{0, 4}));  // the space included
    EXPECT_EQ(runs[1].script, make_tag("arab"));
    EXPECT_TRUE(runs[1].rtl);
    EXPECT_EQ(runs[1].text_range, (std::pair<std::size_t, std::size_t>{4, 10}));
    EXPECT_EQ((*r)->levels, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1}));
}

// A text all at level 0 or all at level 1 is told so from its records'
// classes, taken as it is decoded (with a script given too); any other
// goes through the whole resolution. Either way the levels are the
// resolution's.
TEST_F(ShapeText, LevelsAreTheWholeResolutions) {
    const std::u32string texts[] = {
        U"abc",
        U"\u05D9\u05E0\u05D5\u05D0\u05E8",                 // a Hebrew word: all at 1
        U" \u05D9\u05E0\u05D5\u05D0\u05E8, \u05E4\u05D1! ",  // with spaces and punctuation round it
        U"\u05E9\u05C1\u05DC\u05D5\u05DD",                 // a point: a mark, at 1 too
        U"\u0633\u0647\u200C\u0634\u0646\u0628\u0647",   // a non-joiner inside a Persian word
        U"\u05D0\u05D1 12",                                 // European digits: the resolution
        U"\u0628\u0627 \u0661\u0662",                      // Arabic digits: the resolution
        U"\u05D0\u05D1 abc",                                // a Latin word after: the resolution
        U"abc \u05D0\u05D1",                                // a Latin word first: the resolution
        U"\u202B\u05D0\u202C",                              // an embedding: the resolution
        U"\u0421\u0440\u0435\u0434\u0430",                  // Cyrillic: all at 0
        // Classes read beyond the first 4,096 code points' table:
        U"\uFB2A\uFB2B\u200F",                             // presentation forms and a mark: all at 1
        U"\U00010800\U00010801",                            // a right-to-left letter past the BMP: all at 1
        U"\u05D0 \u2067\u05D1\u2069",                       // an isolate: the resolution
        U"abc\u2066d\u2069",                                // an isolate in a Latin text: the resolution
    };
    const std::optional<std::string_view> scripts[] = {std::nullopt, "latn"};
    for (const std::optional<std::string_view> script : scripts) {
        for (const std::u32string& text : texts) {
            const auto r = run(text, script);
            ASSERT_TRUE(r) << error_of(r);
            EXPECT_EQ((*r)->levels, resolve_bidi_levels(utf8(text))) << utf8(text) << " " << script.value_or("-");
        }
    }
}

TEST_F(ShapeText, FallbackFaceSplitsAWord) {
    // gsub_basic.ttf maps a, b, c but not Z: Z comes from DejaVu Sans.
    const auto two = chain({text::font::testing::font_data_path("gsub_basic.ttf"), kDejaVu});
    const auto r = shape("abZab", two, std::nullopt, 16, std::nullopt, {});
    ASSERT_TRUE(r) << r.error().message();
    const auto& runs = (*r)->runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].text_range, (std::pair<std::size_t, std::size_t>{2, 3}));
    EXPECT_EQ(runs[1].glyphs.at(0).font_index, 1u);
    EXPECT_EQ(runs[0].glyphs.at(0).font_index, 0u);
    EXPECT_EQ(runs[2].glyphs.at(0).font_index, 0u);
    EXPECT_EQ((*r)->descriptors().size(), 2u);
    EXPECT_EQ((*r)->collection, two);
}

TEST_F(ShapeText, TextsWithoutSpans) {
    const auto zwsp = run(U"\u200B\u200B");
    ASSERT_TRUE(zwsp) << error_of(zwsp);
    EXPECT_TRUE((*zwsp)->runs.empty());
    EXPECT_EQ((*zwsp)->levels, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ((*zwsp)->legal_breaks(), (std::vector<std::size_t>{6}));  // no break before a zero width space
    const auto empty = run(U"");
    ASSERT_TRUE(empty) << error_of(empty);
    EXPECT_TRUE((*empty)->runs.empty());
    EXPECT_TRUE((*empty)->levels.empty());
    EXPECT_EQ((*empty)->legal_breaks(), (std::vector<std::size_t>{0}));
    EXPECT_EQ((*empty)->size, 16.0f);
}

TEST_F(ShapeText, HardBreakSeparatesRuns) {
    const auto r = run(U"a\nb");
    ASSERT_TRUE(r) << error_of(r);
    const auto& runs = (*r)->runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text_range, (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(runs[1].text_range, (std::pair<std::size_t, std::size_t>{2, 3}));
    EXPECT_EQ(runs[1].glyphs.at(0).cluster, 2u);
    EXPECT_EQ((*r)->legal_breaks(), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ((*r)->text, "a\nb");
}

TEST_F(ShapeText, IgnorablesTakeTheirNeighboursFace) {
    // A soft hyphen inside a word joins its span; one before a hard break
    // looks no further than the break.
    const auto word = run(U"ab\u00ADcd");
    ASSERT_TRUE(word) << error_of(word);
    ASSERT_EQ((*word)->runs.size(), 1u);
    EXPECT_EQ((*word)->runs[0].text_range, (std::pair<std::size_t, std::size_t>{0, 6}));
    const auto lonely = run(U"\u00AD\nab");
    ASSERT_TRUE(lonely) << error_of(lonely);
    ASSERT_EQ((*lonely)->runs.size(), 1u);
    EXPECT_EQ((*lonely)->runs[0].text_range, (std::pair<std::size_t, std::size_t>{3, 5}));
}

// What a shaped text's glyphs are, in order.
struct Seen {
    std::uint16_t id;
    std::int32_t x_advance, x_offset, y_offset;
    std::uint32_t cluster;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const ShapedText& shaped) {
    std::vector<Seen> out;
    for (const ShapedRun& r : shaped.runs)
        for (const ShapedGlyph& g : r.glyphs) out.push_back({g.glyph_id, g.x_advance, g.x_offset, g.y_offset, g.cluster});
    return out;
}

// A face's advances are read from the font the first time each glyph is
// met and from its memo after that, in the same span or a later call: the
// answers must not differ. Each text is shaped first on a collection of its
// own (every advance read cold, repeats within the span warm), then again.
TEST_F(ShapeText, AdvancesReadOnceGiveTheSameGlyphsAsReadFresh) {
    const std::u32string texts[] = {U"AVAVA WAVE", U"office affluent", U"a", U"\u00E9t\u00E9 e\u0301te\u0301"};
    for (const std::u32string& text : texts) {
        const auto fresh = chain({kDejaVu});
        const auto cold = shape(utf8(text), fresh, std::nullopt, 16, std::nullopt, {});
        const auto warm = shape(utf8(text), fresh, std::nullopt, 16, std::nullopt, {});
        const auto shared = run(text);
        ASSERT_TRUE(cold && warm && shared) << utf8(text);
        EXPECT_FALSE(seen(**cold).empty()) << utf8(text);
        EXPECT_EQ(seen(**cold), seen(**warm)) << utf8(text);
        EXPECT_EQ(seen(**cold), seen(**shared)) << utf8(text);
    }
}

// Once a pass has run every lookup chosen for a face and settings, a span
// none of whose glyphs any of them can apply at passes them all by, in
// substitution and in positioning: it is shaped as a pass over every
// lookup shapes it, and a span they reach, shaped between such spans,
// still has its substitutions (the ffi ligature; the dotless form of
// U+0456 under an acute) and its positions (A V kerned, an acute placed
// over its letter). DejaVu Sans kerns no Cyrillic or Greek letter. Each
// text is shaped alone on a collection of its own, where its one call runs
// every lookup, then all in turn, twice, on one collection.
TEST_F(ShapeText, SpansNoLookupReachesAreShapedAsEveryLookupShapesThem) {
    const std::u32string texts[] = {U"VAW",
                                    U"office",
                                    U"\u042F\u043D\u0432\u0430\u0440\u044C",
                                    U"\u0456\u0301",
                                    U"VAW office",
                                    U"\u0456",
                                    U"\u0391\u03B8\u03AE\u03BD\u03B1",
                                    U"AV",
                                    U"A",
                                    U"\u0436\u0301"};
    std::vector<std::vector<Seen>> alone;
    for (const std::u32string& text : texts) {
        const auto shaped = shape(utf8(text), chain({kDejaVu}), std::nullopt, 16, std::nullopt, {});
        ASSERT_TRUE(shaped) << utf8(text);
        alone.push_back(seen(**shaped));
    }
    EXPECT_EQ(alone[1].size(), 4u);  // o, ffi, c, e
    ASSERT_EQ(alone[3].size(), 2u);
    EXPECT_NE(alone[3][0].id, alone[5][0].id);
    ASSERT_EQ(alone[7].size(), 2u);
    EXPECT_LT(alone[7][0].x_advance, alone[8][0].x_advance);  // kerned
    ASSERT_EQ(alone[9].size(), 2u);
    EXPECT_NE(alone[9][1].x_offset, 0);  // over its letter, not after it
    const auto shared = chain({kDejaVu});
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            const auto shaped = shape(utf8(texts[i]), shared, std::nullopt, 16, std::nullopt, {});
            ASSERT_TRUE(shaped) << utf8(texts[i]);
            EXPECT_EQ(seen(**shaped), alone[i]) << utf8(texts[i]) << " round " << round;
        }
    }
}

// A variation device reads GDEF's item variation store also on a face that
// keeps its GDEF view, as a collection's faces do: gpos_variable.ttf's pair
// A V is 500 - 100 = 400 units at the default instance, and
// gpos_variable_no_store.ttf has no store for the device to index. Asked
// twice of one collection, so the second call reads every kept table.
TEST(ShapeTextVariations, VariationDevicesOfAFaceKeptInACollection) {
    for (const auto& [font, expected] : {std::pair<std::string, std::string>{"gpos_variable.ttf", "400"},
                                         {"gpos_variable_no_store.ttf", "malformed OpenType GPOS variation device"}}) {
        const auto fonts = chain({text::font::testing::font_data_path(font)});
        for (int call = 0; call < 2; ++call) {
            const auto shaped = shape("AV", fonts, std::nullopt, 16, std::nullopt, {});
            const std::string seen = !shaped                            ? shaped.error().message()
                                     : (*shaped)->runs.size() != 1      ? "runs"
                                     : (*shaped)->runs[0].glyphs.empty() ? "no glyphs"
                                         : std::to_string((*shaped)->runs[0].glyphs[0].x_advance);
            EXPECT_EQ(seen, expected) << font << ", call " << call;
        }
    }
}

}  // namespace shape_text_test
}  // namespace qv::text::shaping
