#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "terrain/globe_scene/overview_seed.hpp"
#include "terrain/globe_scene/source_tiles.hpp"

namespace qv::terrain::globe_scene {
namespace {

using geo::height_tiles::TileId;
constexpr double kSrcNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GlobeTiles, TargetTileCornersAndNaN) {
    struct Case {
        std::uint32_t level;
        double lon, lat;
        TileId tile;
    };
    const Case cases[] = {
        {10, 180.0, -90.0, {10, 1023, 1023}},
        {10, -180.0, 90.0, {10, 0, 0}},
        {10, kSrcNaN, 45.0, {10, 0, 256}},
        {10, 0.0, kSrcNaN, {10, 512, 0}},
        {0, 86.925, 27.988, {0, 0, 0}},
        {13, 86.925, 27.988, {13, static_cast<std::uint32_t>(std::floor((86.925 + 180.0) / 360.0 * 8192)),
                              static_cast<std::uint32_t>(std::floor((90.0 - 27.988) / 180.0 * 8192))}},
        {10, 1e300, -1e300, {10, 1023, 1023}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tile.debug());
        EXPECT_EQ(target_tile(c.level, c.lon, c.lat), c.tile);
    }
}

TEST(GlobeTiles, WholeGlobeGivesTheLevelFourTilesNearestFirst) {
    const auto tiles = context_tiles({-180.0, -90.0, 180.0, 90.0}, 14, 86.925, 27.988);
    ASSERT_EQ(tiles.size(), 256u);
    EXPECT_EQ(tiles.front(), target_tile(4, 86.925, 27.988));
    std::int64_t previous = -1;
    for (const auto& t : tiles) {
        EXPECT_EQ(t.lod, 4u);
        const std::int64_t dx = std::int64_t{t.x} - tiles.front().x, dy = std::int64_t{t.y} - tiles.front().y;
        EXPECT_GE(dx * dx + dy * dy, previous);
        previous = dx * dx + dy * dy;
    }
}

TEST(GlobeTiles, BoundsInsideOneTileGiveThatTile) {
    // A level-11 tile holds (86.925, 27.988); bounds well inside it.
    const TileId t = target_tile(11, 86.925, 27.988);
    const double w = -180.0 + 360.0 * t.x / 2048.0, n = 90.0 - 180.0 * t.y / 2048.0;
    const auto tiles = context_tiles({w + 0.01, n - 0.05, w + 0.1, n - 0.01}, 14, 86.925, 27.988);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles.front(), (TileId{11, t.x, t.y}));
}

TEST(GlobeTiles, DegenerateBoundsGiveNothing) {
    EXPECT_TRUE(context_tiles({10.0, 0.0, 10.0, 5.0}, 14, 10.0, 1.0).empty());
    EXPECT_TRUE(context_tiles({0.0, 5.0, 10.0, 5.0}, 14, 1.0, 5.0).empty());
    EXPECT_TRUE(context_tiles({0.0, kSrcNaN, 10.0, 5.0}, 14, 1.0, 1.0).empty());
}

TEST(GlobeTiles, EqualDistancesAreOrderedByRowThenColumn) {
    // Level 5 tiles (4..6, 4..6) around the target tile (5, 5).
    const double step_x = 360.0 / 32.0, step_y = 180.0 / 32.0;
    const double west = -180.0 + 4 * step_x + 1e-6, east = -180.0 + 7 * step_x - 1e-6;
    const double north = 90.0 - 4 * step_y - 1e-6, south = 90.0 - 7 * step_y + 1e-6;
    const double lon = -180.0 + 5.5 * step_x, lat = 90.0 - 5.5 * step_y;
    const auto tiles = context_tiles({west, south, east, north}, 8, lon, lat);
    ASSERT_EQ(tiles.size(), 9u);
    const TileId expected[] = {{5, 5, 5}, {5, 5, 4}, {5, 4, 5}, {5, 6, 5}, {5, 5, 6},
                               {5, 4, 4}, {5, 6, 4}, {5, 4, 6}, {5, 6, 6}};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(tiles[i], expected[i]) << i;
}

