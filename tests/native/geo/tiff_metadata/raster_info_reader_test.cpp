/*
 * Builds small TIFF files in a temporary directory, runs read_raster_info on them and checks
 * either the returned description or the refusal. The fixture's write lays down a common base
 * image, lets a callback add tags before the bytes are built, and returns the path of the file.
 * That path goes to read_ok where the read should succeed, or straight to read_raster_info where
 * the error itself is under test. Expected warnings are compared as whole ordered lists, so an
 * extra, missing or moved warning fails a test. Paths that hold no usable TIFF are written
 * directly, without the base image.
 */
#include "geo/tiff_metadata/raster_info_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_builder.hpp"

namespace qv::geo::tiff_metadata {
namespace {

using formats::tiff::testing::TiffBuilder;
namespace tags = formats::tiff::testing::tiff_tags;

// Keeps the reported order and any duplicates, so one vector comparison checks which warnings were
// raised, how many and in what sequence.
std::vector<std::string> codes(const gis::RasterInfo& info) {
    std::vector<std::string> out;
    for (const auto& warning : info.warnings) out.push_back(warning.code);
    return out;
}

class RasterInfoReaderTest : public qv::testing::TempDirTest {
protected:
    RasterInfoReaderTest() : TempDirTest("raster-info") {}

    // A 6 x 4 striped image (two rows per strip) of the given extra fields.
    std::string write(const std::string& name, const std::function<void(TiffBuilder&)>& fields,
                      bool with_compression = true) {
        // The base writes no SamplesPerPixel, BitsPerSample or SampleFormat, so a test that adds
        // none of them exercises the reader's defaults.
        TiffBuilder b(false, false);
        // Four rows at two per strip make two strips, hence two offsets and two byte counts below.
        // Each count is 6 x 2 one-byte samples = 12.
        b.ifd().longs(tags::kWidth, {6}).longs(tags::kHeight, {4}).longs(tags::kRowsPerStrip, {2});
        b.longs(tags::kStripOffsets, {8, 8}).longs(tags::kStripByteCounts, {12, 12});
        // Pass false to test a missing tag, or when the callback writes its own Compression value;
        // otherwise the tag would be added twice.
        if (with_compression) b.shorts(tags::kCompression, {5});
        fields(b);
        qv::testing::write_file(path(name), b.build());
        return path(name);
    }
    // On a failed read this records a non-fatal failure and hands back an empty RasterInfo, so the
    // calling test runs on and reports further mismatches instead of dereferencing an error.
    gis::RasterInfo read_ok(const std::string& file) {
        auto info = read_raster_info(file);
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(info) << info.error().display();
        return info ? *info : gis::RasterInfo{};
    }
};

TEST_F(RasterInfoReaderTest, APlainTiffReadsWithWarningsInOrder) {
    // With no extra tags, the single band and its uint8 type checked below are defaults: one
    // sample per pixel, 8 bits, unsigned.
    const gis::RasterInfo info = read_ok(write("plain.tif", [](TiffBuilder&) {}));
    EXPECT_EQ(info.path, path("plain.tif"));
    EXPECT_EQ(info.driver, "GTiff");
    EXPECT_EQ(info.width, 6u);
    EXPECT_EQ(info.height, 4u);
    EXPECT_EQ(info.band_count, 1);
    EXPECT_EQ(info.dtype_per_band, (std::vector<std::string>{"uint8"}));
    // A strip counts as a block of full image width by rows per strip, here 6 x 2, with one entry
    // per band.
    EXPECT_EQ(info.block_size, (std::vector<gis::BlockSize>{{6, 2}}));
    EXPECT_EQ(info.tiling, "striped");
    EXPECT_EQ(info.compression, "LZW");
    EXPECT_FALSE(info.transform || info.bounds || info.resolution || info.crs_wkt || info.crs_authority);
    EXPECT_FALSE(info.is_georeferenced);
    // The missing transform and the missing CRS each get their own warning, and the summary
    // not_georeferenced comes last.
    EXPECT_EQ(codes(info), (std::vector<std::string>{"missing_transform", "missing_crs", "not_georeferenced"}));
    EXPECT_EQ(info.height_system, "unspecified");

    // The upper-case .TIFF extension is accepted as well. Without a Compression tag,
    // metadata_unavailable is added ahead of the georeferencing warnings.
    const gis::RasterInfo bare = read_ok(write("bare.TIFF", [](TiffBuilder&) {}, false));
    EXPECT_EQ(codes(bare),
              (std::vector<std::string>{"metadata_unavailable", "missing_transform", "missing_crs", "not_georeferenced"}));
    // An absent tag leaves the field unset; it does not read as "NONE", which stands for an
    // explicit code 1.
    EXPECT_FALSE(bare.compression);
}

// The names the raster writer takes back; Adobe's deflate code reads as
// DEFLATE, and a code the writer cannot write as UNKNOWN(code) even where
// the registry names it.
TEST_F(RasterInfoReaderTest, CompressionCodesReadAsTheWritersNames) {
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {1, "NONE"},           {5, "LZW"},
        {8, "DEFLATE"},        {32946, "DEFLATE"},
        {32773, "PACKBITS"},   {7, "UNKNOWN(7)"},
        {50000, "UNKNOWN(50000)"}, {65535, "UNKNOWN(65535)"},
    };
    for (const auto& [code, name] : cases) {
        // The code is part of the file name, so each case has its own file. The init-capture
        // copies the structured binding, which a lambda cannot capture by name before C++20.
        const gis::RasterInfo info = read_ok(write(
            "compression-" + std::to_string(code) + ".tif",
            [code = code](TiffBuilder& b) { b.shorts(tags::kCompression, {code}); }, false));
        EXPECT_EQ(info.compression, name) << code;
    }
}

TEST_F(RasterInfoReaderTest, DtypesRepeatTheFirstValueOfShortLists) {
    const gis::RasterInfo info = read_ok(write("int16.tif", [](TiffBuilder& b) {
        // Three samples but one value each for bits and format: the single value has to serve all
        // three bands.
        b.shorts(tags::kSamplesPerPixel, {3}).shorts(tags::kBits, {16}).shorts(tags::kSampleFormat, {2});
    }));
    EXPECT_EQ(info.dtype_per_band, (std::vector<std::string>{"int16", "int16", "int16"}));
    EXPECT_EQ(info.block_size, (std::vector<gis::BlockSize>(3, {6, 2})));
    // The nodata list has one entry per band even when the file carries no nodata at all, so
    // callers can index it by band.
    EXPECT_EQ(info.nodata_per_band.size(), 3u);

    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> fields;
        gis::GisError::Kind kind;
        std::string display;
    };
    // The first case sets only SampleFormat, so the 8 bits in its message are the default. The
    // second shows that bands after the first are checked too: 16 passes and 12 is refused. The
    // third separates a BitsPerSample tag that is present but empty, which is an invalid raster,
    // from an absent one, which reads as 8 bits.
    const Case cases[] = {
        {"signed bytes", [](TiffBuilder& b) { b.shorts(tags::kSampleFormat, {2}); }, gis::GisError::Kind::UnsupportedDType,
         "UnsupportedDType: unsupported TIFF dtype bits_per_sample=8, sample_format=2"},
        {"12-bit second band",
         [](TiffBuilder& b) { b.shorts(tags::kSamplesPerPixel, {2}).shorts(tags::kBits, {16, 12}); },
         gis::GisError::Kind::UnsupportedDType, "UnsupportedDType: unsupported TIFF dtype bits_per_sample=12, sample_format=1"},
        {"no bits", [](TiffBuilder& b) { b.shorts(tags::kBits, {}); }, gis::GisError::Kind::InvalidRaster,
         "InvalidRaster: TIFF BitsPerSample tag has no values"},
    };
    for (const Case& c : cases) {
        auto info = read_raster_info(write(std::string(c.name) + ".tif", c.fields));
        // Stops the test if the read succeeds, because the lines below need an error to inspect.
        ASSERT_FALSE(info) << c.name;
        EXPECT_EQ(info.error().kind(), c.kind) << c.name;
        EXPECT_EQ(info.error().display(), c.display) << c.name;
    }
}

