// The rasters of a review application: the decoded sizes of all listings
// summed from the headers against the budget before any pixel is decoded,
// the loader's own refusals first, each distinct path's header read once,
// and every listing given its path's pixels with its own settings.
#include "viewer/scene_review/review_rasters.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formats/image/image_fixtures.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::viewer::scene_review {
namespace {

// Tests how review rasters are measured and loaded. The fixture writes PNG files to a temporary
// directory, and listing() and listings() turn their names into overlay configs.
// plan_review_rasters sums width x height x 4 over the listings and is checked on header-only
// files; load_review_rasters takes the same listings and budget and must give the same refusal, or
// the finished layers. Refusal texts are compared with over(), so the wording must change in both
// places together. The last test writes real pixels, because it is the one whose loading has to
// succeed.
constexpr std::uint64_t kLargest = std::uint64_t{8192} * 8192 * 4;  // 256 MiB

class ReviewRastersTest : public qv::testing::TempDirTest {
protected:
    // Headers claiming far more pixels than their data holds: decoding one
    // fails, so an outcome other than that failure came from the headers.
    void SetUp() override {
        // GoogleTest calls just the most derived SetUp, so the base version has to be called here,
        // before path() is used to place the files.
        qv::testing::TempDirTest::SetUp();
        // 8192 is the longest side the loader accepts, so this image decodes to exactly kLargest
        // bytes.
        qv::testing::write_file(path("largest.png"), formats::image::testing::png_header_only(8192, 8192));
        qv::testing::write_file(path("strip.png"), formats::image::testing::png_header_only(100, 50));
        // One pixel past the side limit but only 8193 x 1 x 4 = 32772 bytes decoded, so a refusal
        // of this file is about its side and not about its size.
        qv::testing::write_file(path("wide.png"), formats::image::testing::png_header_only(8193, 1));
    }

    // Sets the name and path and leaves the other settings at their defaults, which the last test
    // relies on when it expects opacity 1 and z_order 0.
    commands::ViewerRasterOverlayConfig listing(const std::string& file, std::string name = "layer") const {
        commands::ViewerRasterOverlayConfig raster;
        raster.name = std::move(name);
        raster.path = path(file);
        return raster;
    }