TEST(GlobeSourceTexts, CoverageAndSourceErrors) {
    EXPECT_EQ(coverage_error_text("dem.tif", "Everest", {86.0, 27.0, 88.0, 29.0}, 0.0, 0.0),
              "target Everest at (0, 0) is outside georeferenced coverage (86.0, 27.0, 88.0, 29.0) of COG source dem.tif");
    EXPECT_EQ(coverage_error_text("s", "t", {-180.0, -90.0, 180.0, 90.0}, 86.925, 27.5),
              "target t at (86.925, 27.5) is outside georeferenced coverage (-180.0, -90.0, 180.0, 90.0) of COG source s");
    EXPECT_EQ(source_error_text("missing.tif", " Everest ", 86.925, 27.0, "boom"),
              "failed to open RIDEV COG source missing.tif for target  Everest  at (86.925, 27): boom");
}

// A COG stand-in: every tile covered with constant heights, except what the
// test marks.
struct FakeSource {
    std::map<std::pair<TileId, std::uint32_t>, geo::height_tiles::HeightRead> overrides;
    std::vector<std::pair<TileId, std::uint32_t>> reads;
    std::optional<geo::cog::CogError> error;

    CoveredTileRead reader() {
        return [this](const TileId& tile, std::uint32_t resolution) -> geo::cog::CogResult<geo::height_tiles::HeightRead> {
            reads.emplace_back(tile, resolution);
            if (error) return unexpected(*error);
            const auto it = overrides.find({tile, resolution});
            if (it != overrides.end()) return it->second;
            const std::size_t n = std::size_t{resolution} * resolution;
            return geo::height_tiles::HeightRead{std::vector<float>(n, 100.0f), std::vector<std::uint8_t>(n, 255)};
        };
    }
    void set(const TileId& tile, std::uint32_t resolution, std::size_t sample, float height, std::uint8_t coverage) {
        const std::size_t n = std::size_t{resolution} * resolution;
        geo::height_tiles::HeightRead read{std::vector<float>(n, 100.0f), std::vector<std::uint8_t>(n, 255)};
        read.heights[sample] = height;
        read.coverage[sample] = coverage;
        overrides[{tile, resolution}] = std::move(read);
    }
};

TEST(GlobeSeeds, CoverageAndHeightRulesDecideCovered) {
    const TileId tile{12, 3000, 1300};
    struct Case {
        float height;
        std::uint8_t coverage;
        bool covered;
    };
    const Case cases[] = {
        {100.0f, 254, false},
        {65536.0f, 255, true},
        {-65536.0f, 255, true},
        {65536.5f, 255, false},
        {std::numeric_limits<float>::quiet_NaN(), 255, false},
        {std::numeric_limits<float>::infinity(), 255, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.coverage));
        FakeSource source;
        source.set(tile, 96, 4000, c.height, c.coverage);
        const auto seed = read_covered_seed(source.reader(), tile, 96);
        ASSERT_TRUE(seed.ok());
        EXPECT_EQ(std::holds_alternative<OverviewSeed>(seed.value()), c.covered);
        if (c.covered) {
            const auto& s = std::get<OverviewSeed>(seed.value());
            EXPECT_EQ(s.resolution, 96u);
            EXPECT_EQ(s.heights.size(), 96u * 96u);
            EXPECT_EQ(s.heights[4000], c.height);
            EXPECT_EQ(s.tile, tile);
        }
    }
}

TEST(GlobeSeeds, ReadErrorsAndShortReads) {
    FakeSource source;
    source.error = geo::cog::CogError::tile_not_found(3, 0, 2);
    const auto failed = read_covered_seed(source.reader(), TileId{12, 1, 1}, 96);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "COG height read failed: TileNotFound { x: 3, y: 0, lod: 2 }");

    FakeSource short_source;
    short_source.overrides[{TileId{12, 1, 1}, 96}] = geo::height_tiles::HeightRead{{1.0f}, {255}};
    const auto short_read = read_covered_seed(short_source.reader(), TileId{12, 1, 1}, 96);
    ASSERT_TRUE(short_read.ok());
    EXPECT_TRUE(std::holds_alternative<NotCovered>(short_read.value()));
}

