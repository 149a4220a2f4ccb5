// The temporary sibling's name and the read-back comparison, on metadata
// built by hand so that each difference shows on its own.
#include "geo/raster_write/post_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/crs/crs_spec.hpp"
#include "written_files.hpp"

namespace qv::geo::raster_write {
namespace {

using gis::DType;
using testing::distinct_array;

// The split follows the last dot, so "archive.tar.gz" keeps ".archive.tar" in front and "gz"
// behind. A leading dot does not start an extension: ".hidden" is all stem, gains a second dot and
// takes the fallback "tif". Targets that end in no usable file name ("/" and "a/..") fall back to
// the stem "raster".
TEST(TemporarySiblingPath, StemAndExtensionKept) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/data/out/dem.tif", "/data/out/.dem.tmp-4242-ab.tif"},
        {"/data/out/dem", "/data/out/.dem.tmp-4242-ab.tif"},
        {"archive.tar.gz", ".archive.tar.tmp-4242-ab.gz"},
        {".hidden", "..hidden.tmp-4242-ab.tif"},
        {"dir/OUT.TIFF", "dir/.OUT.tmp-4242-ab.TIFF"},
        {"/", "/.raster.tmp-4242-ab.tif"},
        {"a/..", "a/../.raster.tmp-4242-ab.tif"},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(temporary_sibling_path(target, "4242-ab").string(), expected) << target;
    }
}

// The fixture holds two descriptions of one raster, what was read back (info_) and what was asked
// for (options_), which agree until a test alters one of them.
class PostWriteTest : public ::testing::Test {
protected:
    PostWriteTest() : array_(distinct_array(DType::Float32, 3, 4, 5)) {
        // RasterInfo takes width, height, bands, while distinct_array takes bands, height, width,
        // so 5, 4, 3 here and 3, 4, 5 above are the same shape.
        info_ = gis::RasterInfo::create("/d/out.tif", 5, 4, 3);
        info_.dtype_per_band = {"float32", "float32", "float32"};
        info_.compression = "DEFLATE";
        info_.transform = gis::Coefficients{1, 0, 0, 0, -1, 0};
        info_.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "4326"}};
        info_.nodata_per_band = {-9999.0, -9999.0, -9999.0};
        options_.compression = Compression::Deflate;
        options_.transform = *gis::AffineTransform::create(1, 0, 0, 0, -1, 0);
        options_.crs = *crs::CrsSpec::from_string("EPSG:4326");
        options_.nodata = {-9999.0, -9999.0, -9999.0};
    }
    // Folds both outcomes into one string, so a test can compare acceptance or the exact message
    // in a single expectation.
    std::string refusal() const {
        const auto result = validate_post_write(info_, array_, options_, "/d/out.tif");
        return result.ok() ? std::string("accepted") : result.error().display();
    }

    gis::RasterArray array_;
    gis::RasterInfo info_;
    WriteRasterOptions options_;
};

TEST_F(PostWriteTest, MatchingMetadataPasses) {
    EXPECT_EQ(refusal(), "accepted");
    // The doubled and the trailing slash add no path component, so this still counts as
    // /d/out.tif.
    info_.path = "/d//out.tif/";
    EXPECT_EQ(refusal(), "accepted") << "paths compare by components";
    info_.path = "/e/out.tif";
    EXPECT_EQ(refusal(), "PostWriteValidationFailed: post-write path is \"/e/out.tif\", expected /d/out.tif");
}

TEST_F(PostWriteTest, EachDifferenceNamed) {
    struct Case {
        std::function<void(gis::RasterInfo&, WriteRasterOptions&)> change;
        const char* message;
    };
    // Each case spoils one property and expects the message for that property. The transform case
    // moves the x origin by 2e-12, which is refused, while OnlyWhatWasAskedForIsCompared accepts
    // 5e-13, so the two together bracket the tolerance.
    const std::vector<Case> cases{
        {[](auto& i, auto&) { i.driver = "COG"; }, "post-write driver is \"COG\", expected GTiff"},
        {[](auto& i, auto&) { i.height = 6; }, "post-write dimensions are 3x6x5, expected 3x4x5"},
        {[](auto& i, auto&) { i.dtype_per_band[2] = "float64"; },
         "post-write dtype [\"float32\", \"float32\", \"float64\"] does not match float32"},
        {[](auto& i, auto&) { i.dtype_per_band.pop_back(); }, "post-write dtype count 2 does not match band count 3"},
        {[](auto& i, auto&) { i.crs_authority.reset(); }, "post-write CRS differs from requested CRS"},
        {[](auto& i, auto&) { i.transform.reset(); }, "post-write file is missing transform"},
        {[](auto& i, auto&) { (*i.transform)[2] = 2e-12; }, "post-write transform differs from requested transform"},
        {[](auto& i, auto&) { i.nodata_per_band[1].reset(); },
         "post-write nodata [Some(-9999.0), None, Some(-9999.0)] does not match requested [Some(-9999.0), "
         "Some(-9999.0), Some(-9999.0)]"},
        {[](auto& i, auto&) { i.compression.reset(); }, "post-write compression None does not match requested DEFLATE"},
        {[](auto& i, auto&) { i.compression = "LZW"; },
         "post-write compression Some(\"LZW\") does not match requested DEFLATE"},
    };
    const auto info = info_;
    const auto options = options_;
    for (const auto& c : cases) {
        // Both sides are restored before each change; otherwise an earlier difference would remain
        // and could be reported in place of the one under test.
        info_ = info;
        options_ = options;
        c.change(info_, options_);
        EXPECT_EQ(refusal(), std::string("PostWriteValidationFailed: ") + c.message);
    }
}

TEST_F(PostWriteTest, OnlyWhatWasAskedForIsCompared) {
    (*info_.transform)[2] = 5e-13;
    EXPECT_EQ(refusal(), "accepted");
    // A list of empty entries asks for no nodata value, so the 1.0 and 2.0 found in the file are
    // not a difference.
    options_.nodata = {std::nullopt, std::nullopt, std::nullopt};
    info_.nodata_per_band = {1.0, std::nullopt, 2.0};
    options_.crs.reset();
    info_.crs_authority.reset();
    options_.transform.reset();
    // With no transform requested, even these all-zero coefficients pass, because nothing needs
    // them to be a valid transform.
    info_.transform = gis::Coefficients{0, 0, 0, 0, 0, 0};
    EXPECT_EQ(refusal(), "accepted");

    // Asking for a transform again brings the all-zero coefficients into play, and the refusal is
    // now InvalidTransform instead of a validation mismatch. The rfind call with position 0 is a
    // prefix test, so the rest of the message is free.
    options_.transform = *gis::AffineTransform::create(1, 0, 0, 0, -1, 0);
    EXPECT_EQ(refusal().rfind("InvalidTransform: ", 0), 0u) << refusal();
}

}  // namespace
}  // namespace qv::geo::raster_write
