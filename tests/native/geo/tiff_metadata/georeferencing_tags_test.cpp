/*
 * Builds tiny TIFFs in memory with chosen georeferencing tags and checks what read_transform and
 * read_crs make of them. GeoTags turns a callback that adds tags into an open decoder, which each
 * test hands to one of the two readers. Both readers separate three outcomes: an error, success
 * with nothing found, and a value. Refusals are compared by exact message and by kind,
 * InvalidTransform for the one reader and InvalidCrs for the other.
 */
#include "geo/tiff_metadata/georeferencing_tags.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/tiff_builder.hpp"

namespace qv::geo::tiff_metadata {
namespace {

using formats::tiff::testing::TiffBuilder;
namespace tags = formats::tiff::testing::tiff_tags;

// A 4 x 2 image whose directory holds what `fields` adds.
class GeoTags {
public:
    // Runs the callback at once, after the image size is set, so lambdas that capture a test's
    // locals by reference are fine here. The finished bytes go into source_ before the decoder is
    // opened on it.
    explicit GeoTags(const std::function<void(TiffBuilder&)>& fields) {
        TiffBuilder b(true, false);  // big-endian: values go through the byte order
        b.ifd().longs(tags::kWidth, {4}).longs(tags::kHeight, {2});
        fields(b);
        source_.emplace(b.build());
        auto decoder = formats::tiff::TiffDecoder::open(*source_);
        EXPECT_TRUE(decoder) << decoder.error().text();
        decoder_.emplace(std::move(decoder).value());
    }
    formats::tiff::TiffDecoder& decoder() { return *decoder_; }

private:
    // Declared before decoder_, so it is destroyed after the decoder that was opened on it.
    std::optional<formats::tiff::MemoryByteSource> source_;
    std::optional<formats::tiff::TiffDecoder> decoder_;
};

// Despite the name, the base is not an identity: it is a row-major 4 x 4 matrix with 10-unit
// pixels and origin (500000, 4000000). Indexes 0, 1, 3, 4, 5, 7 hold a, b, c, d, e, f, and 12 to
// 15 are the bottom row 0, 0, 0, 1. One entry is then replaced.
std::vector<double> identity_with(std::size_t index, double value) {
    std::vector<double> m{10, 0, 0, 500000, 0, -10, 0, 4000000, 0, 0, 1, 0, 0, 0, 0, 1};
    m[index] = value;
    return m;
}

TEST(GeoreferencingTagsTest, ScaleAndTiepointGiveANorthUpTransform) {
    struct Case {
        std::vector<double> tiepoint;
        gis::Coefficients expected;
    };
    // The second tiepoint pins pixel (2, 3) instead of (0, 0). The origin therefore moves back to
    // 500000 - 2 * 10 = 499980 and up to 4000000 + 3 * 10 = 4000030.
    const Case cases[] = {
        {{0, 0, 0, 500000, 4000000, 0}, {10, 0, 500000, 0, -10, 4000000}},
        {{2, 3, 0, 500000, 4000000, 0}, {10, 0, 499980, 0, -10, 4000030}},
    };
    for (const Case& c : cases) {
        GeoTags file([&](TiffBuilder& b) { b.doubles(tags::kPixelScale, {10, 10, 0}).doubles(tags::kTiepoint, c.tiepoint); });
        auto transform = read_transform(file.decoder());
        ASSERT_TRUE(transform) << transform.error().display();
        // The outer result says the tags were readable; the inner optional says a transform was
        // present.
        ASSERT_TRUE(*transform);
        EXPECT_EQ((*transform)->coefficients(), c.expected);
    }
}

TEST(GeoreferencingTagsTest, TheTransformationMatrixAloneDecidesAndMayBeSouthUp) {
    GeoTags file([](TiffBuilder& b) {
        b.doubles(tags::kTransformation, identity_with(5, 10))  // e > 0: south-up
            .doubles(tags::kPixelScale, {1, 2})                 // malformed, never read
            .doubles(tags::kTiepoint, {1});
    });
    auto transform = read_transform(file.decoder());
    ASSERT_TRUE(transform) << transform.error().display();
    // Only e differs from the base matrix. The scale and tiepoint tags beside it would be refused
    // for their lengths if they were looked at.
    EXPECT_EQ((*transform)->coefficients(), (gis::Coefficients{10, 0, 500000, 0, 10, 4000000}));
    GeoTags depth([](TiffBuilder& b) { b.doubles(tags::kTransformation, identity_with(10, 7)); });
    EXPECT_TRUE(read_transform(depth.decoder()));  // m10 is not constrained
}

TEST(GeoreferencingTagsTest, MalformedTransformTagsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> fields;
        std::string message;
    };
    // The inner lambda copies both vectors, because it runs from the table long after these
    // parameters are gone.
    const auto scale_tie = [](std::vector<double> scale, std::vector<double> tie) {
        return [=](TiffBuilder& b) { b.doubles(tags::kPixelScale, scale).doubles(tags::kTiepoint, tie); };
    };
    // The rows cover wrong lengths, a bottom row other than 0, 0, 0, 1, an infinite c at index 3,
    // a negative scale, one tag without its partner and a wrong value type. Twelve tiepoint
    // doubles are two points, of which exactly one is accepted.
    const Case cases[] = {
        {"12 matrix values", [](TiffBuilder& b) { b.doubles(tags::kTransformation, std::vector<double>(12, 1.0)); },
         "ModelTransformationTag must contain exactly 16 doubles, found 12"},
        {"non-zero m14", [](TiffBuilder& b) { b.doubles(tags::kTransformation, identity_with(14, 1)); },
         "ModelTransformationTag is not a finite 2D affine transform"},
        {"m15 not 1", [](TiffBuilder& b) { b.doubles(tags::kTransformation, identity_with(15, 2)); },
         "ModelTransformationTag is not a finite 2D affine transform"},
        {"infinite matrix", [](TiffBuilder& b) { b.doubles(tags::kTransformation, identity_with(3, INFINITY)); },
         "ModelTransformationTag coefficients must be finite"},
        {"negative second scale", scale_tie({10, -10, 0}, {0, 0, 0, 500000, 4000000, 0}),
         "GeoTIFF pixel scales must be positive (no mirrored or south-up transforms)"},
        {"two tiepoints", scale_tie({10, 10, 0}, std::vector<double>(12, 0.0)),
         "GeoTIFF pixel scale/tiepoint tags must contain exactly 3 and 6 doubles, found 3 and 12"},
        {"tiepoint alone", [](TiffBuilder& b) { b.doubles(tags::kTiepoint, std::vector<double>(6, 0.0)); },
         "ModelTiepointTag is present but ModelPixelScaleTag is missing"},
        {"scale alone", [](TiffBuilder& b) { b.doubles(tags::kPixelScale, {1, 1, 0}); },
         "ModelPixelScaleTag is present but ModelTiepointTag is missing"},
        {"scale as text", [](TiffBuilder& b) { b.ascii(tags::kPixelScale, "1 1 0").doubles(tags::kTiepoint, {0, 0, 0, 0, 0, 0}); },
         "TIFF tag 33550 holds ASCII values, expected numbers"},
    };
    for (const Case& c : cases) {
        GeoTags file(c.fields);
        auto transform = read_transform(file.decoder());
        ASSERT_FALSE(transform) << c.name;
        // Even a tag of the wrong TIFF type is reported as a transform error, not as a decoding
        // one.
        EXPECT_EQ(transform.error().kind(), gis::GisError::Kind::InvalidTransform) << c.name;
        EXPECT_EQ(transform.error().message(), c.message) << c.name;
    }
}

TEST(GeoreferencingTagsTest, PixelIsPointMovesTheCornerHalfAPixel) {
    // Key 1025 with value 2 says the tiepoint marks a pixel's centre. Half of a 10-unit pixel
    // takes the corner to 500000 - 5 = 499995 and 4000000 + 5 = 4000005.
    GeoTags file([](TiffBuilder& b) {
        b.doubles(tags::kPixelScale, {10, 10, 0})
            .doubles(tags::kTiepoint, {0, 0, 0, 500000, 4000000, 0})
            .shorts(tags::kGeoKeys, {1, 1, 0, 2, 1025, 0, 1, 2, 3072, 0, 1, 32633});
    });
    auto transform = read_transform(file.decoder());
    ASSERT_TRUE(transform) << transform.error().display();
    EXPECT_EQ((*transform)->coefficients(), (gis::Coefficients{10, 0, 499995, 0, -10, 4000005}));
}

Authority epsg(const char* code) { return {{"name", "EPSG"}, {"code", code}}; }
Authority iau(const char* code) { return {{"name", "IAU"}, {"code", code}}; }

TEST(GeoreferencingTagsTest, CrsFromKeysCitationsAndText) {
    const std::string wkt = R"(GEOGCS["WGS 84",DATUM["WGS_1984"]])";
    const std::string later = R"(PROJCS["later",GEOGCS["x"]])";
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> fields;
        // Empty means read_crs must succeed and report no CRS, which is not an error.
        std::optional<CrsTags> expected;
    };
    // A key directory starts with four header values, the last being the number of keys, followed
    // by four values per key: id, location, count, value. Location 0 means the value itself is the
    // code. In the user-defined row nothing qualifies: 32767 stands for user-defined, one 4326
    // points at another tag, and the other has count 2.
    const Case cases[] = {
        {"projected wins over geographic",
         [](TiffBuilder& b) { b.shorts(tags::kGeoKeys, {1, 1, 0, 2, 2048, 0, 1, 4326, 3072, 0, 1, 32633}); },
         CrsTags{std::nullopt, epsg("32633")}},
        {"3857 alone", [](TiffBuilder& b) { b.shorts(tags::kGeoKeys, {1, 1, 0, 1, 3072, 0, 1, 3857}); },
         CrsTags{std::nullopt, epsg("3857")}},
        {"user-defined and misplaced codes",
         [](TiffBuilder& b) { b.shorts(tags::kGeoKeys, {1, 1, 0, 3, 3072, 0, 1, 32767, 2048, 34736, 1, 4326, 2048, 0, 2, 4326}); },
         std::nullopt},
        {"no keys, ascii alone", [](TiffBuilder& b) { b.shorts(tags::kGeoKeys, {1, 1, 0, 0}).ascii(tags::kGeoAscii, "IAU:30100|"); },
         CrsTags{std::nullopt, iau("30100")}},
        {"no directory, WKT text",
         [&](TiffBuilder& b) { b.ascii(tags::kGeoAscii, "WGS 84|" + wkt + "|"); }, CrsTags{wkt, std::nullopt}},
        {"citation keys: the later WKT wins, a citation gives IAU",
         [&](TiffBuilder& b) {
             // One ASCII tag holds all three citations, separated by "|", and the keys below point
             // into it by offset and length.
             const std::string text = wkt + "|" + later + "|Mars (2015) - Sphere / Ocentric / North Polar|";
             // Offsets are computed from the text so that it can be edited freely; they are cut to
             // 16 bits because the directory is stored as shorts.
             const auto at = [&](const std::string& part) { return static_cast<std::uint16_t>(text.find(part)); };
             // The extra one counts the closing "|", which belongs to the citation's length.
             const auto len = [](const std::string& part) { return static_cast<std::uint16_t>(part.size() + 1); };
             const std::string citation = "Mars (2015) - Sphere / Ocentric / North Polar";
             // The WKT under key 3073 replaces the one under 1026, while the Mars citation under
             // 2049 supplies the authority, so both parts of CrsTags are filled. The fourth key
             // points at offset 9000, past the end of the text, and must be passed over without an
             // error.
             b.shorts(tags::kGeoKeys, {1, 1, 0, 4, 1026, 34737, len(wkt), at(wkt), 3073, 34737, len(later), at(later),
                                       2049, 34737, len(citation), at(citation), 1026, 34737, 5, 9000});
             b.ascii(tags::kGeoAscii, text);
         },
         CrsTags{later, iau("49930")}},
    };
    for (const Case& c : cases) {
        GeoTags file(c.fields);
        auto crs = read_crs(file.decoder());
        ASSERT_TRUE(crs) << c.name << ": " << crs.error().display();
        // Stops on a mismatch, so the dereferences below happen only when both sides hold a value.
        ASSERT_EQ(crs->has_value(), c.expected.has_value()) << c.name;
        if (!c.expected) continue;
        EXPECT_EQ((*crs)->wkt, c.expected->wkt) << c.name;
        EXPECT_EQ((*crs)->authority, c.expected->authority) << c.name;
    }
}