TEST(GlobeSeeds, ResampledResolutionFollowsSixtyMetreSpacing) {
    EXPECT_EQ(resampled_resolution(5700.0), 96u);
    EXPECT_EQ(resampled_resolution(5760.0), 97u);
    EXPECT_EQ(resampled_resolution(100000.0), 1668u);
    EXPECT_EQ(resampled_resolution(kSrcNaN), 1u);
    EXPECT_EQ(resampled_resolution(1e40), std::numeric_limits<std::uint32_t>::max());
}

TEST(GlobeSeeds, SmallTileKeepsNinetySixSamples) {
    // Level 12 near the pole is narrower than 5700 m in both directions once
    // clamped: ns is 180/4096 degrees = 4886 m, ew smaller at 80 degrees.
    FakeSource source;
    for (std::uint32_t level = 10; level < 12; ++level)
        source.set(target_tile(level, 10.0, 80.0), 96, 0, 0.0f, 0);
    const auto loaded = load_covered_overview(source.reader(), 10.0, 80.0);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->level, 12u);
    EXPECT_EQ(loaded->seed.resolution, 96u);
    EXPECT_EQ(source.reads.back().second, 96u);
}

TEST(GlobeSeeds, WideTileIsReReadAtTheClampedSpan) {
    // Level 10 at the equator spans 39 km east-west and 19.5 km north-south.
    FakeSource source;
    const auto loaded = load_covered_overview(source.reader(), 0.1, 0.1);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->level, 10u);
    const double span = clamped_ground_span_m(loaded->seed.lonlat_bounds, 0.1);
    EXPECT_NEAR(span, 360.0 / 1024.0 * 0.017453292519943295 * 6371000.0 * std::cos(0.1 * 0.017453292519943295), 1e-6);
    EXPECT_EQ(loaded->seed.resolution, resampled_resolution(span));
    EXPECT_EQ(loaded->seed.heights.size(), std::size_t{loaded->seed.resolution} * loaded->seed.resolution);
    ASSERT_EQ(source.reads.size(), 2u);
    EXPECT_EQ(source.reads[0].second, 96u);
}

TEST(GlobeSeeds, ClampedHundredKilometreSpanReadsAt1668) {
    // The whole-globe bounds clamp to 100 km.
    EXPECT_EQ(resampled_resolution(clamped_ground_span_m({-180.0, -90.0, 180.0, 90.0}, 0.0)), 1668u);
    EXPECT_EQ(clamped_ground_span_m({0.0, 0.0, 0.001, 0.001}, 0.0), 1000.0);
}

TEST(GlobeSeeds, FinerReadNotCoveredMovesToTheNextLevel) {
    FakeSource source;
    const TileId l10 = target_tile(10, 0.1, 0.1);
    const std::uint32_t k = resampled_resolution(clamped_ground_span_m(
        {-180.0 + 360.0 * l10.x / 1024, 90.0 - 180.0 * (l10.y + 1) / 1024, -180.0 + 360.0 * (l10.x + 1) / 1024,
         90.0 - 180.0 * l10.y / 1024},
        0.1));
    source.set(l10, k, 7, 0.0f, 0);
    const auto loaded = load_covered_overview(source.reader(), 0.1, 0.1);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->level, 11u);
}

TEST(GlobeSeeds, NoCoveredLevelRefusesToFabricate) {
    FakeSource source;
    for (std::uint32_t level = 10; level <= 14; ++level)
        source.set(target_tile(level, 86.925, 27.988), 96, 0, 0.0f, 0);
    const auto loaded = load_covered_overview(source.reader(), 86.925, 27.988);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(),
              "target (86.925000, 27.988000) has no fully covered finite COG tile at LOD 10..=14; refusing to "
              "fabricate overview heights");
    EXPECT_EQ(source.reads.size(), 5u);
}

