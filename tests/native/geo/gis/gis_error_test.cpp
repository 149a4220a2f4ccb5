/*
 * Checks the texts and payloads that a GisError hands out. A factory, or with_message with a bare
 * kind, builds the error. From it come message() as plain text, display() as the display name, a
 * colon and that message, and debug() as the kind name with a quoted payload. Path kinds also hand
 * back their path and the reprojection failure its record, both through pointers. The tests share
 * no state apart from a helper that builds a fresh sample failure, so they can run in any order.
 */
#include "geo/gis/gis_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace qv::geo::gis {
namespace {

using Kind = GisError::Kind;

// The record is filled by position: count 3, first row 2, first column 5, then source CRS, target
// CRS and policy. Row and column differ so that a swap would show in the message and in the debug
// form.
GisError sample_transform_failure() {
    return GisError::reproject_transform_failed({3, 2, 5, "EPSG:4326", "EPSG:3857", "raise"});
}

TEST(GisError, DisplayIsTheDisplayNameThenTheMessage) {
    struct Case {
        GisError error;
        const char* message;
        const char* display;
    };
    // Some messages already start with a snake_case code, and display() still puts the display
    // name in front without removing it. That is why resampling_required appears twice in a row in
    // the third case; the doubled text is the expected result.
    const Case cases[] = {
        {GisError::not_found("a.tif"), "path not found: a.tif", "NotFound: path not found: a.tif"},
        {GisError::already_exists("out.tif"), "output path already exists: out.tif",
         "AlreadyExists: output path already exists: out.tif"},
        {GisError::resampling_required("resampling_required: resampling method is required"),
         "resampling_required: resampling method is required",
         "resampling_required: resampling_required: resampling method is required"},
        {GisError::unsupported_resampling_method("unsupported_resampling_method: x"),
         "unsupported_resampling_method: x", "unsupported_resampling_method: unsupported_resampling_method: x"},
        {GisError::invalid_argument("invalid_argument: densify must be at least 1"),
         "invalid_argument: densify must be at least 1",
         "InvalidArgument: invalid_argument: densify must be at least 1"},
        {GisError::transform_failed("transform_failed: no route"), "transform_failed: no route",
         "TransformFailed: transform_failed: no route"},
        {sample_transform_failure(),
         "transform_failed: 3 pixel(s) failed to transform from EPSG:4326 to EPSG:3857 (first at row 2, col 5); "
         "pass on_transform_error='nodata' to fill them with nodata instead",
         "TransformFailed: transform_failed: 3 pixel(s) failed to transform from EPSG:4326 to EPSG:3857 (first at "
         "row 2, col 5); pass on_transform_error='nodata' to fill them with nodata instead"},
        {GisError::post_write_validation_failed("post-write file is missing transform"),
         "post-write file is missing transform", "PostWriteValidationFailed: post-write file is missing transform"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.display(), c.display);
    }
}

TEST(GisError, EveryKindHasItsNameAndOnlyThreeDisplayDifferently) {
    // The position in this table is the numeric value of the kind, because the loop below casts
    // the index to Kind. A kind inserted in the middle of the enum needs its name inserted at the
    // same place here.
    const char* names[] = {
        "NotFound", "Io", "UnsupportedDriver", "InvalidRaster", "InvalidCrs", "AlreadyExists", "InvalidShape",
        "UnsupportedDType", "InvalidTransform", "MissingTransform", "InvalidNodata", "InvalidArgument",
        "InvalidGeometry", "InvalidBounds", "MissingCrs", "CrsAlreadyExists", "CrsMismatch", "ResamplingRequired",
        "UnsupportedResamplingMethod", "TransformFailed", "ReprojectTransformFailed", "BackendUnavailable",
        "ShapeMismatch", "UnsupportedCreationOption", "WriteFailed", "PostWriteValidationFailed",
    };
    // Stops the build when the number of kinds and the number of names drift apart, so the loop
    // can't read past the table.
    static_assert(std::size(names) == GisError::kKindCount);
    for (std::size_t i = 0; i < GisError::kKindCount; ++i) {
        const auto kind = static_cast<Kind>(i);
        const GisError error = GisError::with_message(kind, "m");
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.kind_name(), names[i]);
        // These three kinds show a display name that differs from their kind name: the two
        // resampling kinds use a snake_case code and ReprojectTransformFailed shows as
        // TransformFailed. For the others both names must be equal, so the comparison checks both
        // directions.
        const bool renamed =
            kind == Kind::ResamplingRequired || kind == Kind::UnsupportedResamplingMethod ||
            kind == Kind::ReprojectTransformFailed;
        EXPECT_EQ(error.display_name() != error.kind_name(), renamed) << names[i];
    }
    EXPECT_EQ(GisError::with_message(Kind::ReprojectTransformFailed, "m").display_name(), "TransformFailed");
    // The path kinds take the text as their path.
    EXPECT_EQ(GisError::with_message(Kind::NotFound, "b.tif").message(), "path not found: b.tif");
    EXPECT_NE(GisError::with_message(Kind::AlreadyExists, "b.tif").path(), nullptr);
}

