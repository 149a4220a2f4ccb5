/*
 * Checks the parsers that turn raw TIFF tag text into a WKT string, a citation, an IAU authority
 * or nodata values. Parsers that can refuse return a result around an optional, and the tests keep
 * three outcomes apart: a value, success with nothing found, and an error for text that was
 * recognised but is malformed. Expected values therefore need two dereferences, each guarded by an
 * assertion. Texts with embedded NULs use the s literal suffix, since a plain C string would end
 * at the first one.
 */
#include "geo/tiff_metadata/tag_texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::geo::tiff_metadata {
namespace {

using namespace std::string_literals;

// Takes the length from the view, so embedded NULs survive, and turns a char such as \xff into the
// byte 255.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(TagTextsTest, WktIsTakenFromTheFirstPieceThatLooksLikeIt) {
    const std::string geogcs = R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]]])";
    // The text is split at "|". "WGS 84" does not look like WKT and is passed over, and the next
    // piece is returned without its bar.
    auto found = validated_wkt_from_ascii("WGS 84|" + geogcs + "|");
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(*found, geogcs);
    // Finding no WKT is not an error: the result is ok and the optional inside is empty.
    auto none = validated_wkt_from_ascii("WGS 84|");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // Two brackets open and one closes. A piece that starts like WKT is judged as WKT, so the
    // defect is reported and not skipped.
    auto unbalanced = validated_wkt_from_ascii("PROJCS[\"x\",GEOGCS[\"y\"]|");
    ASSERT_FALSE(unbalanced);
    EXPECT_EQ(unbalanced.error().display(), "InvalidCrs: CRS WKT has unbalanced brackets");
}

TEST(TagTextsTest, CitationRangesLieInsideTheValueAndAreTrimmedInOrder) {
    struct Case {
        std::string value;
        std::uint16_t offset;
        std::uint16_t count;
        std::optional<std::string> expected;
    };
    // The range is checked first: offset 1 plus count 4 is 5, past the 4 bytes of "abc|". An
    // offset equal to the size yields nothing even for count 0, while count 0 at a valid offset
    // yields an empty string.
    const Case cases[] = {
        {"abc|", 4, 0, std::nullopt},        // offset at the end
        {"abc|", 1, 4, std::nullopt},        // one byte past the end
        {"  abc|", 0, 6, "abc"},
        {"abc| ", 0, 5, "abc|"},             // "|" trimmed before the blank is
        {"\0x|\0"s, 0, 4, "x"},
        {"abc", 0, 0, ""},
        {"a\xffz", 0, 3, "a\xEF\xBF\xBDz"},  // invalid UTF-8 replaced
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract_ascii_range(bytes_of(c.value), c.offset, c.count), c.expected) << c.value;
    }
}

TEST(TagTextsTest, IauCitationsMapToTheirCodes) {
    struct Case {
        std::string text;
        std::optional<std::string> code;
    };
    // Explicit codes match in either case and keep leading zeros, but a blank after the colon
    // spoils the match. Descriptive names map through body, latitude type and projection, with
    // clon choosing between codes: 180 gives 30115 and 90 gives 30110. A name that is not a 2015
    // Mars or Moon citation, or uses "GCS Name:" instead of "GCS Name =", yields nothing.
    const Case cases[] = {
        {"iau:30100|", "30100"},
        {"  IAU:30100  ", "30100"},
        {"IAU:0049900", "0049900"},
        {"IAU:", std::nullopt},
        {"IAU: 30100", std::nullopt},
        {"IAUX:30100", std::nullopt},
        {"GCS Name = Mars (2015) - Sphere / Ocentric|Datum = D_Mars_2015|", "49900"},
        {"Moon (2015) - Sphere / Ocentric / Equirectangular, clon = 180", "30115"},
        {"Moon (2015) - Sphere / Ocentric / Equirectangular, clon = 90", "30110"},
        {"Mars (2015) / Ographic / North Polar", "49931"},
        {"Mars (2015) / Ocentric / South Polar", "49937"},
        {"GCS Name = Moon (2015) / Ocentric", "30100"},
        {"WGS 84 / UTM zone 33N", std::nullopt},
        {"GCS Name: Mars (2015) / Ocentric", std::nullopt},
        {"junk|IAU:49910|Mars (2015) / Ocentric", "49910"},  // explicit codes win
    };
    for (const Case& c : cases) {
        auto found = iau_authority_from_ascii(c.text);
        ASSERT_TRUE(found) << c.text << ": " << found.error().display();
        // No expected code means success with an empty optional; continue keeps the dereference
        // below from running on it.
        if (!c.code) {
            EXPECT_FALSE(*found) << c.text;
            continue;
        }
        ASSERT_TRUE(*found) << c.text;
        EXPECT_EQ(**found, (Authority{{"name", "IAU"}, {"code", *c.code}})) << c.text;
    }
}