TEST(GlobeSeeds, CacheHoldsEachTileOnceAndRefusesAWrongKey) {
    OverviewSeed first{std::vector<float>(4, 1.0f), {0, 0, 1, 1}, TileId{10, 1, 2}, 2};
    OverviewSeedCache cache(first);
    EXPECT_TRUE(cache.contains(TileId{10, 1, 2}));
    OverviewSeed other = first;
    other.heights.assign(4, 2.0f);
    ASSERT_TRUE(cache.insert(TileId{10, 1, 2}, other).ok());
    EXPECT_EQ(cache.find(TileId{10, 1, 2})->heights[0], 1.0f);  // the first seed stays
    const auto refused = cache.insert(TileId{11, 1, 2}, other);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "overview loader returned tile TileId { lod: 10, x: 1, y: 2 } for requested tile TileId { lod: 11, x: 1, "
              "y: 2 }");
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace qv::terrain::globe_scene

namespace qv::terrain::globe_scene {
namespace {

// A 3 x 3 seed over lon 10..12, lat 40..42 whose height names its sample:
// 10 * row + column.
OverviewSeed numbered_seed() {
    OverviewSeed seed{{}, {10.0, 40.0, 12.0, 42.0}, geo::height_tiles::TileId{10, 0, 0}, 3};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) seed.heights.push_back(10.0f * row + column);
    return seed;
}

TEST(GlobeSeedSampling, EdgesSampleTheirRowsAndColumns) {
    const OverviewSeed seed = numbered_seed();
    struct Case {
        double lon, lat;
        float height;
    };
    const Case cases[] = {
        {10.0, 42.0, 0.0f},   // north-west corner: row 0, column 0
        {10.0, 41.0, 10.0f},  // western edge: column 0
        {11.0, 42.0, 1.0f},   // northern edge: row 0
        {12.0, 40.0, 22.0f},  // south-east corner: x1 = x0, y1 = y0
        {11.5, 40.5, 16.5f},  // between samples
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lon) + " " + std::to_string(c.lat));
        const auto h = sample_seed_height(seed, c.lon, c.lat);
        ASSERT_TRUE(h.ok()) << h.error();
        EXPECT_FLOAT_EQ(*h, c.height);
    }
}

TEST(GlobeSeedSampling, RefusesPointsOutsideAndInconsistentSeeds) {
    OverviewSeed seed = numbered_seed();
    const auto outside = sample_seed_height(seed, 9.5, 41.0);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error(), "coordinate (9.5, 41) is outside overview bounds (10.0, 40.0, 12.0, 42.0)");
    EXPECT_FALSE(sample_seed_height(seed, std::numeric_limits<double>::quiet_NaN(), 41.0).ok());
    seed.heights.pop_back();
    EXPECT_EQ(sample_seed_height(seed, 11.0, 41.0).error(), "overview height dimensions are inconsistent");
    OverviewSeed single{{5.0f}, {10.0, 40.0, 12.0, 42.0}, geo::height_tiles::TileId{10, 0, 0}, 1};
    EXPECT_EQ(sample_seed_height(single, 11.0, 41.0).error(), "overview height dimensions are inconsistent");
    OverviewSeed nan_seed = numbered_seed();
    nan_seed.heights[4] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(sample_seed_height(nan_seed, 11.0, 41.0).error(), "overview target height is not finite");
}

}  // namespace
}  // namespace qv::terrain::globe_scene

namespace qv::terrain::globe_scene {
namespace {

TEST(GlobeSeeds, ReReadNeverExceedsTheStreamingsRoom) {
    // Level 10 at the equator wants 570 samples; with room for 400 the
    // re-read stops there.
    FakeSource source;
    const auto loaded = load_covered_overview(source.reader(), 0.1, 0.1, 400);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->seed.resolution, 400u);
    EXPECT_EQ(source.reads.back().second, 400u);
    // Room below 96 keeps the 96-sample read.
    EXPECT_EQ(load_covered_overview(source.reader(), 0.1, 0.1, 50)->seed.resolution, 96u);
}

}  // namespace
}  // namespace qv::terrain::globe_scene
