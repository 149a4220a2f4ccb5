// Float32 arrays as OpenEXR files: the checks of a shape, path and channel
// prefix in their order, and the write.
#include "render/frames/array_exr.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "support/temp_dir.hpp"

namespace qv::render::frames {
namespace {

using Shape = std::vector<std::uint64_t>;

// Checks the two steps of saving a float array as EXR. plan_array_exr judges the path, the shape
// and the channel prefix and returns a layout; write_array_exr then takes that layout with the
// flat values and writes the file. Faults in the arguments come from the first step as
// InvalidArgument, faults of the disk from the second as Io.
TEST(ArrayExr, ShapesGiveTheLayout) {
    struct Case {
        Shape shape;
        std::uint32_t channels;
    };
    // Height comes before width, and a shape of two axes counts as one channel.
    for (const Case& c : {Case{{4, 5}, 1}, Case{{4, 5, 3}, 3}, Case{{4, 5, 4}, 4}}) {
        auto layout = plan_array_exr("out.exr", c.shape, std::nullopt);
        ASSERT_TRUE(layout.ok()) << layout.error().message();
        EXPECT_EQ(layout->height, 4u);
        EXPECT_EQ(layout->width, 5u);
        EXPECT_EQ(layout->channels, c.channels);
        EXPECT_EQ(layout->prefix, "beauty");
    }
    // A path without an extension is accepted, and blanks around the prefix are trimmed.
    EXPECT_EQ(plan_array_exr("out", Shape{1, 1}, "  normal ")->prefix, "normal");
}

TEST(ArrayExr, RefusalsComeInTheirOrderAsInvalidArguments) {
    // 2^32, the smallest size that no longer fits in 32 bits.
    constexpr std::uint64_t kBeyond = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
    struct Case {
        const char* path;
        Shape shape;
        std::optional<std::string_view> prefix;
        const char* message;
    };
    // Rows with several faults pin down which one is reported: the extension before the prefix,
    // the prefix before the shape, zero dimensions before the channel count, the channel count
    // before sizes beyond 32 bits, and height before width. For example {0, 5, 2} has a zero
    // height and a bad channel count, and the zero is named.
    const Case cases[] = {
        {"out.png", {0}, " ", "expected .exr extension, got .png"},
        {"out.", {4, 5}, std::nullopt, "expected .exr extension, got ."},
        {"out.exr", {0}, " \t", "EXR channel prefix must be non-empty"},
        {"out.exr", {5}, std::nullopt, "expected array shape (H,W), (H,W,3), or (H,W,4); got [5]"},
        {"out.exr", {2, 3, 4, 5}, std::nullopt, "expected array shape (H,W), (H,W,3), or (H,W,4); got [2, 3, 4, 5]"},
        {"out.exr", {0, 5, 2}, std::nullopt, "array dimensions must be positive"},
        {"out.exr", {4, 5, 2}, std::nullopt, "unsupported channel count 2; expected 1, 3, or 4"},
        {"out.exr", {kBeyond, kBeyond, 2}, std::nullopt, "unsupported channel count 2; expected 1, 3, or 4"},
        {"out.exr", {kBeyond, kBeyond}, std::nullopt, "array height exceeds u32"},
        {"out.exr", {1, kBeyond, 3}, std::nullopt, "array width exceeds u32"},
    };
    for (const Case& c : cases) {
        auto layout = plan_array_exr(c.path, c.shape, c.prefix);
        ASSERT_FALSE(layout.ok()) << c.message;
        EXPECT_EQ(layout.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(layout.error().message(), c.message);
    }
}

TEST(ArrayExr, AFailedWriteIsAnIoErrorCausedByTheWriters) {
    qv::testing::TempDir dir("array-exr");
    ASSERT_TRUE(dir.ok());
    const std::string written = (dir.path() / "out.exr").string();
    const ArrayExrLayout layout = plan_array_exr(written, Shape{1, 2, 3}, std::nullopt).value();
    // The values must fill the layout: 1 · 2 · 3 = 6 floats.
    const std::vector<float> values(6, 0.5f);
    ASSERT_TRUE(write_array_exr(written, layout, values).ok());
    EXPECT_TRUE(std::filesystem::exists(written));

    // The writer does not create missing folders.
    const std::string missing = (dir.path() / "missing" / "out.exr").string();
    auto failed = write_array_exr(missing, layout, values);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
    // The text joins the outer message and the writer's own, hence the repeated opening words.
    EXPECT_EQ(failed.error().full_text(),
              "failed to write EXR: failed to write EXR to " + missing + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv::render::frames