TEST_F(RasterInfoReaderTest, ReadersThatConvertEverySampleAlsoAcceptSignedBytesAnd64BitIntegers) {
    const struct {
        std::uint16_t bits, format;
        // The first row, 8 bits with format 2, is the combination the default mode refuses in the
        // test above. The float32 row shows that the wider mode still takes an ordinary type.
        const char* dtype;
    } cases[] = {{8, 2, "int8"}, {64, 1, "uint64"}, {64, 2, "int64"}, {32, 3, "float32"}};
    for (const auto& c : cases) {
        // Capturing c by reference is fine here because write runs the callback before it returns.
        const std::string file = write(std::string(c.dtype) + ".tif", [&](TiffBuilder& b) {
            b.shorts(tags::kBits, {c.bits}).shorts(tags::kSampleFormat, {c.format});
        });
        // The second argument is what widens the accepted types; the other tests leave it at its
        // default.
        auto info = read_raster_info(file, SampleTypes::AnyInteger);
        ASSERT_TRUE(info) << c.dtype << ": " << info.error().display();
        EXPECT_EQ(info->dtype_per_band, std::vector<std::string>{c.dtype});
    }
    // A 12-bit sample stays refused.
    auto odd = read_raster_info(write("odd.tif", [](TiffBuilder& b) { b.shorts(tags::kBits, {12}); }),
                                SampleTypes::AnyInteger);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().display(), "UnsupportedDType: unsupported TIFF dtype bits_per_sample=12, sample_format=1");
}

