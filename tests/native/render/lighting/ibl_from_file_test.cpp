// The environment light from a file: its settings checked first, then the
// file's format and contents, each failure with its kind.
#include "render/lighting/gpu/ibl_from_file.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/temp_dir.hpp"

namespace qv::render::lighting {
namespace {

TEST(IblQuality, NamesInAnyCaseAndAutoWhereAllowed) {
    EXPECT_EQ(quality_from_text("ULTRA", false)->tier, TextureQualityTier::Ultra);
    const auto automatic = quality_from_text("Auto", true);
    ASSERT_TRUE(automatic.ok());
    // The tier that comes with "auto" is Medium, so callers must look at the flag to tell it from
    // a plain request for "medium".
    EXPECT_TRUE(automatic->automatic);
    EXPECT_EQ(automatic->tier, TextureQualityTier::Medium);
    // The list of valid names follows the flag: "auto" is offered in the message just where it
    // would be accepted.
    EXPECT_EQ(quality_from_text("auto", false).error().message(),
              "Invalid quality level: 'auto'. Must be 'low', 'medium', 'high', or 'ultra'");
    EXPECT_EQ(quality_from_text("best", true).error().message(),
              "Invalid quality level: 'best'. Must be 'low', 'medium', 'high', 'ultra', or 'auto'");
    EXPECT_EQ(quality_from_text("best", true).error().kind(), ErrorKind::InvalidArgument);
}

TEST(IblIntensity, NegativeValuesAreRefused) {
    EXPECT_EQ(checked_intensity(2.0f).value(), 2.0f);
    // Negative zero is not below zero, so it passes, and its sign bit survives the check.
    EXPECT_TRUE(std::signbit(checked_intensity(-0.0f).value()));
    EXPECT_EQ(checked_intensity(-0.001f).error().message(), "intensity must be >= 0");
}

TEST(IblFromFile, SettingsComeFirstThenTheFormatThenTheReader) {
    qv::testing::TempDir dir("ibl-file");
    ASSERT_TRUE(dir.ok());
    // This file is never created. Getting InvalidArgument rather than Io for it proves that
    // intensity and quality are checked before the file is opened.
    const std::string absent = dir.file("absent.hdr");
    EXPECT_EQ(ibl_from_file(absent, -1.0f, 0.0f, "auto").error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(ibl_from_file(absent, 1.0f, 0.0f, "best").error().kind(), ErrorKind::InvalidArgument);

    // The last suffix decides the format, so the inner ".exr" does not help. The file does not
    // exist either, which shows that the format is refused before any read.
    const std::string bak = dir.file("env.exr.bak");
    const auto unsupported = ibl_from_file(bak, 1.0f, 0.0f, "auto");
    ASSERT_FALSE(unsupported.ok());
    EXPECT_EQ(unsupported.error().kind(), ErrorKind::Io);
    EXPECT_EQ(unsupported.error().message(),
              "Unsupported environment map format '.bak' for '" + bak + "': expected .hdr, .rgbe, or .exr");

    const std::string missing = dir.file("missing.exr");
    const auto unreadable = ibl_from_file(missing, 1.0f, 0.0f, "auto");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().kind(), ErrorKind::Io);
    // Searching from position 0 and expecting 0 makes this a prefix test; the system's own wording
    // after "IO error: " is left open.
    EXPECT_EQ(unreadable.error().message().rfind("Failed to load HDR file '" + missing + "': IO error: ", 0), 0u)
        << unreadable.error().message();
    ASSERT_NE(unreadable.error().cause(), nullptr) << "the reader's error is kept as the cause";
}

}  // namespace
}  // namespace qv::render::lighting