TEST(GeoreferencingTagsTest, MalformedCrsTagsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> fields;
        std::string message;
    };
    // Three values cannot hold the four-value header, and five keys would need 24 values where 8
    // are present. In the third row the valid code 3857 does not excuse broken WKT beside it: the
    // text opens two brackets and closes one.
    const Case cases[] = {
        {"three values", [](TiffBuilder& b) { b.shorts(tags::kGeoKeys, {1, 1, 0}); }, "GeoKeyDirectoryTag is too short"},
        {"five keys in eight values", [](TiffBuilder& b) { b.shorts(tags::kGeoKeys, {1, 1, 0, 5, 3072, 0, 1, 3857}); },
         "GeoKeyDirectoryTag entry count exceeds tag length"},
        {"unbalanced WKT beside an EPSG key",
         [](TiffBuilder& b) {
             b.shorts(tags::kGeoKeys, {1, 1, 0, 1, 3072, 0, 1, 3857}).ascii(tags::kGeoAscii, "PROJCS[\"x\",GEOGCS[\"y\"]|");
         },
         "CRS WKT has unbalanced brackets"},
        {"keys as doubles", [](TiffBuilder& b) { b.doubles(tags::kGeoKeys, {1, 1, 0, 0}); },
         "TIFF tag 34735 holds DOUBLE values, expected unsigned integers"},
    };
    for (const Case& c : cases) {
        GeoTags file(c.fields);
        auto crs = read_crs(file.decoder());
        ASSERT_FALSE(crs) << c.name;
        // Refusals raised while reading the tag's values carry the CRS kind too, as the row with
        // DOUBLE keys shows.
        EXPECT_EQ(crs.error().kind(), gis::GisError::Kind::InvalidCrs) << c.name;
        EXPECT_EQ(crs.error().message(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace qv::geo::tiff_metadata