TEST_F(RasterInfoReaderTest, NodataFromTheDescriptionOrTheGdalTag) {
    // The description list "0,nan," splits into three entries, the last one empty, which matches
    // the three bands. It takes precedence over the GDAL tag, so the unparsable text there causes
    // no error.
    const gis::RasterInfo per_band = read_ok(write("per_band.tif", [](TiffBuilder& b) {
        b.shorts(tags::kSamplesPerPixel, {3})
            .ascii(tags::kImageDescription, "quarvex:nodata_per_band=0,nan,")
            .ascii(tags::kNodata, "not a number");  // never read
    }));
    // Must be fatal, since the next lines index three entries.
    ASSERT_EQ(per_band.nodata_per_band.size(), 3u);
    EXPECT_EQ(per_band.nodata_per_band[0], 0.0);
    EXPECT_TRUE(std::isnan(*per_band.nodata_per_band[1]));
    // The empty entry after the trailing comma means that band has no nodata value, which differs
    // from a value of 0.
    EXPECT_FALSE(per_band.nodata_per_band[2]);
    // Bands with differing nodata add per_band_nodata_mismatch, placed after the missing_crs
    // warning and before the closing summary.
    EXPECT_EQ(codes(per_band), (std::vector<std::string>{"missing_transform", "missing_crs", "per_band_nodata_mismatch",
                                                         "not_georeferenced"}));

    // A description without the quarvex prefix is ordinary text, so the GDAL tag is used and its
    // one value is repeated for both bands. The length 8 covers five characters, two blanks and
    // the NUL, which a plain C-string constructor would drop; blanks and NUL are trimmed before
    // parsing.
    const gis::RasterInfo gdal = read_ok(write("gdal.tif", [](TiffBuilder& b) {
        b.shorts(tags::kSamplesPerPixel, {2})
            .ascii(tags::kImageDescription, "elevation in metres")
            .ascii(tags::kNodata, std::string("-9999  \0", 8));
    }));
    EXPECT_EQ(gdal.nodata_per_band, (std::vector<std::optional<double>>{-9999.0, -9999.0}));

    // Two values for three bands refuse the whole file; the list is neither padded nor repeated
    // the way a short BitsPerSample list is.
    auto mismatch = read_raster_info(write("count.tif", [](TiffBuilder& b) {
        b.shorts(tags::kSamplesPerPixel, {3}).ascii(tags::kImageDescription, "quarvex:nodata_per_band=1,2");
    }));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "quarvex per-band nodata count 2 does not match band count 3");
}

