/*
 * These tests build label-atlas glyph tables from small JSON documents and compare the result, or
 * the error text, exactly. A document goes first through decode_atlas_metrics, which reports
 * syntax and type faults with line and column, then through build_atlas, which checks glyph
 * identities, sizes and the unicode_map against the records. Most build tests go through the build
 * helper, which pairs the document with one fixed 4 x 2 RGBA image, so expected texture
 * coordinates are fractions of 4 and 2. The identity and code point parsers are also called
 * directly.
 */
#include "viewer/labels/atlas_build.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/msdf/atlas_metrics_reader.hpp"

namespace qv::viewer::labels {
namespace {

using qv::text::labels::GlyphKey;

// A 4 x 2 image: pixel i holds (i, 10 + i, 20 + i, 100 + i).
std::vector<std::uint8_t> image_pixels() {
    std::vector<std::uint8_t> rgba;
    // The four channels start at 0, 10, 20 and 100, so no two bytes of one pixel are equal and a
    // swapped channel shows up. Pixel 7, for example, is (7, 17, 27, 107). No alpha is 255, which
    // lets the three-channel test see that alpha was overwritten.
    for (std::uint8_t i = 0; i < 8; ++i) rgba.insert(rgba.end(), {i, std::uint8_t(10 + i), std::uint8_t(20 + i), std::uint8_t(100 + i)});
    return rgba;
}

// Decoding errors get a "decode: " prefix here. The fault table expects texts without it, so a
// case passes only if the document decodes and build_atlas itself refuses it.
Result<BuiltAtlas, std::string> build(const std::string& document) {
    auto metrics = decode_atlas_metrics(document);
    if (!metrics) return unexpected("decode: " + metrics.error());
    return build_atlas(*metrics, 4, 2, image_pixels());
}

// Turns a successful build into the text "(loaded)", so a document that should have been refused
// fails the comparison with a readable value instead of reading the error of a success.
std::string failure(const std::string& document) {
    auto built = build(document);
    return built ? std::string("(loaded)") : built.error();
}

TEST(AtlasBuild, EveryDocumentFaultHasItsText) {
    // Each document carries the one fault its text names, with valid values around it. Font and
    // glyph ids have to fit their range, so 70000 is refused as a glyph id. A legacy key is a code
    // point that doubles as the glyph id: 128512 is 0x1F600, too large for that, hence the demand
    // for an explicit glyph_id. Sizes may be negative for the decoder and are refused only by the
    // build, as with "h":-2.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"channels":4,"glyphs_by_id":{"0:1":{"x":0,"y":0,"w":1,"h":1}}})", "Atlas channels must be 1 or 3, got 4"},
        {R"({"channels":1})", "Atlas metrics must contain at least one glyph"},
        {R"({"channels":4})", "Atlas metrics must contain at least one glyph"},
        {R"({"glyphs_by_id":{"0:17":{"x":0,"y":0,"w":1,"h":1,"glyph_id":18}}})",
         R"(Atlas glyph identity "0:17" disagrees with its metric fields)"},
        {R"({"glyphs_by_id":{"0:17":{"x":0,"y":0,"w":1,"h":1,"font_index":1}}})",
         R"(Atlas glyph identity "0:17" disagrees with its metric fields)"},
        {R"({"glyphs_by_id":{"0:70000":{"x":0,"y":0,"w":1,"h":1}}})", R"(Invalid atlas glyph id: "70000")"},
        {R"({"glyphs_by_id":{"x:1":{"x":0,"y":0,"w":1,"h":1}}})", R"(Invalid atlas font index: "x")"},
        {R"({"glyphs_by_id":{"17":{"x":0,"y":0,"w":1,"h":1}}})",
         R"(Atlas glyph identity must be font:glyph, got "17")"},
        {R"({"glyphs_by_id":{"0:5":{"x":0,"y":0,"w":0,"h":1}}})", "Atlas glyph 0:5 has non-positive dimensions"},
        {R"({"glyphs":{"65":{"x":0,"y":0,"w":1,"h":-2}}})", "Atlas glyph 0:65 has non-positive dimensions"},
        {R"({"glyphs":{"128512":{"x":0,"y":0,"w":1,"h":1}}})",
         "Legacy atlas glyph U+1F600 needs an explicit glyph_id"},
        {R"({"glyphs":{"A":{"x":0,"y":0,"w":1,"h":1}}})", "Atlas glyph key is not a Unicode codepoint: A"},
        {R"({"glyphs":{"65":{"x":0,"y":0,"w":1,"h":1}},"unicode_map":{"66":"0:9"}})",
         R"(Atlas unicode_map U+0042 references missing identity "0:9")"},
        {R"({"glyphs":{"65":{"x":0,"y":0,"w":1,"h":1}},"unicode_map":{"B":"0:65"}})",
         R"(Atlas unicode_map key is not a codepoint: "B")"},
        {R"({"glyphs":{"65":{"x":0,"y":0,"w":1,"h":1}},"unicode_map":{"65":"0"}})",
         R"(Atlas glyph identity must be font:glyph, got "0")"},
    };
    // The document is streamed into the failure message because the cases share one assertion and
    // could not be told apart otherwise.
    for (const auto& [document, text] : cases) EXPECT_EQ(failure(document), text) << document;
}

TEST(AtlasMetrics, DecodingFaultsNameTheRecordAndItsPlace) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"channels":1,"channels":3})", "duplicate field `channels` at line 1 column 24"},
        {"{\"glyphs\":{\n  \"65\":{\"x\":0,\"y\":0,\"w\":1}}}", "missing field `h` at line 2 column 26"},
        {R"([32,null,null])", "invalid length 3, expected struct AtlasMetricsJson with 7 elements at line 1 column 14"},
        {R"({"glyphs":{"65":[0,0,1,1,0,0,null,null]}})",
         "invalid length 8, expected struct GlyphMetricsJson with 9 elements at line 1 column 39"},
        {R"({"channels":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 14"},
        {"{\"font_size\":", "EOF while parsing a value at line 1 column 14"},
        {R"({"unicode_map":{"65":7}})", "invalid type: integer `7`, expected a string at line 1 column 22"},
        {R"({"glyphs":[1]})", "invalid type: sequence, expected a map at line 1 column 11"},
        // Read in one pass: a fault ends the reading before a broken tail.
        {R"({"glyphs":{"65":{"x":"a"}} ,,)", "invalid type: string \"a\", expected f64 at line 1 column 24"},
    };
    for (const auto& [document, text] : cases) {
        auto decoded = decode_atlas_metrics(document);
        // The assertion stops the test before error() is asked of a document that decoded after
        // all.
        ASSERT_FALSE(decoded) << document;
        EXPECT_EQ(decoded.error(), text) << document;
    }
}

