// The georeferencing tags as the writer adds them to a directory: transform
// tags, GeoKeys with their parameters for every CRS case, nodata texts and
// the height-system tag, and the refusals in their order.
#include "geo/raster_write/geotiff_tags.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "entry_values.hpp"
#include "geo/raster_write/geokey_directory.hpp"

namespace qv::geo::raster_write {
namespace {

using testing::ascii;
using testing::doubles;
using testing::shorts;

// The optional WKT lets a test give a code alone or a code with its defining text, which the
// writer treats differently: a built-in code gains a citation key, while an IAU code outside the
// built-in set is refused without one.
crs::CrsSpec authority(std::string name, std::string code, std::optional<std::string> wkt = std::nullopt) {
    crs::CrsSpec spec;
    spec.authority = crs::CrsAuthority{std::move(name), std::move(code)};
    spec.wkt = std::move(wkt);
    return spec;
}

// The other options keep their defaults, so a test can expect an exact tag list that holds nothing
// but the CRS tags.
WriteRasterOptions with_crs(crs::CrsSpec spec) {
    WriteRasterOptions options;
    options.crs = std::move(spec);
    return options;
}

std::vector<std::uint16_t> tags_of(const formats::tiff::DirectoryBuilder& d) {
    std::vector<std::uint16_t> tags;
    for (const auto& [tag, entry] : d.entries()) tags.push_back(tag);
    return tags;
}

// The value of one key: (location, count, value or offset).
std::array<std::uint16_t, 3> key(const formats::tiff::DirectoryBuilder& d, std::uint16_t id) {
    const std::vector<std::uint16_t> words = shorts(d, 34735);
    // The first four words are the directory header, so entries start at index 4 and take four
    // words: id, location, count, value. The bound skips an incomplete last entry and also copes
    // with an absent tag, where words is empty.
    for (std::size_t i = 4; i + 3 < words.size(); i += 4) {
        if (words[i] == id) return {words[i + 1], words[i + 2], words[i + 3]};
    }
    // This triple stands for a key that is not there. It differs from the triples the tests
    // expect, so a missing key shows up as a failed comparison rather than an out-of-range read.
    return {0xFFFF, 0xFFFF, 0xFFFF};
}

// The ids keep the order they have in the directory, so comparing the whole vector checks order
// and completeness together.
std::vector<std::uint16_t> key_ids(const formats::tiff::DirectoryBuilder& d) {
    const std::vector<std::uint16_t> words = shorts(d, 34735);
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 4; i + 3 < words.size(); i += 4) ids.push_back(words[i]);
    return ids;
}

// A fresh builder for each call keeps tags of one case from reaching the next. Success becomes
// "ok", so accepted and refused options can be compared as plain text.
std::string error_of(const WriteRasterOptions& options) {
    formats::tiff::DirectoryBuilder d;
    auto written = write_geotiff_tags(d, options);
    return written.ok() ? "ok" : written.error().display();
}

TEST(GeokeyDirectory, HeaderThenEntriesUnchanged) {
    // With no entries the header still stands, with a key count of 0 in its fourth word.
    EXPECT_EQ(geokey_directory({}), (std::vector<std::uint16_t>{1, 1, 0, 0}));
    const std::vector<std::uint16_t> eight{9, 8, 7, 6, 5, 4, 3, 2};
    // Eight words are two entries of four, hence the 2 in the header. The descending ids come back
    // in the order given, so the function does not sort them.
    EXPECT_EQ(geokey_directory(eight), (std::vector<std::uint16_t>{1, 1, 0, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    // 262144 words are 65536 entries, one more than 16 bits hold. The count stops at 65535 instead
    // of wrapping to 0.
    const std::vector<std::uint16_t> many(262144, 0);
    EXPECT_EQ(geokey_directory(many)[3], 65535);
}

TEST(GeotiffTags, NorthUpTransformIsScaleAndTiepointOtherwiseTheMatrix) {
    struct Case {
        gis::Coefficients c;
        std::vector<double> scale, tiepoint, matrix;
    };
    // Coefficients run a, b, c, d, e, f with x = a*col + b*row + c and y = d*col + e*row + f. The
    // first case has no rotation terms, a > 0 and e < 0, so it becomes a scale with e made
    // positive and a tiepoint from pixel (0, 0) to (500000, 4000000). The others break one
    // condition each, by b = 0.5, e = 30 and a = -30, and need the 4x4 matrix, stored row by row.
    const Case cases[] = {
        {{30, 0, 500000, 0, -30, 4000000}, {30, 30, 0}, {0, 0, 0, 500000, 4000000, 0}, {}},
        {{30, 0.5, 500000, 0, -30, 4000000}, {}, {}, {30, 0.5, 0, 500000, 0, -30, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1}},
        {{30, 0, 500000, 0, 30, 4000000}, {}, {}, {30, 0, 0, 500000, 0, 30, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1}},
        {{-30, 0, 500000, 0, -30, 4000000}, {}, {}, {-30, 0, 0, 500000, 0, -30, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c[1] + c.c[4]);
        WriteRasterOptions options;
        options.transform = *gis::AffineTransform::create(c.c);
        formats::tiff::DirectoryBuilder d;
        ASSERT_TRUE(write_geotiff_tags(d, options).ok());
        EXPECT_EQ(doubles(d, 33550), c.scale);
        EXPECT_EQ(doubles(d, 33922), c.tiepoint);
        EXPECT_EQ(doubles(d, 34264), c.matrix);
        // Scale and tiepoint make two tags and the matrix makes one, so the count also proves that
        // the two forms are not mixed and that default options add nothing else.
        EXPECT_EQ(d.entries().size(), c.matrix.empty() ? 2u : 1u);
    }
}

TEST(GeotiffTags, EpsgCodes) {
    formats::tiff::DirectoryBuilder d;
    ASSERT_TRUE(write_geotiff_tags(d, with_crs(authority("EPSG", "4326"))).ok());
    // After the header 1, 1, 0, 4 come four entries. Location 0 means the value sits in the entry
    // itself: 1024 = 2 marks a geographic model, 2048 holds the code and 2054 = 9102 is the
    // degree.
    EXPECT_EQ(shorts(d, 34735), (std::vector<std::uint16_t>{1, 1, 0, 4, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326,
                                                            2054, 0, 1, 9102}));
    EXPECT_EQ(tags_of(d), (std::vector<std::uint16_t>{34735}));

    // A projected code with its WKT as citation.
    std::string wkt = "PROJCRS[\"WGS 84 / UTM zone 31N\"";
    // The padding brings the text to 99 characters before the closing bracket makes it 100, which
    // gives the counts below round numbers to start from.
    wkt += std::string(99 - wkt.size(), ' ') + "]";
    ASSERT_EQ(wkt.size(), 100u);
    formats::tiff::DirectoryBuilder utm;
    ASSERT_TRUE(write_geotiff_tags(utm, with_crs(authority("EPSG", "32631", wkt))).ok());
    EXPECT_EQ(ascii(utm, 34737), wkt + "|");
    // The tag counts 100 characters, the "|" that ends a citation and the closing NUL, so 102. Key
    // 1026 below counts 101, because its length includes the "|" but not the NUL.
    EXPECT_EQ(utm.find(34737)->count, 102u);
    EXPECT_EQ(key_ids(utm), (std::vector<std::uint16_t>{1024, 1025, 1026, 3072, 3076}));
    EXPECT_EQ(key(utm, 1024), (std::array<std::uint16_t, 3>{0, 1, 1}));
    EXPECT_EQ(key(utm, 1026), (std::array<std::uint16_t, 3>{34737, 101, 0}));
    EXPECT_EQ(key(utm, 3072), (std::array<std::uint16_t, 3>{0, 1, 32631}));
    EXPECT_EQ(key(utm, 3076), (std::array<std::uint16_t, 3>{0, 1, 9001}));
    // An EPSG code defines its own axes and projection, so no double parameters are written.
    EXPECT_EQ(utm.find(34736), nullptr);

    // Every geographic code is written as geographic, not only 4326.
    formats::tiff::DirectoryBuilder nad83;
    // The leading zero shows that the code is read as a number: the key holds 4269.
    ASSERT_TRUE(write_geotiff_tags(nad83, with_crs(authority("EPSG", "04269"))).ok());
    EXPECT_EQ(shorts(nad83, 34735), (std::vector<std::uint16_t>{1, 1, 0, 4, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1,
                                                                4269, 2054, 0, 1, 9102}));
}

TEST(GeotiffTags, BuiltinIauCodesSpellOutTheirSystem) {
    formats::tiff::DirectoryBuilder moon;
    ASSERT_TRUE(write_geotiff_tags(moon, with_crs(authority("IAU", "30100"))).ok());
    EXPECT_EQ(ascii(moon, 34737), "IAU:30100|");
    // "IAU:30100" has 9 characters; the "|" makes the 10 that key 2049 counts, and the NUL makes
    // 11.
    EXPECT_EQ(moon.find(34737)->count, 11u);
    EXPECT_EQ(doubles(moon, 34736), (std::vector<double>{1737400.0, 1737400.0}));
    EXPECT_EQ(key_ids(moon), (std::vector<std::uint16_t>{1024, 1025, 2048, 2049, 2050, 2051, 2054, 2056, 2057, 2058}));
    EXPECT_EQ(key(moon, 1024), (std::array<std::uint16_t, 3>{0, 1, 2}));
    EXPECT_EQ(key(moon, 2049), (std::array<std::uint16_t, 3>{34737, 10, 0}));
    // The triple names the double parameter tag, one value, at index 1: the second radius in the
    // list above.
    EXPECT_EQ(key(moon, 2058), (std::array<std::uint16_t, 3>{34736, 1, 1}));

    formats::tiff::DirectoryBuilder polar;
    ASSERT_TRUE(write_geotiff_tags(polar, with_crs(authority("IAU", "49930"))).ok());
    EXPECT_EQ(doubles(polar, 34736), (std::vector<double>{3396190.0, 3396190.0, 90.0, 0.0, 0.0, 1.0, 0.0}));
    EXPECT_EQ(key_ids(polar).size(), 20u);
    EXPECT_EQ(key(polar, 3075), (std::array<std::uint16_t, 3>{0, 1, 15}));
    // Index 6 is the last of the seven doubles: the two axes come first, then the projection
    // parameters.
    EXPECT_EQ(key(polar, 3095), (std::array<std::uint16_t, 3>{34736, 1, 6}));

    formats::tiff::DirectoryBuilder south;
    ASSERT_TRUE(write_geotiff_tags(south, with_crs(authority("IAU", "30135"))).ok());
    // Index 2 is the latitude of origin, 90 for the north polar system above and -90 here.
    EXPECT_EQ(doubles(south, 34736)[2], -90.0);

    formats::tiff::DirectoryBuilder eq;
    ASSERT_TRUE(write_geotiff_tags(eq, with_crs(authority("IAU", "49917"))).ok());
    const std::vector<double> d = doubles(eq, 34736);
    // This must stop the test on a wrong size, since the lines below index into d.
    ASSERT_EQ(d.size(), 7u);
    EXPECT_EQ(d[0], 3396190.0);
    EXPECT_EQ(d[1], 3376200.0);
    EXPECT_EQ(key(eq, 3075), (std::array<std::uint16_t, 3>{0, 1, 17}));
    EXPECT_EQ(key_ids(eq), (std::vector<std::uint16_t>{1024, 1025, 2048, 2049, 2050, 2051, 2054, 2056, 2057, 2058,
                                                       3072, 3073, 3074, 3075, 3076, 3078, 3082, 3083, 3088, 3089}));
    // Indexes 0 and 1 are the axes. The double-valued keys 3078, 3082, 3083, 3088 and 3089 follow
    // in key order, which puts 3088 at index 5.
    EXPECT_EQ(d[5], 180.0);  // 3088, the central meridian

    // With a WKT the citation key comes after the raster type and points
    // past "IAU:30100|".
    formats::tiff::DirectoryBuilder cited;
    ASSERT_TRUE(write_geotiff_tags(cited, with_crs(authority("IAU", "30100", "GEOGCRS[\"Moon\"]"))).ok());
    EXPECT_EQ(ascii(cited, 34737), "IAU:30100|GEOGCRS[\"Moon\"]|");
    // The WKT has 15 characters and its "|" makes 16. It starts at offset 10, right behind the 10
    // characters of "IAU:30100|".
    EXPECT_EQ(key(cited, 1026), (std::array<std::uint16_t, 3>{34737, 16, 10}));
    EXPECT_EQ(key_ids(cited)[2], 1026);
}

TEST(GeotiffTags, OtherIauCodesNeedAClassifiableWkt) {
    EXPECT_EQ(error_of(with_crs(authority("IAU", "30101"))),
              "InvalidCrs: unsupported IAU code 30101 cannot be written without a defining WKT");
    EXPECT_EQ(error_of(with_crs(authority("IAU", "30101", "LOCAL_CS[\"x\"]"))),
              "InvalidCrs: unsupported IAU code 30101 has an unclassifiable WKT");
    formats::tiff::DirectoryBuilder d;
    // Leading blanks and lower case do not hinder the classification by the WKT's first keyword.
    // The system counts as geographic, but its radii are not taken from the WKT, so there are no
    // double parameters.
    ASSERT_TRUE(write_geotiff_tags(d, with_crs(authority("IAU", "30101", "  geogcrs[\"Moon\"]"))).ok());
    EXPECT_EQ(key_ids(d), (std::vector<std::uint16_t>{1024, 1025, 1026, 2048, 2049}));
    EXPECT_EQ(key(d, 1024), (std::array<std::uint16_t, 3>{0, 1, 2}));
    EXPECT_EQ(key(d, 2049), (std::array<std::uint16_t, 3>{34737, 10, 0}));
    EXPECT_EQ(d.find(34736), nullptr);
}

TEST(GeotiffTags, WktWithoutAuthority) {
    crs::CrsSpec spec;
    spec.wkt = "GEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\"]]";
    formats::tiff::DirectoryBuilder d;
    ASSERT_TRUE(write_geotiff_tags(d, with_crs(spec)).ok());
    // Without a code there is no 2048 key: the model type follows from the WKT keyword, and the
    // WKT itself goes into the citation. The count is its length plus one for the "|".
    EXPECT_EQ(shorts(d, 34735), (std::vector<std::uint16_t>{1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 1026, 34737,
                                                            static_cast<std::uint16_t>(spec.wkt->size() + 1), 0}));
    spec.wkt = "PROJCRS[\"WGS 84 / UTM zone 31N\"]";
    formats::tiff::DirectoryBuilder p;
    ASSERT_TRUE(write_geotiff_tags(p, with_crs(spec)).ok());
    EXPECT_EQ(key(p, 1024), (std::array<std::uint16_t, 3>{0, 1, 1}));
    // Neither authority nor WKT: no keys at all.
    formats::tiff::DirectoryBuilder none;
    ASSERT_TRUE(write_geotiff_tags(none, with_crs(crs::CrsSpec{})).ok());
    EXPECT_TRUE(none.entries().empty());
}

TEST(GeotiffTags, CrsRefusals) {
    // The 70000-digit code is refused for its citation length, not as an unknown code. A WKT of
    // 65535 characters becomes 65536 with its "|", too many for a 16-bit count. The non-ASCII WKT
    // passes the CRS checks and fails when the tag is added, hence WriteFailed instead of
    // InvalidCrs.
    const std::pair<crs::CrsSpec, std::string> cases[] = {
        {authority("QUARVEX", "301"), "InvalidCrs: QUARVEX body-fixed 3D frames cannot label a 2D raster"},
        {authority("QUARVEX", "302"), "InvalidCrs: unsupported QUARVEX body-fixed code 302"},
        {authority("EPSG", "4978"), "InvalidCrs: EPSG:4978 geocentric frames cannot label a 2D raster"},
        {authority("EPSG", "1234"),
         "InvalidCrs: unsupported EPSG code 1234; the built-in projection engine supports EPSG:4326, the WGS84 UTM "
         "zones (EPSG:326zz/327zz), and a curated set of projected CRSs (3857, 3395, 2154, 5070, 5041, 5042)"},
        {authority("IAU", "-5"), "InvalidCrs: invalid IAU code \"-5\""},
        {authority("IAU", std::string(70000, '1')), "InvalidCrs: IAU citation is too large for GeoTIFF ASCII key"},
        {authority("IAU", "30100", std::string(65535, 'G')), "InvalidCrs: CRS WKT is too large for GeoTIFF ASCII key"},
        {authority("EPSG", "4326", "GEOGCRS[\"caf\xc3\xa9\"]"),
         "WriteFailed: TIFF ASCII value of tag 34737 must be plain ASCII without NUL bytes"},
    };
    for (const auto& [spec, message] : cases) EXPECT_EQ(error_of(with_crs(spec)), message);
    // A WKT of 65534 characters still fits.
    crs::CrsSpec longest;
    // "GEOGCRS[" and "]" take 9 characters, so the blanks fill up to 65534; with the "|" the count
    // is exactly 65535.
    longest.wkt = "GEOGCRS[" + std::string(65534 - 9, ' ') + "]";
    EXPECT_EQ(error_of(with_crs(longest)), "ok");
}

TEST(GeotiffTags, NodataTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<std::optional<double>> nodata;
        std::string gdal_nodata, description;
    };
    // One value shared by all bands goes to tag 42113; differing or partly missing values go to
    // the description as a list. NaN counts as equal to NaN here, although == says otherwise. 0.0
    // and -0.0 count as equal and the first one's text is used, while -0.0 alone keeps its sign.
    // Numbers are written without an exponent.
    const Case cases[] = {
        {{-9999.0, -9999.0}, "-9999", ""},
        {{-9999.0, std::nullopt}, "", "quarvex:nodata_per_band=-9999,none"},
        {{nan, nan}, "nan", ""},
        {{nan, 0.0}, "", "quarvex:nodata_per_band=nan,0"},
        {{0.0, -0.0}, "0", ""},
        {{-0.0}, "-0", ""},
        {{1e-7, 0.5}, "", "quarvex:nodata_per_band=0.0000001,0.5"},
        {{1e21}, "1000000000000000000000", ""},
        {{std::nullopt, std::nullopt}, "", ""},
    };
    for (const Case& c : cases) {
        WriteRasterOptions options;
        options.nodata = c.nodata;
        formats::tiff::DirectoryBuilder d;
        ASSERT_TRUE(write_geotiff_tags(d, options).ok());
        EXPECT_EQ(ascii(d, 42113), c.gdal_nodata);
        EXPECT_EQ(ascii(d, 270), c.description);
        // ascii() gives "" for an absent tag as well as an empty one, so the entry count is what
        // proves that an unused tag was left out.
        EXPECT_EQ(d.entries().size(), (c.gdal_nodata.empty() ? 0u : 1u) + (c.description.empty() ? 0u : 1u));
    }
}

TEST(GeotiffTags, HeightSystemTag) {
    for (const char* name : {"ellipsoidal", "orthometric_egm96", "chart_datum", "unspecified", "Chart_Datum", ""}) {
        WriteRasterOptions options;
        options.height_system = name;
        formats::tiff::DirectoryBuilder d;
        ASSERT_TRUE(write_geotiff_tags(d, options).ok());
        // The match is exact, so "Chart_Datum" is not written. A name outside these three leaves
        // the tag out and the call still succeeds.
        const bool written = std::string(name) == "ellipsoidal" || std::string(name) == "orthometric_egm96" ||
                             std::string(name) == "chart_datum";
        EXPECT_EQ(ascii(d, 65001), written ? name : "") << name;
    }
    WriteRasterOptions chart;
    chart.height_system = "chart_datum";
    formats::tiff::DirectoryBuilder d;
    ASSERT_TRUE(write_geotiff_tags(d, chart).ok());
    // "chart_datum" has 11 characters and the count includes the NUL.
    EXPECT_EQ(d.find(65001)->count, 12u);
}

}  // namespace
}  // namespace qv::geo::raster_write