TEST_F(RasterInfoReaderTest, HeightSystemTag) {
    // Length 19 is the 17 characters of the name plus two NULs, so this also checks that trailing
    // padding is removed before the name is matched.
    const gis::RasterInfo info = read_ok(write("egm.tif", [](TiffBuilder& b) {
        b.ascii(tags::kHeightSystem, std::string("orthometric_egm96\0\0", 19));
    }));
    EXPECT_EQ(info.height_system, "orthometric_egm96");
    // Matching is case-sensitive: "ellipsoidal" is in the accepted list, but the capitalised form
    // is refused and not silently read as "unspecified".
    auto refused = read_raster_info(write("capital.tif", [](TiffBuilder& b) { b.ascii(tags::kHeightSystem, "Ellipsoidal"); }));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "invalid_height_system: persisted height-system tag value \"Ellipsoidal\" is not a recognized vertical "
              "datum; expected one of unspecified, ellipsoidal, orthometric_egm96, chart_datum");
    // A tag of the wrong TIFF type gets a message of its own that carries the underlying type
    // error, distinct from the one for an unknown name.
    auto not_text = read_raster_info(write("short.tif", [](TiffBuilder& b) { b.shorts(tags::kHeightSystem, {1}); }));
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().message(),
              "invalid_height_system: persisted height-system tag 65001 is not a readable ASCII value: TIFF tag 65001 "
              "holds SHORT values, expected ASCII text");
}

TEST_F(RasterInfoReaderTest, GeoreferencedFiles) {
    // In the GeoKey array the first four shorts are the directory header, ending in the key count
    // 1. The next four are that key: id 3072, value stored inline, count 1, value 3857.
    const gis::RasterInfo web = read_ok(write("web.tif", [](TiffBuilder& b) {
        b.doubles(tags::kPixelScale, {10, 10, 0})
            .doubles(tags::kTiepoint, {0, 0, 0, 500000, 4000000, 0})
            .shorts(tags::kGeoKeys, {1, 1, 0, 1, 3072, 0, 1, 3857});
    }));
    // The tiepoint puts pixel (0,0) at (500000, 4000000). The y scale is stored as positive 10 but
    // becomes -10 because rows run downwards.
    EXPECT_EQ(web.transform, (gis::Coefficients{10, 0, 500000, 0, -10, 4000000}));
    // In left, bottom, right, top order: right is 500000 + 6 x 10 = 500060 and bottom is 4000000 -
    // 4 x 10 = 3999960.
    EXPECT_EQ(web.bounds, (gis::Bounds{500000, 3999960, 500060, 4000000}));
    EXPECT_EQ(web.resolution, (gis::Resolution{10, 10}));
    EXPECT_EQ(web.crs_authority, (std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "3857"}}));
    EXPECT_FALSE(web.crs_wkt);
    // A transform plus an authority code is enough to count as georeferenced; the missing WKT only
    // leaves the warning checked below.
    EXPECT_TRUE(web.is_georeferenced);
    EXPECT_EQ(codes(web), (std::vector<std::string>{"metadata_unavailable"}));
    EXPECT_EQ(web.warnings[0].field, "crs_wkt");

    // The 16 values are a 4 x 4 matrix in row order, giving x = col + row + 100 and y = -col + row
    // + 200. Corner (6,4) therefore lands on (110, 198).
    const gis::RasterInfo rotated = read_ok(write("rotated.tif", [](TiffBuilder& b) {
        b.doubles(tags::kTransformation, {1, 1, 0, 100, -1, 1, 0, 200, 0, 0, 0, 0, 0, 0, 0, 1});
    }));
    // A rotated transform still counts as present, so missing_transform is not raised, but without
    // a CRS the file is not georeferenced.
    EXPECT_EQ(codes(rotated),
              (std::vector<std::string>{"rotated_or_sheared_transform", "missing_crs", "not_georeferenced"}));
    // Corners (0,0) (6,0) (0,4) (6,4) map to (100,200) (106,194) (104,204) (110,198).
    EXPECT_EQ(rotated.bounds, (gis::Bounds{100, 194, 110, 204}));
}