TEST(AtlasBuild, GlyphTablesFollowTheIdentityRules) {
    // The three sections overlap on purpose. Code point 97 has a legacy record and a unicode_map
    // entry, 128512 has a legacy record with explicit identity members, and 8364 is known through
    // the map alone.
    auto built = build(R"({
        "font_size": 20,
        "glyphs_by_id": {"1:300": {"x": 2, "y": 0, "w": 2, "h": 1, "ox": 0.5, "oy": -1, "adv": 3},
                         "0:7": {"x": 0, "y": 1, "w": 1, "h": 1}},
        "glyphs": {"65": {"x": 0, "y": 0, "w": 1, "h": 2},
                   "128512": {"x": 1, "y": 0, "w": 1, "h": 1, "font_index": 2, "glyph_id": 4},
                   "97": {"x": 3, "y": 1, "w": 1, "h": 1}},
        "unicode_map": {"97": "1:300", "8364": "0:7"}
    })");
    ASSERT_TRUE(built) << built.error();
    const auto& t = built->tables;
    EXPECT_EQ(t.font_size, 20.0f);
    // With no line height or baseline in the document, the line height is 1.25 x 20 = 25 and the
    // baseline equals the font size.
    EXPECT_EQ(t.line_height, 25.0f);
    EXPECT_EQ(t.baseline, 20.0f);
    EXPECT_EQ(t.channels, 1u);
    // Five records give four glyphs: 97 is mapped to 1:300, so its legacy record adds no glyph of
    // its own.
    ASSERT_EQ(t.glyphs.size(), 4u);
    // A legacy code point without identity members is font 0, glyph = code point.
    EXPECT_EQ(t.code_points.at(65), (GlyphKey{0, 65}));
    const auto& a = t.glyphs.at({0, 65});
    EXPECT_EQ(a.code_point, 65u);
    EXPECT_EQ(a.advance, 1.0f);  // no adv: the cell width
    // The cell covers x 0 to 1 of 4 and y 0 to 2 of 2, which gives u 0 to 0.25 and v 0 to 1. All
    // these fractions are exact in binary, so plain equality is enough.
    EXPECT_EQ((std::array<float, 4>{a.u0, a.v0, a.u1, a.v1}), (std::array<float, 4>{0.0f, 0.0f, 0.25f, 1.0f}));
    EXPECT_EQ(t.code_points.at(128512), (GlyphKey{2, 4}));
    // The map's identity wins over the legacy rule and keeps the glyph's metrics.
    EXPECT_EQ(t.code_points.at(97), (GlyphKey{1, 300}));
    const auto& mapped = t.glyphs.at({1, 300});
    EXPECT_EQ(mapped.code_point, 97u);
    EXPECT_EQ(mapped.advance, 3.0f);
    EXPECT_EQ(mapped.offset_x, 0.5f);
    EXPECT_EQ(mapped.offset_y, -1.0f);
    // The cell starts at x 2 with width 2 and height 1: u runs from 2/4 to 4/4 and v from 0 to
    // 1/2.
    EXPECT_EQ((std::array<float, 4>{mapped.u0, mapped.v0, mapped.u1, mapped.v1}),
              (std::array<float, 4>{0.5f, 0.0f, 1.0f, 0.5f}));
    // A glyph with code point 0 takes the unicode_map's.
    EXPECT_EQ(t.glyphs.at({0, 7}).code_point, 8364u);
    EXPECT_EQ(t.code_points.at(8364), (GlyphKey{0, 7}));
}