TEST(GisError, DebugFormShowsTheKindAndTheQuotedPayload) {
    // The payload is escaped like a string literal: the quotes gain a backslash and the newline
    // becomes a backslash and an n, which keeps the debug form on one line.
    EXPECT_EQ(GisError::invalid_crs("bad \"name\"\n").debug(), "InvalidCrs(\"bad \\\"name\\\"\\n\")");
    EXPECT_EQ(GisError::resampling_required("r").debug(), "ResamplingRequired(\"r\")");
    EXPECT_EQ(GisError::not_found("dir/a.tif").debug(), "NotFound(\"dir/a.tif\")");
    // The debug form gives the pixel as (row, column), here (2, 5), and keeps the kind name
    // ReprojectTransformFailed, where display() says TransformFailed.
    EXPECT_EQ(sample_transform_failure().debug(),
              "ReprojectTransformFailed { count: 3, first_pixel: (2, 5), src_crs: \"EPSG:4326\", "
              "dst_crs: \"EPSG:3857\", policy: \"raise\" }");
}

TEST(GisError, APathThatIsNotUtf8ShowsReplacementCharactersAndEscapedBytes) {
    // The bytes C3 A9 are a valid UTF-8 sequence, while FF can't occur in UTF-8. The literal is
    // split after \xFF because a hex escape takes all hex digits that follow, and the a of a.tif
    // is one.
    const GisError error = GisError::not_found(std::string("d\xC3\xA9/\xFF" "a.tif"));
    EXPECT_EQ(error.display(), "NotFound: path not found: d\xC3\xA9/\xEF\xBF\xBD" "a.tif");
    // Here the bad byte becomes the four visible characters \xFF instead of U+FFFD, so the debug
    // form still tells which byte it was. The valid C3 A9 passes through unchanged in both forms.
    EXPECT_EQ(error.debug(), "NotFound(\"d\xC3\xA9/\\xFF" "a.tif\")");
    // The path itself keeps its bytes.
    ASSERT_NE(error.path(), nullptr);
    EXPECT_EQ(error.path()->native(), "d\xC3\xA9/\xFF" "a.tif");
}

TEST(GisError, ConversionsKeepTheSourceText) {
    // ENOENT is the system's code for a missing file, which makes it the likeliest one to be
    // mapped to NotFound by mistake. The kind must stay Io and the text must equal that of the
    // IoError.
    const GisError io = GisError::from_io(IoError::from_os(ENOENT));
    EXPECT_EQ(io.kind(), Kind::Io) << "only the layer's own checks produce NotFound";
    EXPECT_EQ(io.message(), IoError::from_os(ENOENT).display());
    const GisError tiff = GisError::from_tiff("Not a TIFF file, bad version number 43");
    EXPECT_EQ(tiff.kind(), Kind::InvalidRaster);
    EXPECT_EQ(tiff.display(), "InvalidRaster: Not a TIFF file, bad version number 43");
}

TEST(GisError, TheTransformFailureKeepsItsRecord) {
    const GisError error = sample_transform_failure();
    ASSERT_NE(error.transform_failure(), nullptr);
    EXPECT_EQ(error.transform_failure()->count, 3u);
    EXPECT_EQ(error.transform_failure()->first_row, 2u);
    EXPECT_EQ(error.transform_failure()->first_col, 5u);
    EXPECT_EQ(error.transform_failure()->policy, "raise");
    // Errors without a record answer with a null pointer, so callers must test it before they read
    // the fields.
    EXPECT_EQ(GisError::invalid_argument("m").transform_failure(), nullptr);
}

}  // namespace
}  // namespace qv::geo::gis