    // Keeps repeats: a file named three times gives three listings with the same path and the same
    // name "layer".
    std::vector<commands::ViewerRasterOverlayConfig> listings(std::initializer_list<const char*> files) const {
        std::vector<commands::ViewerRasterOverlayConfig> out;
        for (const char* file : files) out.push_back(listing(file));
        return out;
    }
};

// The count is of listings, not of distinct files: three listings of two files, 20 bytes in total
// against a budget of 19, read "20 bytes (3 images)".
std::string over(std::uint64_t bytes, std::size_t images, std::uint64_t budget) {
    return "raster overlays decode to " + std::to_string(bytes) + " bytes (" + std::to_string(images) +
           " images), over the limit of " + std::to_string(budget) + " bytes for one review";
}

TEST_F(ReviewRastersTest, EveryListingCountsAgainstTheBudgetBeforeAnyIsDecoded) {
    const std::uint64_t strip = 100 * 50 * 4;
    const struct {
        const char* what;
        std::vector<commands::ViewerRasterOverlayConfig> rasters;
        std::uint64_t budget;
        // The sum expected from the headers. It is the plan's decoded_bytes when the case fits and
        // the figure quoted in the refusal when it does not.
        std::uint64_t bytes;
        bool fits;
    } cases[] = {
        {"none", {}, kMaxReviewRasterBytes, 0, true},
        {"one of the largest", listings({"largest.png"}), kMaxReviewRasterBytes, kLargest, true},
        {"eight of the largest: the budget exactly",
         listings({"largest.png", "largest.png", "largest.png", "largest.png", "largest.png", "largest.png",
                   "largest.png", "largest.png"}),
         kMaxReviewRasterBytes, 8 * kLargest, true},
        {"nine of the largest",
         listings({"largest.png", "largest.png", "largest.png", "largest.png", "largest.png", "largest.png",
                   "largest.png", "largest.png", "largest.png"}),
         kMaxReviewRasterBytes, 9 * kLargest, false},
        {"a repeated path at the budget", listings({"strip.png", "largest.png", "strip.png"}),
         2 * strip + kLargest, 2 * strip + kLargest, true},
        {"a repeated path a byte over", listings({"strip.png", "largest.png", "strip.png"}),
         2 * strip + kLargest - 1, 2 * strip + kLargest, false},
    };
    for (const auto& c : cases) {
        const auto plan = plan_review_rasters(c.rasters, c.budget);
        // Cases that fit are planned but not loaded, since loading would go on to decode files
        // that hold no pixel data.
        if (c.fits) {
            ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error();
            EXPECT_EQ(plan->decoded_bytes, c.bytes) << c.what;
            continue;
        }
        ASSERT_FALSE(plan.ok()) << c.what;
        EXPECT_EQ(plan.error(), over(c.bytes, c.rasters.size(), c.budget)) << c.what;
        // Loading refuses alike, not with the failure a decode would give.
        const auto loaded = load_review_rasters(c.rasters, c.budget);
        ASSERT_FALSE(loaded.ok()) << c.what;
        EXPECT_EQ(loaded.error(), plan.error()) << c.what;
    }
}

TEST_F(ReviewRastersTest, EachPathIsReadOnceForAllItsListings) {
    // Four listings of two files. Repeats are both next to each other and apart, so matching a
    // path with just the previous listing would not be enough.
    const auto plan = plan_review_rasters(listings({"strip.png", "largest.png", "strip.png", "strip.png"}));
    ASSERT_TRUE(plan.ok()) << plan.error();
    // Paths stand in the order of their first appearance, without repeats.
    EXPECT_EQ(plan->paths, (std::vector<std::string>{path("strip.png"), path("largest.png")}));
    ASSERT_EQ(plan->sizes.size(), 2u);
    EXPECT_EQ(plan->sizes[1].width, 8192u);
    EXPECT_EQ(plan->sizes[1].height, 8192u);
    // One entry per listing, an index into paths and sizes: listing 1 is largest.png at index 1,
    // the other three are strip.png at index 0.
    EXPECT_EQ(plan->sources, (std::vector<std::size_t>{0, 1, 0, 0}));
    // The shared header still counts once per listing: 3 x 20000 bytes for the strips plus
    // 268435456 for the largest gives 268495456.
    EXPECT_EQ(plan->decoded_bytes, 3 * 100 * 50 * 4 + kLargest);
}

TEST_F(ReviewRastersTest, TheLoadersRefusalsComeBeforeTheBudget) {
    // Nine of the largest are over the budget too: the header that cannot be
    // read is reported first, in the loader's words.
    const struct {
        const char* file;
        // Only the beginning is compared, so the reason given for the missing file is left open
        // after the colon.
        std::string start;  // of the error
    } cases[] = {
        {"wide.png", "Failed to load overlay image '" + path("wide.png") +
                         "': image is 8193x1 pixels, over the limit of 8192 per side"},
        {"missing.png", "Failed to load overlay image '" + path("missing.png") + "': "},
    };
    for (const auto& c : cases) {
        auto rasters = listings({"largest.png", "largest.png", "largest.png", "largest.png", "largest.png",
                                 "largest.png", "largest.png", "largest.png", "largest.png"});
        // The bad file comes last, when the nine before it already sum to 2304 MiB against a
        // budget of 2048. A loader that stopped as soon as the sum went over would report the
        // budget instead.
        rasters.push_back(listing(c.file));
        const auto loaded = load_review_rasters(rasters);
        ASSERT_FALSE(loaded.ok()) << c.file;
        // rfind with position 0 can match at the very start and nowhere else, so a result of 0
        // means the error begins with the expected text.
        EXPECT_EQ(loaded.error().rfind(c.start, 0), 0u) << loaded.error();
    }
}

TEST_F(ReviewRastersTest, RepeatedListingsGetTheirPathsPixelsAndKeepTheirOwnSettings) {
    // Two RGBA pixels, the second half transparent. Its red must come back as 250; multiplied by
    // its alpha it would be about 125.
    const std::vector<std::uint8_t> red = {255, 0, 0, 255, 250, 0, 0, 128};
    const std::vector<std::uint8_t> blue = {0, 0, 255, 255};
    ASSERT_TRUE(formats::image::testing::write_test_png(path("red.png"), 2, 1, PNG_FORMAT_RGBA, red.data()));
    ASSERT_TRUE(formats::image::testing::write_test_png(path("blue.png"), 1, 1, PNG_FORMAT_RGBA, blue.data()));
    std::vector<commands::ViewerRasterOverlayConfig> rasters = {listing("red.png", "west"), listing("blue.png", "sea"),
                                                      listing("red.png", "east")};
    // The extent goes to the first listing of red.png and the opacity and order to the second, so
    // a setting carried over between listings of one path would show up.
    rasters[0].extent = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
    rasters[2].opacity = 0.25f;
    rasters[2].z_order = -3;
    // The budget of exactly what the three layers hold.
    const auto layers = load_review_rasters(rasters, 8 + 4 + 8);
    ASSERT_TRUE(layers.ok()) << layers.error();
    ASSERT_EQ(layers->size(), 3u);
    const struct {
        const char* name;
        // Points at the vectors above, which outlive the table; both red.png rows share one
        // expected buffer.
        const std::vector<std::uint8_t>* rgba;
        std::uint32_t width;
        std::optional<std::array<float, 4>> extent;
        float opacity;
        std::int32_t z_order;
    } expected[] = {
        {"west", &red, 2, std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f}, 1.0f, 0},
        {"sea", &blue, 1, std::nullopt, 1.0f, 0},
        {"east", &red, 2, std::nullopt, 0.25f, -3},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const terrain::OverlayLayer& layer = (*layers)[i];
        EXPECT_EQ(layer.name, expected[i].name);
        EXPECT_EQ(layer.rgba.values(), *expected[i].rgba) << expected[i].name;
        EXPECT_EQ(layer.width, expected[i].width) << expected[i].name;
        EXPECT_EQ(layer.height, 1u) << expected[i].name;
        EXPECT_EQ(layer.extent, expected[i].extent) << expected[i].name;
        EXPECT_FLOAT_EQ(layer.opacity, expected[i].opacity) << expected[i].name;
        EXPECT_EQ(layer.z_order, expected[i].z_order) << expected[i].name;
        EXPECT_TRUE(layer.visible) << expected[i].name;
    }
    // The listings of one path share its pixels, though the budget counts each.
    EXPECT_EQ((*layers)[0].rgba.data(), (*layers)[2].rgba.data());
    // A byte less and nothing is decoded.
    EXPECT_EQ(load_review_rasters(rasters, 19).error(), over(20, 3, 19));
}

}  // namespace
}  // namespace qv::viewer::scene_review