TEST(AtlasBuild, ThreeChannelsUploadOpaqueAndOtherwiseTheImageAsItIs) {
    const std::string glyph = R"("glyphs_by_id":{"0:1":{"x":0,"y":0,"w":1,"h":1}})";
    // Both documents share the same glyph and image and differ only in the channels member, so any
    // difference in the bytes comes from that.
    auto rgb = build("{\"channels\":3," + glyph + "}");
    ASSERT_TRUE(rgb) << rgb.error();
    auto plain = build("{" + glyph + "}");
    ASSERT_TRUE(plain) << plain.error();
    const auto source = image_pixels();
    ASSERT_EQ(rgb->rgba.size(), source.size());
    for (std::size_t i = 0; i < 8; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb->rgba[i * 4 + c], source[i * 4 + c]);
        // The source alphas are 100 to 107, so 255 can only come from the build forcing opacity.
        EXPECT_EQ(rgb->rgba[i * 4 + 3], 255);
    }
    EXPECT_EQ(plain->rgba, source);
}

TEST(AtlasBuild, ByteCountMustMatchTheImage) {
    auto metrics = decode_atlas_metrics(R"({"glyphs_by_id":{"0:1":{"x":0,"y":0,"w":1,"h":1}}})");
    ASSERT_TRUE(metrics);
    // Four bytes per pixel are required whatever the channel count says: 4 x 2 x 4 = 32, and 31 is
    // one short. The text reports 1 channel, the default when the document names none.
    auto built = build_atlas(*metrics, 4, 2, std::vector<std::uint8_t>(31));
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "Atlas byte count 31 does not match 4x2 with 1 channels");
}

TEST(GlyphIdentity, ParsesPlusSignsAndSplitsAtTheFirstColon) {
    EXPECT_EQ(*parse_glyph_identity("+3:+65535"), (GlyphKey{3, 65535}));
    // Only the first colon separates, so the glyph part is "1:2", which is then refused as a
    // number as a whole.
    EXPECT_EQ(parse_glyph_identity("0:1:2").error(), R"(Invalid atlas glyph id: "1:2")");
    EXPECT_EQ(parse_glyph_identity(":1").error(), R"(Invalid atlas font index: "")");
    EXPECT_EQ(parse_glyph_identity("0:-1").error(), R"(Invalid atlas glyph id: "-1")");
    EXPECT_EQ(parse_code_point("+65"), 65u);
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold. It is refused rather than
    // wrapped to 0.
    EXPECT_FALSE(parse_code_point("4294967296"));
    EXPECT_FALSE(parse_code_point(" 65"));
}

}  // namespace
}  // namespace qv::viewer::labels
