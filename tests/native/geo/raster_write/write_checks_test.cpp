// The refusals before any file exists: driver, output path, template
// inheritance, nodata, and the comparisons and flag parsing they share.
#include "geo/raster_write/write_checks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "geo/crs/crs_spec.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "written_files.hpp"

namespace qv::geo::raster_write {
namespace {

using gis::DType;
using testing::distinct_array;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Supplies path() for the tests that touch the disk. The others use plain TEST because their
// checks work on in-memory arrays and options.
class WriteChecksTest : public qv::testing::TempDirTest {
protected:
    WriteChecksTest() : TempDirTest("write-checks") {}
};

// Sets only the size and band count. Each test then assigns the one property it wants inherited,
// so a refusal can be traced to that property. Width comes before height here, the reverse of
// distinct_array.
gis::RasterInfo template_info(std::uint32_t width, std::uint32_t height, std::uint16_t bands) {
    return gis::RasterInfo::create("like.tif", width, height, bands);
}

TEST(ValidateDriver, GTiffAndGeoTiffInAnyCaseOnly) {
    for (const char* name : {"GTiff", "gtiff", "GTIFF", "GeoTiff", "GEOTIFF"}) EXPECT_TRUE(validate_driver(name).ok()) << name;
    // The trailing space shows that the name is compared untrimmed, unlike the flag texts in
    // parse_bool, and the message quotes the input as given.
    const auto padded = validate_driver("GTiff ");
    ASSERT_FALSE(padded.ok());
    EXPECT_EQ(padded.error().display(), "UnsupportedDriver: only GTiff is supported, got \"GTiff \"");
    EXPECT_EQ(validate_driver("COG").error().display(), "UnsupportedDriver: only GTiff is supported, got \"COG\"");
}

TEST_F(WriteChecksTest, OutputPath) {
    const std::string out = path("out.tif");
    EXPECT_TRUE(validate_output_path(out, false).ok());
    // One byte that is no TIFF is enough, because the check asks whether the path exists and not
    // what it holds. The same file passes once overwrite is true.
    qv::testing::write_file(out, {'x'});
    EXPECT_EQ(validate_output_path(out, false).error().display(), "AlreadyExists: output path already exists: " + out);
    EXPECT_TRUE(validate_output_path(out, true).ok());

    const std::string missing_dir = path("missing");
    // The error names the parent directory rather than the file, so the expected text ends at
    // missing_dir.
    const auto missing = validate_output_path(missing_dir + "/out.tif", false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "NotFound: path not found: " + missing_dir);

    // A dangling link is no file: the exclusive create refuses it later.
    ASSERT_EQ(::symlink(path("nowhere.tif").c_str(), path("dangling.tif").c_str()), 0);
    EXPECT_TRUE(validate_output_path(path("dangling.tif"), false).ok());
    // A name without a directory part must not fail the parent check, and the extension matches in
    // any case.
    EXPECT_TRUE(validate_output_path("bare-name.TIFF", false).ok());
}

TEST_F(WriteChecksTest, NamesTheReaderRefusesAreRefusedBeforeWriting) {
    for (const char* name : {"out.dat", "out"}) {
        // Overwrite lifts only the refusal of an existing file, so a bad extension has to fail
        // under both values. Nothing has been written at this point, although the error kind
        // speaks of post-write validation.
        for (bool overwrite : {false, true}) {
            const std::string target = path(name);
            const auto refused = validate_output_path(target, overwrite);
            ASSERT_FALSE(refused.ok()) << name;
            EXPECT_EQ(refused.error().display(),
                      "PostWriteValidationFailed: UnsupportedDriver: G-002a1 read_raster_info supports local "
                      "TIFF/GeoTIFF only: " + target);
        }
    }
    // The explicit length 7 keeps the NUL inside the string; without it the constructor would stop
    // at "a". The name still ends in .tif, so the NUL is what gets refused and not the extension.
    EXPECT_EQ(validate_output_path(std::string("a\0b.tif", 7), true).error().display(),
              "WriteFailed: file name contained an unexpected NUL byte");
}

TEST(ApplyLikeInfo, TransformAndSize) {
    // Arguments run bands, height, width, so this is 100 wide and 60 high and the message prints
    // it as 100x60.
    const auto array = distinct_array(DType::UInt8, 1, 60, 100);
    WriteRasterOptions options;
    options.like_info = template_info(100, 50, 1);
    // The order is x per column, x per row, x origin, then the same for y: one-unit cells, north
    // up, with the top-left corner at (10, 20).
    options.like_info->transform = gis::Coefficients{1, 0, 10, 0, -1, 20};
    EXPECT_EQ(apply_like_info(array, options).error().display(),
              "ShapeMismatch: like raster shape is 100x50, output shape is 100x60");

    // With the heights equal, the call succeeds and copies the template's transform into the
    // options, which had none.
    options.like_info->height = 60;
    ASSERT_TRUE(apply_like_info(array, options).ok());
    EXPECT_EQ(options.transform->coefficients(), (gis::Coefficients{1, 0, 10, 0, -1, 20}));

    // Each coefficient is off by 1e-13, inside the tolerance of affine_eq. The call must accept
    // the pair and still keep the caller's exact numbers instead of snapping them to the
    // template's.
    const gis::Coefficients near{1 + 1e-13, 1e-13, 10 + 1e-13, 1e-13, -1 + 1e-13, 20 + 1e-13};
    options.transform = *gis::AffineTransform::create(near);
    ASSERT_TRUE(apply_like_info(array, options).ok());
    EXPECT_EQ(options.transform->coefficients(), near) << "the explicit transform stays";

    // An origin shift of 1e-9 is far smaller than a cell but outside the tolerance, so it counts
    // as a conflict.
    options.transform = *gis::AffineTransform::create(1, 0, 10 + 1e-9, 0, -1, 20);
    EXPECT_EQ(apply_like_info(array, options).error().display(),
              "InvalidArgument: explicit transform conflicts with like_* transform");

    // Without a transform the template's size does not matter.
    WriteRasterOptions free;
    free.like_info = template_info(7, 7, 1);
    EXPECT_TRUE(apply_like_info(array, free).ok());
    EXPECT_FALSE(free.transform);
}

TEST(ApplyLikeInfo, Crs) {
    const auto array = distinct_array(DType::UInt8, 1, 2, 2);
    WriteRasterOptions neither;
    neither.like_info = template_info(2, 2, 1);
    ASSERT_TRUE(apply_like_info(array, neither).ok());
    EXPECT_FALSE(neither.crs);

    // The copied template carries no CRS, so the explicit one has nothing to conflict with and
    // stays.
    WriteRasterOptions explicit_only = neither;
    explicit_only.crs = *crs::CrsSpec::from_string("EPSG:32633");
    ASSERT_TRUE(apply_like_info(array, explicit_only).ok());
    EXPECT_EQ(explicit_only.crs->authority->code, "32633");

    WriteRasterOptions inherited;
    inherited.like_info = template_info(2, 2, 1);
    // The lower-case authority name must still resolve.
    inherited.like_info->crs_authority = std::map<std::string, std::string>{{"name", "epsg"}, {"code", "4326"}};
    ASSERT_TRUE(apply_like_info(array, inherited).ok());
    ASSERT_TRUE(inherited.crs && inherited.crs->authority);
    EXPECT_EQ(inherited.crs->authority->code, "4326");

    // The copy brings the template along, so the explicit CRS set next is compared with EPSG 4326.
    // The leading zero in 04326 must not make it a different code.
    WriteRasterOptions same = inherited;
    same.crs = *crs::CrsSpec::from_string("EPSG:04326");
    EXPECT_TRUE(apply_like_info(array, same).ok());
    WriteRasterOptions conflict = inherited;
    conflict.crs = *crs::CrsSpec::from_string("EPSG:32633");
    EXPECT_EQ(apply_like_info(array, conflict).error().display(),
              "InvalidArgument: explicit CRS conflicts with like_* CRS");
}

TEST(ApplyLikeInfo, NodataOnlyWhenNoneWasGiven) {
    const auto array = distinct_array(DType::UInt8, 3, 2, 2);
    struct Case {
        std::vector<std::optional<double>> given;
        std::vector<std::optional<double>> like;
        std::vector<std::optional<double>> expected;
    };
    // In order: one template value spreads to all three bands; an empty list counts as none given
    // and takes a full list as it is; two values for three bands fit neither rule and are ignored
    // without an error; a single given band blocks inheritance for the other bands too.
    const std::vector<Case> cases{
        {{std::nullopt, std::nullopt, std::nullopt}, {0.0}, {0.0, 0.0, 0.0}},
        {{}, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}},
        {{std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, 5.0}, {std::nullopt, std::nullopt, std::nullopt}},
        {{9.0, std::nullopt, std::nullopt}, {0.0}, {9.0, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        WriteRasterOptions options;
        options.nodata = c.given;
        options.like_info = template_info(2, 2, 3);
        options.like_info->nodata_per_band = c.like;
        ASSERT_TRUE(apply_like_info(array, options).ok());
        EXPECT_TRUE(nodata_values_eq(options.nodata, c.expected));
    }
}

TEST(ApplyLikeInfo, CompressionUnlessCreationOptionsWereGiven) {
    const auto array = distinct_array(DType::UInt8, 1, 2, 2);
    WriteRasterOptions options;
    options.like_info = template_info(2, 2, 1);
    options.like_info->compression = "deflate";
    ASSERT_TRUE(apply_like_info(array, options).ok());
    EXPECT_EQ(options.compression, Compression::Deflate);

    WriteRasterOptions given = options;
    given.compression = Compression::None;
    // The template still says deflate, so this flag is what lets the explicit None survive. In the
    // first call, without it, the template's compression won.
    given.creation_options_given = true;
    ASSERT_TRUE(apply_like_info(array, given).ok());
    EXPECT_EQ(given.compression, Compression::None);

    // The flag was set only on the copy, so options still inherits and the unknown name is reached
    // and refused.
    options.like_info->compression = "JPEG";
    EXPECT_EQ(apply_like_info(array, options).error().display(),
              "UnsupportedCreationOption: unsupported like_* compression value \"JPEG\"");
}

TEST(ValidateNodata, RepresentableInTheDtype) {
    struct Case {
        DType dtype;
        double value;
        const char* refusal;  // null when accepted
    };
    // Integer types are probed at their limits: 255 fits uint8 and 256 does not, and 2147483648 is
    // one above the int32 maximum. NaN passes for float32 only because that type can hold it, 1e39
    // exceeds its maximum of about 3.4e38, and infinity is refused even for float64.
    const std::vector<Case> cases{
        {DType::UInt8, 255.0, nullptr},
        {DType::UInt8, 256.0, "nodata value 256.0 is incompatible with dtype uint8"},
        {DType::UInt8, 1.5, "nodata value 1.5 is incompatible with dtype uint8"},
        {DType::UInt8, kNaN, "nodata value NaN is incompatible with dtype uint8"},
        {DType::Int16, -32768.0, nullptr},
        {DType::Int32, 2147483648.0, "nodata value 2147483648.0 is incompatible with dtype int32"},
        {DType::UInt32, 4294967295.0, nullptr},
        {DType::Float32, kNaN, nullptr},
        {DType::Float32, 1e39, "nodata value 1e39 is incompatible with dtype float32"},
        {DType::Float64, -kInf, "nodata value -inf is incompatible with dtype float64"},
        {DType::Float64, -9999.0, nullptr},
    };
    for (const auto& c : cases) {
        // One band and one value keep the length check satisfied, so only the value decides the
        // result.
        const auto result = validate_nodata(distinct_array(c.dtype, 1, 1, 1), {c.value});
        if (!c.refusal) {
            EXPECT_TRUE(result.ok()) << c.value;
        } else {
            ASSERT_FALSE(result.ok()) << c.refusal;
            EXPECT_EQ(result.error().display(), std::string("InvalidNodata: ") + c.refusal);
        }
    }
    EXPECT_EQ(validate_nodata(distinct_array(DType::UInt8, 2, 1, 1), {0.0, 0.0, 0.0}).error().display(),
              "InvalidNodata: nodata length 3 does not match band count 2");
    // A single value is not spread over the bands here, as apply_like_info does with a template's.
    // message() leaves out the kind prefix that display() adds.
    EXPECT_EQ(validate_nodata(distinct_array(DType::UInt8, 2, 1, 1), {0.0}).error().message(),
              "nodata length 1 does not match band count 2");
}

TEST(Comparisons, NodataListsAndTransforms) {
    // NaN has to match itself here, although == says otherwise, or equal NaN nodata lists would be
    // reported as different.
    EXPECT_TRUE(nodata_values_eq({kNaN}, {kNaN}));
    EXPECT_TRUE(nodata_values_eq({0.0, std::nullopt}, {-0.0, std::nullopt}));
    EXPECT_FALSE(nodata_values_eq({std::nullopt}, {0.0}));
    EXPECT_FALSE(nodata_values_eq({0.0}, {0.0, 0.0}));

    const gis::Coefficients base{1, 0, 0, 0, -1, 0};
    gis::Coefficients close = base;
    // 5e-13 must pass and 2e-12 must fail, which places the tolerance between them.
    close[2] = 5e-13;
    gis::Coefficients far = base;
    far[2] = 2e-12;
    gis::Coefficients nan = base;
    nan[1] = kNaN;
    EXPECT_TRUE(affine_eq(base, close));
    EXPECT_FALSE(affine_eq(base, far));
    // Unlike nodata, a NaN coefficient makes a transform unequal even to itself.
    EXPECT_FALSE(affine_eq(nan, nan));
}

TEST(ParseBool, FlagTexts) {
    for (const char* yes : {"1", " YES ", "on", "True"}) EXPECT_TRUE(*parse_bool(yes)) << yes;
    // Empty and blank texts mean false and are not errors.
    for (const char* no : {"", "  ", "0", "No", "OFF", "false"}) EXPECT_FALSE(*parse_bool(no)) << no;
    // The message shows "y" for " Y ", so trimming and lower-casing come before the lookup.
    EXPECT_EQ(parse_bool(" Y ").error().display(), "InvalidArgument: invalid boolean creation option value \"y\"");
}

}  // namespace
}  // namespace qv::geo::raster_write
