#include "text/shaping/shape_span.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "font_test_data.hpp"
#include "foundation/util/unicode_text.hpp"
#include "text/font/face_memo.hpp"
#include "text/shaping/text_characters.hpp"

namespace qv::text::shaping {
namespace shape_span_test {

// span_forms.ttf (tools/text_fixtures): glyph ids in the fixture script's
// glyph order; every advance is 500 of 1000 units, kept in font units.
constexpr std::uint16_t BEH = 1, BEH_INIT = 2, BEH_MEDI = 3, BEH_FINA = 4, BEH_ISOL = 5, ALEF_ALT = 7,
                        FATHA = 8, LATIN_A = 9, KA_ALT = 12, VIRAMA = 13, SSA = 14, SIGN_I = 16;
constexpr std::int32_t kAdvance = 500;

struct SpanInput {
    std::string text;
    std::vector<Character> characters;
};

// One character record per code point, all in face 0 with one script.
SpanInput span_input(const std::u32string& text, Tag script, std::uint8_t level = 0,
                     std::size_t font_index = 0) {
    SpanInput in;
    for (char32_t c : text) {
        std::string bytes;
        if (c < 0x80) {
            bytes = {static_cast<char>(c)};
        } else if (c < 0x800) {
            bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            bytes = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            bytes = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        Character record;
        record.font_index = font_index;
        record.byte_start = in.text.size();
        in.text += bytes;
        record.byte_end = in.text.size();
        record.script = script;
        record.level = level;
        in.characters.push_back(record);
    }
    return in;
}

std::vector<text::font::FontData> fixture_faces(const std::string& name) {
    return {{name, text::font::testing::file_bytes(text::font::testing::font_data_path(name)), 0, {}}};
}

Result<ShapedRun, TextError> shape(const SpanInput& in, const std::string& font = "span_forms.ttf",
                                   std::size_t start = 0, std::size_t end = SIZE_MAX) {
    const auto faces = fixture_faces(font);
    return shape_span(in.text, start, std::min(end, in.characters.size()), in.characters, faces, std::nullopt,
                      {});
}

std::vector<std::uint16_t> ids(const ShapedRun& run) {
    std::vector<std::uint16_t> out;
    for (const auto& g : run.glyphs) out.push_back(g.glyph_id);
    return out;
}

std::vector<std::uint32_t> clusters(const ShapedRun& run) {
    std::vector<std::uint32_t> out;
    for (const auto& g : run.glyphs) out.push_back(g.cluster);
    return out;
}

std::string error_of(const Result<ShapedRun, TextError>& r) { return r ? "ok" : r.error().message(); }

TEST(ShapeSpanJoining, FormsReachOnlyTheirGlyphs) {
    struct Case {
        std::u32string text;
        std::vector<std::uint16_t> glyphs;
        std::vector<std::uint32_t> clusters;
    };
    const Case cases[] = {
        // The joiner is join-causing: BEH joins it and takes 'init'; the
        // joiner itself has no glyph.
        {U"\u0628\u200D", {BEH_INIT}, {0}},
        // The non-joiner breaks joining and hands its offset to the next glyph.
        {U"\u0628\u200C\u0628", {BEH_ISOL, BEH_ISOL}, {0, 2}},
        // Each non-joiner claims the first glyph after it that is still free.
        {U"\u0628\u200C\u0628\u200C\u0628", {BEH_ISOL, BEH_ISOL, BEH_ISOL}, {0, 2, 7}},
        // A transparent mark between two letters keeps them joined.
        {U"\u0628\u064E\u0628", {BEH_INIT, FATHA, BEH_FINA}, {0, 2, 4}},
        {U"\u0628\u0628\u0628", {BEH_INIT, BEH_MEDI, BEH_FINA}, {0, 2, 4}},
        // 'shared' comes through 'init' and 'liga': it runs at the isolated
        // ALEF too; 'init_only' leaves the isolated BEH alone.
        {U"\u0627 \u0628", {ALEF_ALT, 10, BEH_ISOL}, {0, 2, 3}},
    };
    for (const auto& c : cases) {
        const auto run = shape(span_input(c.text, make_tag("arab")));
        ASSERT_TRUE(run) << error_of(run);
        EXPECT_EQ(ids(*run), c.glyphs);
        EXPECT_EQ(clusters(*run), c.clusters);
    }
}

TEST(ShapeSpanJoining, NoJoiningAcrossTheSpanBorder) {
    const auto in = span_input(U"\u0628\u0628", make_tag("arab"), 1);
    const auto run = shape(in, "span_forms.ttf", 1, 2);
    ASSERT_TRUE(run) << error_of(run);
    EXPECT_EQ(ids(*run), (std::vector<std::uint16_t>{BEH_ISOL}));
    // Clusters become offsets into the whole text.
    EXPECT_EQ(clusters(*run), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(run->text_range, (std::pair<std::size_t, std::size_t>{2, 4}));
    EXPECT_TRUE(run->rtl);
    EXPECT_EQ(run->bidi_levels, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(run->script, make_tag("arab"));
}

TEST(ShapeSpanMapping, SkippedCharactersHaveNoGlyph) {
    // Zero width space, a bidi override and a variation selector.
    const auto run = shape(span_input(U"A\u200BA\u202EA\uFE00", make_tag("latn")));
    ASSERT_TRUE(run) << error_of(run);
    EXPECT_EQ(ids(*run), (std::vector<std::uint16_t>{LATIN_A, LATIN_A, LATIN_A}));
    EXPECT_EQ(clusters(*run), (std::vector<std::uint32_t>{0, 4, 8}));
    for (const auto& g : run->glyphs) {
        EXPECT_EQ(g.x_advance, kAdvance);
        EXPECT_EQ(g.font_index, 0u);
        EXPECT_FALSE(g.attached_to);
    }
    EXPECT_FALSE(run->rtl);
}

// Which characters take no glyph, either side of each bound of the test.
// The records as the entry hands them over when the face maps every
// character: each with the face's glyph, but the characters to skip, which
// the entry leaves without one.
SpanInput mapped_as_the_entry_maps(SpanInput in, const std::string& font) {
    const auto faces = fixture_faces(font);
    auto face = text::font::FontCollection::parse_face(faces[0]);
    EXPECT_TRUE(face);
    if (!face) return in;
    for (Character& c : in.characters) {
        c.value = decode_character(in.text, c.byte_start).value;
        if (is_skipped_character(c.value)) continue;
        c.glyph = face->glyph_index(static_cast<std::uint32_t>(c.value));
        c.mapped = c.glyph != 0;
    }
    return in;
}

// Records that carry their glyphs are shaped from them without reading the
// text again, joiners, non-joiners and other characters to skip among
// them; the run is the one the text's own walk makes.
TEST(ShapeSpanMapping, GlyphsFromTheRecordsAsFromTheText) {
    const Tag arabic = make_tag("arab"), latin = make_tag("latn");
    const std::pair<std::u32string, Tag> cases[] = {
        {U"\u0628\u200C\u0628", arabic},           {U"\u0628\u200C\u0628\u200C\u0628", arabic},
        {U"\u0628\u200D", arabic},                  {U"\u200D\u0628\u200D", arabic},
        {U"\u0628\u0628\u0628", arabic},           {U"\u0627 \u0628\u200C", arabic},
        {U"A\u00ADA", latin},                        {U"A\u200BA\u202EA", latin},
        {U"\u200C", arabic},
    };
    for (const auto& [text, script] : cases) {
        const SpanInput from_text = span_input(text, script);
        const SpanInput from_records = mapped_as_the_entry_maps(from_text, "span_forms.ttf");
        const auto a = shape(from_text), b = shape(from_records);
        ASSERT_EQ(error_of(a), error_of(b));
        if (!a) continue;
        ASSERT_EQ(ids(*a), ids(*b));
        EXPECT_EQ(clusters(*a), clusters(*b));
        for (std::size_t g = 0; g < a->glyphs.size(); ++g) {
            EXPECT_EQ(a->glyphs[g].x_advance, b->glyphs[g].x_advance);
            EXPECT_EQ(a->glyphs[g].x_offset, b->glyphs[g].x_offset);
            EXPECT_EQ(a->glyphs[g].y_offset, b->glyphs[g].y_offset);
        }
    }
}

TEST(ShapeSpanMapping, SkippedCharacterTable) {
    struct Case {
        char32_t c;
        bool skipped;
    };
    for (const Case c : {Case{U'A', false}, Case{0x000A, true}, Case{0x000D, true}, Case{0x0085, true},
                         Case{0x00AC, false}, Case{0x00AD, true}, Case{0x00AE, false}, Case{0x034F, true},
                         Case{0x0301, false}, Case{0x061C, true}, Case{0x0627, false}, Case{0x115E, false},
                         Case{0x115F, true}, Case{0x1160, true}, Case{0x1161, false}, Case{0x17B4, true},
                         Case{0x180E, true}, Case{0x200A, false}, Case{0x200C, true}, Case{0x2028, true},
                         Case{0x202E, true}, Case{0x202F, false}, Case{0x2064, true}, Case{0x3164, true},
                         Case{0xFE0F, true}, Case{0xFEFF, true}, Case{0xFFA0, true}, Case{0x1BCA3, true},
                         Case{0x1D17A, true}, Case{0x1D17B, false}, Case{0xE0001, true}, Case{0xE1000, false}}) {
        EXPECT_EQ(is_skipped_character(c.c), c.skipped) << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(ShapeSpanMapping, Errors) {
    EXPECT_EQ(error_of(shape(span_input(U"AZ", make_tag("latn")))), "malformed OpenType cmap glyph");
    EXPECT_EQ(error_of(shape(span_input(U"A", make_tag("latn"), 0, 3))), "invalid font index 3");
}

// Spans that do not lie inside the records and the text are refused, not read.
TEST(ShapeSpanMapping, SpanOutsideTheInputIsRefused) {
    SpanInput in = span_input(U"AA", make_tag("latn"));
    const auto faces = fixture_faces("span_forms.ttf");
    auto run = [&](std::size_t start, std::size_t end) {
        return error_of(shape_span(in.text, start, end, in.characters, faces, std::nullopt, {}));
    };
    EXPECT_EQ(run(1, 1), "malformed OpenType span");
    EXPECT_EQ(run(0, 3), "malformed OpenType span");
    in.characters[1].byte_end = 9;
    EXPECT_EQ(run(0, 2), "malformed OpenType span");
    EXPECT_EQ(run(0, 1), "ok");
    in.characters[0].font_index.reset();
    EXPECT_EQ(run(0, 1), "malformed OpenType span");
}

TEST(ShapeSpanDevanagari, VowelSignMovesAndDefaultLookupsRun) {
    // The face lists no 'dev2', so its DFLT lookups (KA to its alternate) run.
    // No half form takes the virama in, so the sign stands after it, before
    // SSA (no later ligature joins KA and SSA across it).
    const auto run = shape(span_input(U"\u0915\u094D\u0937\u093F", make_tag("deva")));
    ASSERT_TRUE(run) << error_of(run);
    EXPECT_EQ(ids(*run), (std::vector<std::uint16_t>{KA_ALT, VIRAMA, SIGN_I, SSA}));
    // The sign takes the cluster of the glyph after it, the virama that of
    // the glyph before it.
    EXPECT_EQ(clusters(*run), (std::vector<std::uint32_t>{0, 0, 6, 6}));
}

TEST(ShapeSpanDevanagari, Dev2FormsAndReph) {
    // span_dev2.ttf glyph ids; 'rphf' makes RA VIRAMA a reph, 'half' makes
    // KA VIRAMA and RA VIRAMA half forms.
    constexpr std::uint16_t D_KA = 1, D_YA = 3, D_SIGN_II = 7, D_REPH = 8, D_KA_HALF = 9, D_RA_HALF = 10;
    struct Case {
        std::u32string text;
        std::vector<std::uint16_t> glyphs;
    };
    const Case cases[] = {
        // The syllable-initial RA VIRAMA is a reph, moved after the base
        // (HarfBuzz gives the same ids on this font, row by row).
        {U"\u0930\u094D\u0915", {D_KA, D_REPH}},
        // ... and after a following U+0940.
        {U"\u0930\u094D\u0915\u0940", {D_KA, D_SIGN_II, D_REPH}},
        // One syllable: RA after KA VIRAMA takes 'half', not 'rphf'; the
        // half forms keep their order (no pre-base consonant forms).
        {U"\u0915\u094D\u0930\u094D\u092F", {D_KA_HALF, D_RA_HALF, D_YA}},
    };
    for (const auto& c : cases) {
        const auto run = shape(span_input(c.text, make_tag("deva")), "span_dev2.ttf");
        ASSERT_TRUE(run) << error_of(run);
        EXPECT_EQ(ids(*run), c.glyphs);
    }
    // The same lookups listed under the older 'deva' tag alone serve where
    // the font has no 'dev2' (HarfBuzz gives the same ids): KA VIRAMA YA
    // takes its half form, RA VIRAMA KA its reph.
    const Case older[] = {
        {U"\u0915\u094D\u092F", {D_KA_HALF, D_YA}},
        {U"\u0930\u094D\u0915", {D_KA, D_REPH}},
        {U"\u0915\u094D\u0930\u094D\u092F", {D_KA_HALF, D_RA_HALF, D_YA}},
    };
    for (const auto& c : older) {
        const auto run = shape(span_input(c.text, make_tag("deva")), "span_deva_only.ttf");
        ASSERT_TRUE(run) << error_of(run);
        EXPECT_EQ(ids(*run), c.glyphs);
    }
}

std::size_t font_u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::size_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Where a table starts in a single-face font file (0 when it is absent).
std::size_t table_start(const std::vector<std::uint8_t>& bytes, const char (&tag)[5]) {
    for (std::size_t i = 0; i < font_u16(bytes, 4); ++i) {
        const std::size_t record = 12 + 16 * i;
        if (std::string(bytes.begin() + record, bytes.begin() + record + 4) == tag)
            return font_u16(bytes, record + 8) << 16 | font_u16(bytes, record + 10);
    }
    return 0;
}

// The fixture's bytes with one big-endian 16-bit field of a table changed;
// field_of finds the field from the table's start.
template <class FieldOf>
std::vector<text::font::FontData> patched_faces(const std::string& name, const char (&tag)[5], FieldOf field_of,
                                          std::uint16_t value) {
    auto bytes = *text::font::testing::file_bytes(text::font::testing::font_data_path(name));
    const std::size_t at = table_start(bytes, tag) + field_of(bytes);
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
    return {{name, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), 0, {}}};
}

// A lookup of a type GSUB does not have fails the span at every call,
// the first and the later ones on the same face alike (what reads well is
// remembered per face; what failed is met again), whichever lookup it is.
TEST(ShapeSpanDevanagari, BadLookupTypeFailsEveryCall) {
    const SpanInput in = span_input(U"\u0930\u094D\u0915\u094D\u092F\u093F", make_tag("deva"));
    const auto bytes = *text::font::testing::file_bytes(text::font::testing::font_data_path("span_dev2.ttf"));
    const std::size_t gsub = table_start(bytes, "GSUB"), lookups = font_u16(bytes, gsub + 8);
    const std::size_t count = font_u16(bytes, gsub + lookups);
    ASSERT_GE(count, 2u);
    const auto good = shape(in, "span_dev2.ttf");
    ASSERT_TRUE(good) << error_of(good);
    for (std::size_t k = 0; k < count; ++k) {
        const auto faces = patched_faces(
            "span_dev2.ttf", "GSUB",
            [&](const std::vector<std::uint8_t>& b) { return lookups + font_u16(b, gsub + lookups + 2 + 2 * k); },
            0);
        const auto first = shape_span(in.text, 0, in.characters.size(), in.characters, faces, std::nullopt, {});
        const auto again = shape_span(in.text, 0, in.characters.size(), in.characters, faces, std::nullopt, {});
        EXPECT_FALSE(first) << "lookup " << k;
        EXPECT_EQ(error_of(again), error_of(first)) << "lookup " << k;
    }
}

// Once a face's lookups are known to read well, a per-glyph feature
// that no glyph of a word carries is passed by: each word, shaped on a
// face that has already shaped the others (in both orders), comes out as
// on a face of its own that shapes it first.
TEST(ShapeSpanDevanagari, WordsOnAWarmFaceAsOnAFreshOne) {
    const std::u32string words[] = {
        U"\u0930\u094D\u0915",                    // reph
        U"\u0915\u094D\u092F",                    // half form
        U"\u0915\u0940",                          // neither
        U"\u0930\u094D\u0915\u094D\u092F\u093F",  // reph, half form and the vowel sign I
        U"\u0915\u094D",                          // a virama that ends the word
        U"\u0930\u094D",                          // RA VIRAMA with no base after it
    };
    const auto bytes = *text::font::testing::file_bytes(text::font::testing::font_data_path("span_dev2.ttf"));
    // Each with a memo of its own, as a loaded collection's faces have: what
    // the face learns it keeps there.
    const auto own_faces = [&] {
        return std::vector<text::font::FontData>{{"span_dev2.ttf",
                                                  std::make_shared<const std::vector<std::uint8_t>>(bytes), 0, {},
                                                  std::make_shared<text::font::FaceMemo>()}};
    };
    const auto shaped = [](const std::u32string& word, const std::vector<text::font::FontData>& faces) {
        const SpanInput in = span_input(word, make_tag("deva"));
        return shape_span(in.text, 0, in.characters.size(), in.characters, faces, std::nullopt, {});
    };
    std::vector<std::vector<std::uint16_t>> fresh;
    for (const auto& word : words) {
        const auto run = shaped(word, own_faces());
        ASSERT_TRUE(run) << error_of(run);
        fresh.push_back(ids(*run));
    }
    EXPECT_EQ(fresh[0], (std::vector<std::uint16_t>{1, 8}));  // KA, reph
    EXPECT_EQ(fresh[1], (std::vector<std::uint16_t>{9, 3}));  // KA half form, YA
    for (const bool backwards : {false, true}) {
        const auto warm = own_faces();
        for (std::size_t round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < std::size(words); ++i) {
                const std::size_t k = backwards ? std::size(words) - 1 - i : i;
                const auto run = shaped(words[k], warm);
                ASSERT_TRUE(run) << error_of(run);
                EXPECT_EQ(ids(*run), fresh[k]) << "word " << k << (backwards ? " backwards" : "") << " round " << round;
            }
    }
}

// A glyph whose outline the reader cannot load has no advance either.
TEST(ShapeSpanOutput, GlyphWithoutAdvanceFails) {
    const SpanInput in = span_input(U"A", make_tag("latn"));
    // The short loca holds half the glyph's offset into glyf; its first
    // field is the contour count, set far beyond the glyph's bytes.
    const auto faces = patched_faces(
        "span_forms.ttf", "glyf",
        [](const std::vector<std::uint8_t>& b) { return 2 * font_u16(b, table_start(b, "loca") + 2 * LATIN_A); },
        0x7FFF);
    EXPECT_EQ(error_of(shape_span(in.text, 0, 1, in.characters, faces, std::nullopt, {})),
              "malformed OpenType hmtx advance");
}

// The table reader already refuses a face with unitsPerEm 0, so the span
// fails with the face's error before the conversion's own check is reached.
TEST(ShapeSpanOutput, UnitsPerEmZeroFailsTheSpan) {
    const SpanInput in = span_input(U"A", make_tag("latn"));
    const auto faces =
        patched_faces("span_forms.ttf", "head", [](const std::vector<std::uint8_t>&) { return 18; }, 0);
    EXPECT_EQ(error_of(shape_span(in.text, 0, 1, in.characters, faces, std::nullopt, {})),
              "invalid font span_forms.ttf face index 0");
}

// gpos_variable.ttf: the pair A V is -100 at the default weight and -300
// at the heaviest, through a variation-index device into GDEF's store.
// Faces load at the default instance, so the delta is 0 there: 400 units.
// Without GDEF the device has no store to index.
TEST(ShapeSpanPositioning, VariationDevices) {
    const SpanInput in = span_input(U"AV", make_tag("latn"));
    const auto run = shape(in, "gpos_variable.ttf");
    ASSERT_TRUE(run) << error_of(run);
    EXPECT_EQ(run->glyphs[0].x_advance, 400);
    EXPECT_EQ(error_of(shape(in, "gpos_variable_no_store.ttf")), "malformed OpenType GPOS variation device");
}

TEST(ShapeSpanPositioning, GposAndKern) {
    // gpos_basic.ttf: pair A V -100 under 'kern' (500 - 100 = 400 units);
    // its cursive lookup under the default 'curs' joins no A to a V, with
    // 'curs' on or off.
    const SpanInput in = span_input(U"AV", make_tag("latn"));
    const auto faces = fixture_faces("gpos_basic.ttf");
    const auto with_curs = shape_span(in.text, 0, 2, in.characters, faces, std::nullopt, {});
    ASSERT_TRUE(with_curs) << error_of(with_curs);
    EXPECT_EQ(with_curs->glyphs[0].x_advance, 400);
    const FeatureSetting no_curs{make_tag("curs"), false};
    const auto gpos = shape_span(in.text, 0, 2, in.characters, faces, std::nullopt, {&no_curs, 1});
    ASSERT_TRUE(gpos) << error_of(gpos);
    EXPECT_EQ(gpos->glyphs[0].x_advance, 400);
    EXPECT_EQ(gpos->glyphs[1].x_advance, kAdvance);
    // kern_pairs.ttf, no GPOS: A V -80 (420 units).
    const auto kern = shape(in, "kern_pairs.ttf");
    ASSERT_TRUE(kern) << error_of(kern);
    EXPECT_EQ(kern->glyphs[0].x_advance, 420);
}

// A long Latin span on DejaVu Sans: its 'liga' and 'kern' lookups run over
// every glyph, and a ligature must not cost a move of the whole buffer
// behind it (100,000 characters took seconds when it did).
TEST(ShapeSpanCost, LongLatinSpanOnDejaVuSans) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::vector<text::font::FontData> faces{{"DejaVuSans.ttf", text::font::testing::file_bytes(path), 0, {}}};
    // The best of three runs of a text and of one ten times as long: linear
    // work takes about ten times as long, a ligature step that erases from
    // the glyph vector a hundred times. A ratio, not a clock bound, so that
    // a loaded machine cannot fail it.
    auto best_seconds = [&](int repeats) {
        std::u32string text;
        for (int i = 0; i < repeats; ++i) text += U"AVAWAT fi ";
        const SpanInput in = span_input(text, make_tag("latn"));
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto started = std::chrono::steady_clock::now();
            const auto shaped = shape_span(in.text, 0, in.characters.size(), in.characters, faces, std::nullopt, {});
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            EXPECT_TRUE(shaped) << error_of(shaped);
            // "fi" becomes one ligature glyph: nine glyphs per ten characters.
            if (shaped) {
                EXPECT_EQ(shaped->glyphs.size(), std::size_t(9) * repeats);
            }
        }
        return best;
    };
    const double short_text = best_seconds(1000);
    const double long_text = best_seconds(10000);
    EXPECT_LT(long_text / short_text, 30.0) << short_text << " s for 10,000 characters, " << long_text
                                            << " s for 100,000";
}

}  // namespace shape_span_test
}  // namespace qv::text::shaping