TEST(TagTextsTest, DescriptiveCitationsThatCannotBeMappedAreRefusedQuoted) {
    // "Mars (2015) / Ocentric" is refused on its own, yet the same words pass in the table above
    // when an explicit IAU code precedes them. The second text adds outer blanks and a bar, which
    // do not hide it from the check.
    for (const std::string text : {"Mars (2015) / Ocentric", " Moon (2015) / Ographic / North Polar |"}) {
        auto found = iau_authority_from_ascii(text);
        ASSERT_FALSE(found) << text;
        EXPECT_EQ(found.error().kind(), gis::GisError::Kind::InvalidCrs);
    }
    EXPECT_EQ(iau_authority_from_ascii("Mars (2015) / Ocentric").error().message(),
              "unsupported IAU planetary citation \"Mars (2015) / Ocentric\"");
}

TEST(TagTextsTest, GdalNodataTexts) {
    struct Case {
        std::string text;
        std::optional<double> expected;  // NaN compared as NaN
    };
    // Text that is empty or only NULs means no nodata. 1e400 overflows to infinity and is
    // accepted, as is -inf, and a digit is needed on only one side of the point.
    const Case cases[] = {
        {"-9999\0\0"s, -9999.0},
        {" NaN ", std::nan("")},
        {"\0\0"s, std::nullopt},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"+.5", 0.5},
        {"3.", 3.0},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto value = parse_nodata_string(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().display();
        // Must be fatal, because the value is dereferenced below whenever one is expected.
        ASSERT_EQ(value->has_value(), c.expected.has_value()) << c.text;
        if (!c.expected) continue;
        // NaN is unequal to itself, so an equality check would fail even on the right result.
        if (std::isnan(*c.expected)) {
            EXPECT_TRUE(std::isnan(**value)) << c.text;
        } else {
            EXPECT_EQ(**value, *c.expected) << c.text;
        }
    }
    // The whole text has to be one decimal number: hex, an exponent without digits, a second
    // number and a lone point are refused and quoted back.
    for (const std::string bad : {"abc", "0x10", "1e", "1 2", "."}) {
        auto value = parse_nodata_string(bad);
        ASSERT_FALSE(value) << bad;
        EXPECT_EQ(value.error().display(), "InvalidRaster: invalid GDAL_NODATA tag value: \"" + bad + "\"");
    }
}

TEST(TagTextsTest, PerBandNodataTexts) {
    // Four comma-separated entries for four bands. Both the empty entry and NONE mean that the
    // band has no nodata value.
    auto four = parse_quarvex_nodata("quarvex:nodata_per_band=1,,nan,NONE", 4);
    ASSERT_TRUE(four && *four);
    ASSERT_EQ((*four)->size(), 4u);
    EXPECT_EQ((**four)[0], 1.0);
    EXPECT_FALSE((**four)[1]);
    EXPECT_TRUE(std::isnan(*(**four)[2]));
    EXPECT_FALSE((**four)[3]);

    // Nothing after "=" still counts as one empty entry, which matches a band count of 1.
    auto bare = parse_quarvex_nodata("quarvex:nodata_per_band=", 1);
    ASSERT_TRUE(bare && *bare);
    EXPECT_EQ(**bare, (std::vector<std::optional<double>>{std::nullopt}));
    // The prefix has to stand at the very start in lower case. Anything else is someone's ordinary
    // description and returns success with no list, which lets the reader turn to the GDAL tag.
    for (const std::string other : {" quarvex:nodata_per_band=1", "QUARVEX:NODATA_PER_BAND=1", "elevation in metres"}) {
        auto absent = parse_quarvex_nodata(other, 1);
        ASSERT_TRUE(absent) << other;
        EXPECT_FALSE(*absent) << other;
    }
    auto count = parse_quarvex_nodata("quarvex:nodata_per_band=1,2", 3);
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().display(), "InvalidRaster: quarvex per-band nodata count 2 does not match band count 3");
    // One entry for three bands is also a wrong count, yet the error names the value: entries are
    // parsed before they are counted.
    auto value = parse_quarvex_nodata("quarvex:nodata_per_band=x", 3);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().display(), "InvalidRaster: invalid quarvex per-band nodata value: \"x\"");
}

}  // namespace
}  // namespace qv::geo::tiff_metadata
