// The whole pipeline on disk: what a successful write leaves, and what each
// refusal leaves (nothing new, an old target untouched, no temporary), links
// planted where the writer creates files included.
#include "geo/raster_write/raster_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "geo/crs/crs_spec.hpp"
#include "geo/raster_read/pixel_reader.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "written_files.hpp"

namespace qv::geo::raster_write {
namespace {

using gis::DType;
using testing::distinct_array;
// Three bytes that are no TIFF, so a target that still reads back as these was neither replaced
// nor partly written.
const std::vector<std::uint8_t> kOld{'o', 'l', 'd'};

class RasterWriterTest : public qv::testing::TempDirTest {
protected:
    RasterWriterTest() : TempDirTest("raster-writer") {}
    // Lists the directory including dot files, which is what makes a leftover temporary visible.
    // The iteration order is unspecified, hence the sort before lists are compared.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Nodata needs one entry per band, so the band count passed here has to match the array that
    // is written; a different length is refused before anything is created.
    static WriteRasterOptions georeferenced(Compression compression, std::size_t bands = 2) {
        WriteRasterOptions options;
        options.transform = *gis::AffineTransform::create(10, 0, 500000, 0, -10, 6000000);
        options.crs = *crs::CrsSpec::from_string("EPSG:32633");
        options.nodata.assign(bands, 0.0);
        options.compression = compression;
        return options;
    }
    // A template whose CRS the tag writer refuses: an IAU code it has no
    // constants for, without the WKT that would define it.
    static WriteRasterOptions unwritable_crs(bool overwrite) {
        WriteRasterOptions options;
        // The template is 3 wide, 2 high and has 1 band, the shape of the arrays written with it.
        // options.crs stays unset, so the CRS that gets refused is the template's.
        options.like_info = gis::RasterInfo::create("like.tif", 3, 2, 1);
        options.like_info->crs_authority = std::map<std::string, std::string>{{"name", "IAU"}, {"code", "30101"}};
        options.nodata = {std::nullopt};
        options.overwrite = overwrite;
        return options;
    }
};

TEST_F(RasterWriterTest, WritesVerifiesAndReturnsTheReadBack) {
    const std::string out = path("out.tif");
    const auto array = distinct_array(DType::UInt16, 3, 3, 4);
    auto info = write_raster(out, array, georeferenced(Compression::Lzw, 3));
    ASSERT_TRUE(info.ok()) << info.error().display();
    // The returned info names the target, also after the replacement below, where a temporary's
    // name would be wrong.
    EXPECT_EQ(info->path, out);
    EXPECT_EQ(info->driver, "GTiff");
    EXPECT_EQ(info->compression, "LZW");
    EXPECT_EQ(names(), std::vector<std::string>{"out.tif"});
    const auto pixels = raster_read::read_raster_data(out);
    ASSERT_TRUE(pixels.ok());
    EXPECT_EQ(pixels->array.data().samples(), array.data().samples());

    // Replacing it leaves the new content and nothing else.
    const auto other = distinct_array(DType::Float64, 3, 3, 4);
    auto options = georeferenced(Compression::Deflate, 3);
    // The target exists by now, so without this flag the call would end in AlreadyExists.
    options.overwrite = true;
    auto replaced = write_raster(out, other, options);
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    EXPECT_EQ(replaced->path, out);
    // The first file held uint16, so float64 here shows that the returned info describes the new
    // content.
    EXPECT_EQ(replaced->dtype_per_band, (std::vector<std::string>{"float64", "float64", "float64"}));
    EXPECT_EQ(names(), std::vector<std::string>{"out.tif"});
}

// Each refusal up to the names() check runs against an empty directory, so that one check covers
// them all. The old target is planted afterwards.
TEST_F(RasterWriterTest, RefusalsBeforeWritingTouchNothing) {
    const auto array = distinct_array(DType::UInt8, 2, 2, 2);
    auto cog = georeferenced(Compression::None);
    cog.driver = "COG";
    EXPECT_EQ(write_raster(path("out.tif"), array, cog).error().display(),
              "UnsupportedDriver: only GTiff is supported, got \"COG\"");
    // The error names the absent parent folder "no", not the file that was to go into it.
    const auto missing = write_raster(path("no/out.tif"), array, georeferenced(Compression::None));
    EXPECT_EQ(missing.error().display(), "NotFound: path not found: " + path("no"));
    // The extension is refused with and without overwrite, and neither attempt may leave a file
    // behind.
    for (bool overwrite : {false, true}) {
        auto options = georeferenced(Compression::None);
        options.overwrite = overwrite;
        const auto dat = write_raster(path("out.dat"), array, options);
        EXPECT_EQ(dat.error().kind(), gis::GisError::Kind::PostWriteValidationFailed);
    }
    // Three nodata entries against a two-band array: the count is compared before any output
    // appears.
    auto three = georeferenced(Compression::None);
    three.nodata = {0.0, 0.0, 0.0};
    EXPECT_EQ(write_raster(path("out.tif"), array, three).error().display(),
              "InvalidNodata: nodata length 3 does not match band count 2");
    EXPECT_TRUE(names().empty());

    const std::string out = path("out.tif");
    qv::testing::write_file(out, kOld);
    EXPECT_EQ(write_raster(out, array, georeferenced(Compression::None)).error().display(),
              "AlreadyExists: output path already exists: " + out);
    EXPECT_EQ(qv::testing::read_file(out), kOld);
    EXPECT_EQ(names(), std::vector<std::string>{"out.tif"});
}

TEST_F(RasterWriterTest, AFailedWriteLeavesTheOldTargetAndNoTemporary) {
    const auto array = distinct_array(DType::UInt8, 1, 2, 3);
    // Without overwrite there is no earlier file to protect, but the target must not remain as a
    // partial file once the CRS is refused.
    const auto fresh = write_raster(path("new.tif"), array, unwritable_crs(false));
    ASSERT_FALSE(fresh.ok());
    EXPECT_EQ(fresh.error().display(),
              "InvalidCrs: unsupported IAU code 30101 cannot be written without a defining WKT");
    EXPECT_TRUE(names().empty()) << "the file this call created is removed";

    const std::string out = path("out.tif");
    qv::testing::write_file(out, kOld);
    // With overwrite the same refusal must leave the old bytes in place. The listing below would
    // also show a hidden temporary that was not cleaned up.
    const auto replaced = write_raster(out, array, unwritable_crs(true));
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().kind(), gis::GisError::Kind::InvalidCrs);
    EXPECT_EQ(qv::testing::read_file(out), kOld);
    EXPECT_EQ(names(), std::vector<std::string>{"out.tif"});
}

TEST_F(RasterWriterTest, LinksWhereTheWriterCreatesFilesAreNeverFollowed) {
    const std::string victim = path("victim.tif");
    qv::testing::write_file(victim, kOld);
    const auto array = distinct_array(DType::UInt8, 1, 2, 3);
    auto options = georeferenced(Compression::None);
    // georeferenced() fills two nodata entries by default, but this array has one band, so the
    // list is replaced to get past the length check.
    options.nodata = {std::nullopt};

    // A link appearing at the target (here dangling) is an existing file.
    ASSERT_EQ(::symlink(path("elsewhere.tif").c_str(), path("dangling.tif").c_str()), 0);
    EXPECT_EQ(write_raster(path("dangling.tif"), array, options).error().display(),
              "AlreadyExists: output path already exists: " + path("dangling.tif"));
    // Had the writer opened the target through the link, the link's destination would have been
    // created here.
    EXPECT_FALSE(std::filesystem::exists(path("elsewhere.tif")));

    // Links at the predictable temporary names lead nowhere: the
    // temporary's name carries a random part and is made exclusively.
    const std::string out = path("out.tif");
    // The target holds something other than kOld, so the later check on the victim cannot be
    // confused with this file's content.
    qv::testing::write_file(out, {'x'});
    const std::string pid = std::to_string(::getpid());
    // Both names are built from the process id, the part of a temporary's name that can be known
    // beforehand. They point at the victim, so a write through either link would change its bytes.
    for (const std::string& name : {".out.tmp-" + pid + ".tif", ".out.tmp-" + pid + "-00000000.tif"}) {
        ASSERT_EQ(::symlink(victim.c_str(), path(name).c_str()), 0);
    }
    options.overwrite = true;
    ASSERT_TRUE(write_raster(out, array, options).ok());
    EXPECT_EQ(qv::testing::read_file(victim), kOld);
    EXPECT_EQ(names().size(), 5u) << "out, victim, dangling and the two links; no temporary";
}

// options.compression is left at its default in both rounds. Without creation options the
// template's LZW is used; once they count as given, the default stands and the file reports NONE.
TEST_F(RasterWriterTest, TemplateCompressionUnlessCreationOptionsWereGiven) {
    const auto array = distinct_array(DType::UInt16, 1, 2, 3);
    for (bool given : {false, true}) {
        WriteRasterOptions options;
        options.like_info = gis::RasterInfo::create("like.tif", 3, 2, 1);
        options.like_info->compression = "LZW";
        options.nodata = {std::nullopt};
        options.creation_options_given = given;
        // Both rounds write the same name, so the second has to be allowed to replace the first.
        options.overwrite = true;
        const auto info = write_raster(path("out.tif"), array, options);
        ASSERT_TRUE(info.ok()) << info.error().display();
        EXPECT_EQ(info->compression, given ? "NONE" : "LZW");
    }
}

}  // namespace
}  // namespace qv::geo::raster_write
