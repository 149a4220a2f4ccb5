// Planetary streaming fed by a cloud-optimised GeoTIFF that GDAL wrote: the
// stream around a camera above the file converges, and every resident tile
// holds in the mosaic exactly the heights and coverage the COG gives for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "geo/cog/cog_height_reader.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/height_streaming/gpu/mosaic_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/build_settings.hpp"

namespace qv::terrain::height_streaming {
namespace {

constexpr std::uint32_t kCogTileRes = 8;

class CogStreamingTest : public MosaicProbeTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new qv::testing::TempDir("cog-stream");
        const std::string command = ::qv::testing::build_setting("QUARVEX_GDAL_PYTHON") + " " + ::qv::testing::source_file("tests/py/cog/write_cog_fixtures.py") + " " +
                                    folder_->path().string() + " >/dev/null 2>&1";
        written_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        MosaicProbeTest::SetUp();
        ASSERT_TRUE(written_) << "GDAL could not write the fixtures (gdal-bin, python3-gdal)";
    }

    static inline qv::testing::TempDir* folder_ = nullptr;
    static inline bool written_ = false;
    foundation::memory::AllocationOwner owner_;
};

TEST_P(CogStreamingTest, ResidentTilesHoldTheHeightsOfTheCog) {
    // Heights 3 x column + 5 x row over lon 10..11, lat 45..46.
    auto reader = geo::cog::CogHeightReader::open((folder_->path() / "plane_f32.tif").string(), {});
    ASSERT_TRUE(reader.ok()) << reader.error().structured();

    HeightStreamingConfig config;
    config.ring_count = 1;
    config.ring_resolution = 4;
    config.terrain_extent_m = 1000.0f;
    config.lod = 10;
    config.tile_resolution = kCogTileRes;
    config.max_in_flight = 16;
    config.pool_size = 2;
    config.globe = true;
    config.max_resident_bytes = 400000;
    auto runtime = HeightVtFamilyRuntime::create(device(), queue(), owner_, config, *reader);
    ASSERT_TRUE(runtime.ok()) << runtime.error().full_text();

    // Above lon 10.37, lat 45.44: the middle of level-10 tile (541, 253),
    // which lies wholly inside the file.
    const double lon = 10.37 * std::numbers::pi / 180.0, lat = 45.44 * std::numbers::pi / 180.0;
    const auto at = [&](double radius) {
        return foundation::math::DVec3{radius * std::cos(lat) * std::cos(lon), radius * std::cos(lat) * std::sin(lon),
                            radius * std::sin(lat)};
    };
    HeightStreamingStats stats;
    for (int step = 0; step < 80; ++step) {
        auto stepped = (*runtime)->stream_step_globe(at(kGlobeStreamingRadius + 3000.0), at(kGlobeStreamingRadius), {}, 16);
        ASSERT_TRUE(stepped.ok()) << stepped.error().full_text();
        stats = *stepped;
        if (stats.converged && stats.loaded_ring_tiles == stats.required_leaf_tiles) break;
        ASSERT_TRUE((*runtime)->wait_for_progress().ok());
    }
    ASSERT_TRUE(stats.converged);
    ASSERT_TRUE((*runtime)->wait_for_progress().ok());
    const TileId target{10, 541, 253};
    EXPECT_EQ(stats.required_leaf_tiles, 1u);
    ASSERT_TRUE((*runtime)->resident_fine().contains(target));

    const auto texels = read_texels((*runtime)->mosaic());
    const std::uint32_t width = (*runtime)->mosaic().state().width();
    std::size_t compared = 0;
    for (const auto& page : (*runtime)->mosaic().residency().entries()) {
        auto expected = (*reader)->read_height_tile_covered(page.tile, kCogTileRes, kCogTileRes);
        ASSERT_TRUE(expected.ok()) << page.tile.debug();
        for (std::uint32_t y = 0; y < kCogTileRes; ++y)
            for (std::uint32_t x = 0; x < kCogTileRes; ++x) {
                const auto [h, c] =
                    texels[(page.slot.y * kCogTileRes + y) * width + page.slot.x * kCogTileRes + x];
                ASSERT_EQ(h, expected->heights[y * kCogTileRes + x]) << page.tile.debug() << " " << x << "," << y;
                ASSERT_EQ(c, expected->coverage[y * kCogTileRes + x] / 255.0f) << page.tile.debug();
            }
        compared += 1;
    }
    // The target and its ten ancestors.
    EXPECT_EQ(compared, 11u);
    // The target lies inside the file: covered everywhere, and on the
    // plane's slopes (heights grow southwards and eastwards).
    const MosaicSlot slot = *(*runtime)->mosaic().residency().slot_of(target);
    const auto texel = [&](std::uint32_t x, std::uint32_t y) {
        return texels[(slot.y * kCogTileRes + y) * width + slot.x * kCogTileRes + x];
    };
    EXPECT_EQ(texel(0, 0).second, 1.0f);
    EXPECT_GT(texel(7, 0).first, texel(0, 0).first);
    EXPECT_GT(texel(0, 7).first, texel(0, 0).first);
}

QV_GPU_TEST_ON_BACKENDS(CogStreamingTest);

}  // namespace
}  // namespace qv::terrain::height_streaming