TEST_F(RasterInfoReaderTest, PathsAndHostileFilesGiveClearErrors) {
    // A blocking open of a FIFO for reading waits for a writer, and there is none here, so the
    // file type has to be checked first or the test would hang.
    ASSERT_EQ(::mkfifo(path("x.tif").c_str(), 0600), 0);
    auto fifo = read_raster_info(path("x.tif"));
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().kind(), gis::GisError::Kind::Io);
    EXPECT_EQ(fifo.error().message(), path("x.tif") + " is not a regular file");

    auto missing = read_raster_info(path("missing.tif"));
    ASSERT_FALSE(missing);
    // A path that does not exist has its own kind, apart from the Io kind given to the FIFO.
    EXPECT_EQ(missing.error().kind(), gis::GisError::Kind::NotFound);

    // The file exists but is not a TIFF. It is turned down by its name as an unsupported driver,
    // whereas text.tif below, equally not a TIFF, passes the name check and fails as an invalid
    // raster.
    qv::testing::write_text(path("dem.tif.gz"), "x");
    auto gz = read_raster_info(path("dem.tif.gz"));
    ASSERT_FALSE(gz);
    EXPECT_EQ(gz.error().display(), "UnsupportedDriver: G-002a1 read_raster_info supports local TIFF/GeoTIFF only: " +
                                        path("dem.tif.gz"));

    TiffBuilder entries(false, true);
    entries.ifd().longs(tags::kWidth, {1}).longs(tags::kHeight, {1});
    // Claims a count of 2^40 in a file that is then set to 1024 bytes. The reader has to report
    // the impossible count as an error instead of trying to allocate for it.
    entries.entry_count_override(0, 1ull << 40);
    auto bytes = entries.build();
    bytes.resize(1024);
    qv::testing::write_file(path("entries.tif"), bytes);
    // 100000 rows at one row per strip call for 100000 strip offsets. As 4-byte values they would
    // take 400000 bytes, far beyond the 1024 the file is given.
    TiffBuilder strips(false, false);
    strips.ifd()
        .longs(tags::kWidth, {1})
        .longs(tags::kHeight, {100000})
        .longs(tags::kRowsPerStrip, {1})
        .claimed(tags::kStripOffsets, 4, 100000, 512)
        .longs(tags::kStripByteCounts, {1});
    bytes = strips.build();
    bytes.resize(1024);
    qv::testing::write_file(path("strips.tif"), bytes);
    qv::testing::write_text(path("text.tif"), "hello");
    // All three names end in .tif, so the refusal comes from the content and has the same kind,
    // whichever structure is broken.
    for (const char* name : {"entries.tif", "strips.tif", "text.tif"}) {
        auto info = read_raster_info(path(name));
        ASSERT_FALSE(info) << name;
        EXPECT_EQ(info.error().kind(), gis::GisError::Kind::InvalidRaster) << name << ": " << info.error().display();
    }
}

}  // namespace
}  // namespace qv::geo::tiff_metadata
