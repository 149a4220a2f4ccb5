// The COG height reader on hand-built GeoTIFFs: opening and its refusals,
// tile reads through the decoded-tile cache, hostile tile records, and the
// covered reads of global quadtree tiles (level choice, edges, no data).
#include "geo/cog/cog_height_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "formats/height_codec/encode.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_builder.hpp"

namespace qv::geo::cog {
namespace {

using formats::tiff::testing::TiffBuilder;

using namespace formats::tiff::testing::tiff_tags;

// Places a level on the globe. With the defaults, 100 samples of 0.01 degrees make an image of one
// degree, lon 10-11 and lat 45-46, which the tile numbers in the tests below rely on.
struct Georef {
    double lon0 = 10.0, lat0 = 46.0;  // top-left corner
    double scale_x = 0.01, scale_y = 0.01;
    std::uint16_t key = 2048;  // 2048 geographic, 3072 projected
    std::uint16_t epsg = 4326;
};

// One level: its size, tiles, samples (float32, uncompressed) and
// optionally a georeference and a no-data value.
struct Level {
    std::uint32_t width = 0, height = 0, tile_width = 16, tile_height = 16;
    // Takes column and row, and is called only for samples inside the image. It has to be set:
    // calling an empty std::function throws.
    std::function<float(std::uint32_t, std::uint32_t)> value;
    // Left empty, the level gets no georeference tags at all, which is how overviews and the
    // unplaceable file are made.
    std::optional<Georef> georef;
    std::optional<std::string> nodata;
};

// Returns the level's tiles back to back, row by row from the top left, and appends one byte count
// per tile to `sizes`. build_cog derives the tile offsets from those counts, so both must keep the
// same order.
std::vector<std::uint8_t> float_tiles(const Level& level, std::vector<std::uint64_t>& sizes) {
    std::vector<std::uint8_t> out;
    // Rounds up, so a partly filled tile at the edge counts: 100 samples in tiles of 16 give 115 /
    // 16 = 7 tiles across.
    const std::uint32_t across = (level.width + level.tile_width - 1) / level.tile_width;
    const std::uint32_t down = (level.height + level.tile_height - 1) / level.tile_height;
    for (std::uint32_t ty = 0; ty < down; ++ty) {
        for (std::uint32_t tx = 0; tx < across; ++tx) {
            for (std::uint32_t y = 0; y < level.tile_height; ++y) {
                for (std::uint32_t x = 0; x < level.tile_width; ++x) {
                    const std::uint32_t px = tx * level.tile_width + x, py = ty * level.tile_height + y;
                    // Edge tiles are stored at full size. In tile column 6 of a 100-wide image, px
                    // runs from 96 to 111, and the samples from 100 on are zero padding.
                    const float v = px < level.width && py < level.height ? level.value(px, py) : 0.0f;
                    std::uint32_t bits;
                    std::memcpy(&bits, &v, 4);
                    // Shifting the bits out lowest byte first gives little-endian samples whatever
                    // the byte order of the host, in line with the file around them.
                    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
                }
            }
            sizes.push_back(std::uint64_t{level.tile_width} * level.tile_height * 4);
        }
    }
    return out;
}

// A little-endian GeoTIFF of the levels, tile data after the IFDs.
std::vector<std::uint8_t> build_cog(const std::vector<Level>& levels) {
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<std::vector<std::uint64_t>> sizes(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) data.push_back(float_tiles(levels[i], sizes[i]));
    // Builds the header and IFDs alone, for tile data that will begin at `data_start`. The offsets
    // must be known before the IFDs are written, yet the data's start depends on how long the IFDs
    // are, hence the two calls below.
    const auto make = [&](std::uint64_t data_start) {
        TiffBuilder b(false, false);
        // Runs on across the levels, in the order in which their data is appended at the end. A
        // first level of 100 x 100 has 49 tiles of 1024 bytes, so the second level's data begins
        // 50176 bytes after `data_start`.
        std::uint64_t at = data_start;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const Level& level = levels[i];
            std::vector<std::uint64_t> offsets;
            for (auto size : sizes[i]) {
                offsets.push_back(at);
                at += size;
            }
            b.ifd()
                .longs(kWidth, {level.width})
                .longs(kHeight, {level.height})
                .shorts(kBits, {32})
                .shorts(kCompression, {1})
                .longs(kTileWidth, {level.tile_width})
                .longs(kTileLength, {level.tile_height})
                .long8s(kTileOffsets, offsets)
                .long8s(kTileByteCounts, sizes[i])
                .shorts(kSampleFormat, {3});
            if (level.georef) {
                const Georef& g = *level.georef;
                // The tiepoint ties raster position (0, 0) to the top-left corner, and the scale
                // gives the size of a pixel. The first four shorts are the key directory's header,
                // announcing one key; the next four are that key with its value stored inline.
                b.doubles(kPixelScale, {g.scale_x, g.scale_y, 0})
                    .doubles(kTiepoint, {0, 0, 0, g.lon0, g.lat0, 0})
                    .shorts(kGeoKeys, {1, 1, 0, 1, g.key, 0, 1, g.epsg});
            }
            // A TIFF ASCII value ends with a NUL that counts towards its length. It is appended as
            // a one-character string because adding the literal "\0" would append nothing.
            if (level.nodata) b.ascii(kNodata, *level.nodata + std::string(1, '\0'));
        }
        return b.build();
    };
    // This build only measures the length of the IFDs; its offsets are thrown away.
    std::vector<std::uint8_t> file = make(0);
    const std::uint64_t start = file.size() + 16;  // the second build has the same layout
    file = make(start);
    // Fills the 16-byte gap after the IFDs with zeros, so that the first tile lands exactly on the
    // offset already written for it.
    file.resize(start);
    for (const auto& bytes : data) file.insert(file.end(), bytes.begin(), bytes.end());
    return file;
}

// A square float32 image of `side` samples over lon 10-11 and lat 45-46 in
// tiles of `tile`, every one of which is stored as the same `data` after
// the IFD.
std::vector<std::uint8_t> one_degree_image(std::uint32_t side, std::uint32_t tile, std::uint16_t compression,
                                           const std::vector<std::uint8_t>& data, std::uint16_t predictor = 1) {
    // One record per tile, though the data is stored once: 4096 samples in tiles of 64 give 64 x
    // 64 = 4096 records that all point at the same bytes.
    const std::size_t tiles = std::size_t{(side + tile - 1) / tile} * ((side + tile - 1) / tile);
    const auto make = [&](std::uint64_t data_at) {
        TiffBuilder b(false, false);
        b.ifd()
            .longs(kWidth, {side})
            .longs(kHeight, {side})
            .shorts(kBits, {32})
            .shorts(kCompression, {compression})
            .shorts(kPredictor, {predictor})
            .longs(kTileWidth, {tile})
            .longs(kTileLength, {tile})
            .long8s(kTileOffsets, std::vector<std::uint64_t>(tiles, data_at))
            .long8s(kTileByteCounts, std::vector<std::uint64_t>(tiles, data.size()))
            .shorts(kSampleFormat, {3})
            .doubles(kPixelScale, {1.0 / side, 1.0 / side, 0})
            .doubles(kTiepoint, {0, 0, 0, 10, 46, 0})
            .shorts(kGeoKeys, {1, 1, 0, 1, 2048, 0, 1, 4326});
        return b.build();
    };
    std::vector<std::uint8_t> file = make(0);
    const std::uint64_t data_at = file.size() + 16;  // the second build has the same layout
    file = make(data_at);
    file.resize(data_at);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// 100 x 100 samples over lon 10-11, lat 45-46, value 1000 + column.
Level columns_level() {
    // The value ignores the row, so a height read back names its column: 1099 can only come from
    // the last one.
    return {100, 100, 16, 16, [](std::uint32_t x, std::uint32_t) { return 1000.0f + float(x); }, Georef{}, {}};
}

// Puts the built bytes into the test's temporary folder and opens them by path, so the tests go
// through the reader's handling of local files.
class CogHeightReaderTest : public qv::testing::TempDirTest {
protected:
    CogHeightReaderTest() : TempDirTest("cog-reader") {}

    std::string write(const std::vector<std::uint8_t>& bytes) {
        const auto file = path("f" + std::to_string(files_++) + ".tif");
        qv::testing::write_file(file, bytes);
        return file;
    }
    CogResult<std::shared_ptr<CogHeightReader>> open(const std::vector<std::uint8_t>& bytes) {
        return CogHeightReader::open(write(bytes), {});
    }

    // Numbers the files f0.tif, f1.tif and so on, so a test that opens several in a loop never
    // overwrites one that it wrote before.
    int files_ = 0;
};

// A file must be placed on the globe when it is opened: a missing georeference, an impossible
// latitude and an unknown coordinate system all fail in open(), before a tile is asked for.
TEST_F(CogHeightReaderTest, OpeningRefusesFilesItCannotPlace) {
    Level no_georef = columns_level();
    no_georef.georef.reset();
    Level polar = columns_level();
    polar.georef->lat0 = 91.0;  // top edge past the pole
    polar.georef->lon0 = 10.0;
    Level swiss = columns_level();
    swiss.georef = Georef{2600000.0, 1200000.0, 10.0, 10.0, 3072, 2056};

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"no georeference", build_cog({no_georef}), "Invalid IFD: COG lacks required GeoTIFF transform/CRS metadata"},
        {"latitude 91", build_cog({polar}), "Invalid IFD: COG georeference produced invalid planetary longitude/latitude"},
        {"unsupported CRS", build_cog({swiss}),
         "Invalid IFD: unsupported COG CRS: EPSG:2056 is not a supported coordinate system (EPSG:4326, EPSG:3857 "
         "and the WGS 84 UTM zones are)"},
    };
    for (const Case& c : cases) {
        auto reader = open(c.bytes);
        // Leaves the test on an unexpected success, since the next line asks for an error that
        // such a result does not hold.
        ASSERT_FALSE(reader.ok()) << c.name;
        EXPECT_EQ(reader.error().text(), c.message) << c.name;
    }
    for (const std::string& source : {path("missing.tif"), "file://" + path("missing.tif")}) {
        auto missing = CogHeightReader::open(source, {});
        ASSERT_FALSE(missing.ok());
        // rfind with position 0 tests for a prefix. The rest of the message is the system's own
        // reason and is left unchecked.
        EXPECT_EQ(missing.error().text().rfind("Invalid IFD: cannot stat local COG path \"" + path("missing.tif") +
                                                   "\": ",
                                               0),
                  0u)
            << missing.error().text();
    }
}

TEST_F(CogHeightReaderTest, BoundsUseTheSizeOfTheImageTheGeoreferenceBelongsTo) {
    // A full image without georeference, then a tenth-size one that has it:
    // its 0.01-degree pixels cover one degree, not ten.
    Level full{1000, 1000, 256, 256, [](std::uint32_t, std::uint32_t) { return 0.0f; }, {}, {}};
    auto reader = open(build_cog({full, columns_level()}));
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    const auto& b = (*reader)->bounds();
    // The order is west, south, east, north. Had the width and height of the 1000-sample image
    // been used, east would come out as 20 and south as 36.
    EXPECT_NEAR(b[0], 10.0, 1e-12);
    EXPECT_NEAR(b[1], 45.0, 1e-12);
    EXPECT_NEAR(b[2], 11.0, 1e-12);
    EXPECT_NEAR(b[3], 46.0, 1e-12);
}

TEST_F(CogHeightReaderTest, ATileReadTwiceIsFetchedAndDecodedOnce) {
    auto reader = open(build_cog({columns_level()}));
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    const CogHeightReader& cog = **reader;
    auto first = cog.read_tile(6, 6, 0);  // the corner tile: 4 of its 16 columns lie in the image
    ASSERT_TRUE(first.ok()) << first.error().text();
    // A tile at the edge comes back whole, 16 x 16 samples with the padding included; cutting it
    // to the image is left to the caller.
    ASSERT_EQ(first->size(), 256u);
    // Tile column 6 starts at image column 6 * 16 = 96, hence 1096. Index 3 is column 99, the last
    // one in the image.
    EXPECT_EQ((*first)[0], 1096.0f);
    EXPECT_EQ((*first)[3], 1099.0f);
    // Taken after the first read, so the fetches made for opening and for that read drop out and
    // only a fetch by the second read would show.
    const auto fetches = cog.range_reader().stats().fetch_count.load();
    auto second = cog.read_tile(6, 6, 0);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(cog.range_reader().stats().fetch_count.load(), fetches);
    const TileCacheStats stats = cog.tile_cache().stats();
    EXPECT_EQ(stats.misses, 1u);
    EXPECT_EQ(stats.hits, 1u);
    // The cache is charged for decoded heights, four bytes a sample, not for stored bytes.
    EXPECT_EQ(stats.used_bytes, 256u * 4);
}

TEST_F(CogHeightReaderTest, ReadTileTakesTheIfdOfTheRequestedLevel) {
    Level overview{50, 50, 16, 16, [](std::uint32_t, std::uint32_t) { return 7.0f; }, {}, {}};
    auto reader = open(build_cog({columns_level(), overview}));
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    auto tile = (*reader)->read_tile(3, 3, 1);  // exists only in the overview's 4 x 4 grid
    ASSERT_TRUE(tile.ok()) << tile.error().text();
    // Read from level 0, this tile would start at column 48 with the height 1048, so a 7 can only
    // come from the overview.
    EXPECT_EQ((*tile)[0], 7.0f);
    struct Case {
        std::uint32_t x, y, lod;
        std::string structured;
    };
    // Each request lies one step past a limit. Level 0 has tile columns 0 to 6. Row 4 exists in
    // level 0 but not in the overview, so the check must use the grid of the requested level. A
    // level with no IFD is a different kind of error from a missing tile.
    const Case cases[] = {
        {7, 0, 0, "TileNotFound { x: 7, y: 0, lod: 0 }"},
        {0, 4, 1, "TileNotFound { x: 0, y: 4, lod: 1 }"},
        {0, 0, 2, "InvalidIfd(\"IFD level 2 not found\")"},
    };
    for (const Case& c : cases) {
        auto missing = (*reader)->read_tile(c.x, c.y, c.lod);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().structured(), c.structured);
    }
}

TEST_F(CogHeightReaderTest, HostileTileRecordsAreRefusedBeforeAllocating) {
    // Writes a file with a valid georeference and a single tile record whose side, compression,
    // offset and count the case chooses. The sides used are at least 128, so one tile holds the
    // whole 100 x 100 image.
    const auto file_with = [](std::uint32_t tile_side, std::uint16_t compression, std::uint64_t offset,
                              std::uint64_t count, std::uint16_t bits = 32) {
        TiffBuilder b(false, false);
        b.ifd()
            .longs(kWidth, {100})
            .longs(kHeight, {100})
            .shorts(kBits, {bits})
            .shorts(kCompression, {compression})
            .longs(kTileWidth, {tile_side})
            .longs(kTileLength, {tile_side})
            .long8s(kTileOffsets, {offset})
            .long8s(kTileByteCounts, {count})
            .shorts(kSampleFormat, {3})
            .doubles(kPixelScale, {0.01, 0.01, 0})
            .doubles(kTiepoint, {0, 0, 0, 10, 46, 0})
            .shorts(kGeoKeys, {1, 1, 0, 1, 2048, 0, 1, 4326});
        auto bytes = b.build();
        // Filler for the records to point into: 1000 bytes from offset 16 lie inside the file, so
        // such a case is refused for its own reason and not for running past the end.
        bytes.resize(bytes.size() + 4096, 0x11);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // The limit is 256 MiB. A 16384-square float tile needs four times that. For the tile of
    // doubles, 2^31 * 2^31 * 8 is 2^65, which wraps to 0 in 64 bits and would slip under the limit
    // unless the overflow is caught. The record of 1 GiB also runs past the file's end, but its
    // message shows that the stored size is judged first. A 128-square float tile takes 128 * 128
    // * 4 = 65536 bytes.
    const Case cases[] = {
        {"a 16384-square float tile", file_with(16384, 8, 16, 100),
         "Invalid IFD: tile 16384x16384 of 32-bit samples exceeds the 268435456-byte decode limit"},
        // 256 MiB of bytes, but four times that once they are float heights.
        {"a 16384-square byte tile", file_with(16384, 8, 16, 100, 8),
         "Invalid IFD: tile 16384x16384 of 8-bit samples exceeds the 268435456-byte decode limit"},
        {"the largest tile of doubles", file_with(0x80000000u, 8, 16, 100, 64),
         "Invalid IFD: tile 2147483648x2147483648 of 64-bit samples exceeds the 268435456-byte decode limit"},
        {"more stored bytes than a tile can need", file_with(128, 8, 16, 1u << 30),
         "Invalid IFD: tile (0, 0) stores 1073741824 bytes, more than a 65536-byte tile can need"},
        {"a short uncompressed tile", file_with(128, 1, 16, 1000), "Invalid IFD: Data too short: 1000 < 65536"},
        {"a tile past the end of the file", file_with(128, 8, 1u << 20, 1000),
         "Invalid byte range: offset=1048576, length=1000, file_size="},
        {"the height codec over 16-bit samples", file_with(128, 65003, 16, 100, 16),
         "Invalid IFD: QVXZ TIFF tiles require 32-bit floating-point sample metadata"},
        {"a damaged height codec tile", file_with(128, 65003, 16, 100), "Decompression failed: "},
        {"12-bit samples", file_with(128, 1, 16, 100, 12), "Unsupported sample format: bits=12, format=3"},
    };
    for (const Case& c : cases) {
        auto reader = open(c.bytes);
        // Opening succeeds in every case: the tile record is judged when its tile is read, so a
        // bad one does not keep the file from opening.
        ASSERT_TRUE(reader.ok()) << c.name << ": " << reader.error().text();
        auto tile = (*reader)->read_tile(0, 0, 0);
        ASSERT_FALSE(tile.ok()) << c.name;
        // Only the beginning is compared, because some messages go on with the file's size or the
        // decoder's own reason.
        EXPECT_EQ(tile.error().text().rfind(c.message, 0), 0u) << c.name << ": " << tile.error().text();
        // A refused tile must leave nothing behind in the cache, or a later read could be served
        // from it.
        EXPECT_EQ((*reader)->tile_cache().stats().used_bytes, 0u) << c.name;
    }
}

TEST_F(CogHeightReaderTest, HeightCodecTilesReadLikeAnyOther) {
    // One 64 x 64 tile of the engine's height codec, value 1000 + column,
    // within 0.05; the predictor tag (2) does not apply to such tiles.
    std::vector<float> values(64 * 64);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1000.0f + float(i % 64);
    formats::height_codec::EncodeOptions options;
    options.epsilon = 0.05f;
    auto container = formats::height_codec::encode::encode_dem_with_threads(values, 64, 64, options, 1);
    ASSERT_TRUE(container.ok());
    // The image is as large as its tile, so the container is the only tile. Undoing predictor 2
    // here would add up neighbouring samples along a row and miss the tolerance by far.
    const auto file = one_degree_image(64, 64, 65003, *container, 2);
    auto reader = open(file);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    auto tile = (*reader)->read_tile(0, 0, 0);
    ASSERT_TRUE(tile.ok()) << tile.error().text();
    ASSERT_EQ(tile->size(), values.size());
    // 97 shares no factor with the width of 64, so the 43 samples checked fall in changing
    // columns: 0, 33, 2, 35 and so on.
    for (std::size_t i = 0; i < values.size(); i += 97) EXPECT_NEAR((*tile)[i], values[i], 0.05f) << i;
}

TEST_F(CogHeightReaderTest, CoveredReadsTakeTheCoarsestLevelThatResolvesTheRequest) {
    // Level 0 holds 100 everywhere, the half-size overview 200.
    Level full{100, 100, 16, 16, [](std::uint32_t, std::uint32_t) { return 100.0f; }, Georef{}, {}};
    // Has no georeference of its own; it covers the same degree as the full image with pixels of
    // 0.02 degrees.
    Level half{50, 50, 16, 16, [](std::uint32_t, std::uint32_t) { return 200.0f; }, {}, {}};
    auto reader = open(build_cog({full, half}));
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    // Tile (8, 135, 63) covers lon 9.84-11.25, lat 44.65-45.35: about 35 rows
    // and all 100 columns of the image, in a 256-wide tile.
    struct Case {
        std::uint32_t size;
        float expected;
    };
    // The tile is 1.41 degrees wide. With 8 samples they lie about 0.2 degrees apart, which both
    // levels resolve, so the coarser one is read. With 256 they lie 0.0055 degrees apart, finer
    // than either level, and the finest one has to do.
    for (const Case& c : {Case{8, 200.0f}, Case{256, 100.0f}}) {
        auto read = (*reader)->read_height_tile_covered({8, 135, 63}, c.size, c.size);
        ASSERT_TRUE(read.ok()) << read.error().text();
        std::size_t covered = 0;
        for (std::size_t i = 0; i < read->heights.size(); ++i) {
            if (read->coverage[i] == 0) {
                // An uncovered sample holds height 0, which is also a valid height, so callers
                // must go by the coverage.
                EXPECT_EQ(read->heights[i], 0.0f);
                continue;
            }
            ++covered;
            EXPECT_FLOAT_EQ(read->heights[i], c.expected) << c.size;
        }
        // Without this, a read that covered nothing would pass the loop unchecked.
        EXPECT_GT(covered, 0u) << c.size;
    }
}

TEST_F(CogHeightReaderTest, AFootprintInTheLastColumnStillReadsIt) {
    auto reader = open(build_cog({columns_level()}));
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    // Tile (17, 69540, 32403) starts at lon 10.99731, inside the image's last
    // 0.01-degree column, and reaches past its east edge at lon 11.
    auto read = (*reader)->read_height_tile_covered({17, 69540, 32403}, 4, 4);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // Columns at lon 10.99731, 10.99823 and 10.99914 lie in the image, the last
    // (11.00006) east of it.
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 4; ++c) {
            const std::size_t i = r * 4 + c;
            // Samples sit on both edges of the tile, so four of them divide its width into three
            // steps. That is why the last one falls on the east edge, outside the image.
            EXPECT_EQ(read->coverage[i], c < 3 ? 255 : 0) << r << "," << c;
            if (read->coverage[i]) {
                // The stored tile goes on after column 99 with zero padding, so blending any of it
                // in would pull these heights below 1099.
                EXPECT_FLOAT_EQ(read->heights[i], 1099.0f) << r << "," << c;
            }
        }
    }
}

TEST_F(CogHeightReaderTest, AFineImageWithoutOverviewsIsReadOnlyWhereSamplesFall) {
    // 4096 x 4096 samples over lon 10-11, lat 45-46 in 4096 tiles of 64 x 64,
    // all stored in one place (value 5): whole, the footprint of a root
    // tile would be 64 MiB of decoded heights.
    constexpr std::uint32_t kSide = 4096, kTile = 64;
    // One tile of 64 * 64 * 4 = 16384 bytes serves all 4096 records, which keeps the file small
    // while the image it describes is large.
    std::vector<std::uint8_t> fives;
    const float five = 5.0f;
    for (std::uint32_t i = 0; i < kTile * kTile; ++i) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&five);
        fives.insert(fives.end(), bytes, bytes + 4);
    }
    const auto file = one_degree_image(kSide, kTile, 1, fives);
    auto reader = open(file);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    // Tile (6, 33, 15) spans lon 5.6-11.25 and lat 45-47.8, the whole image
    // and more: a few of its 8 x 8 samples fall in the image.
    auto read = (*reader)->read_height_tile_covered({6, 33, 15}, 8, 8);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // The samples lie about 0.8 degrees apart in longitude, so only the column at lon 10.45 meets
    // the image and `covered` stays very small.
    std::size_t covered = 0;
    for (std::size_t i = 0; i < read->heights.size(); ++i) {
        if (!read->coverage[i]) continue;
        ++covered;
        EXPECT_FLOAT_EQ(read->heights[i], 5.0f);
    }
    EXPECT_GT(covered, 0u);
    // Each covered sample reads at most its four neighbours' tiles, where a
    // window over the footprint would decode all 4096.
    EXPECT_LE((*reader)->tile_cache().stats().misses, 4 * covered);
}

TEST_F(CogHeightReaderTest, CoveredReadRefusesBadRequests) {
    auto reader = open(build_cog({columns_level()}));
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    auto zero = (*reader)->read_height_tile_covered({8, 135, 63}, 0, 4);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().text(), "Invalid IFD: height tile output dimensions must be non-zero");
    // A level too deep for the quadtree is refused with an error, not by a crash or an empty tile.
    // Only the kind is compared, so the wording may change.
    auto deep = (*reader)->read_height_tile_covered({32, 0, 0}, 4, 4);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind(), CogError::Kind::InvalidIfd);
    // The same request through the general interface, this time with the zero in the height. The
    // result has another error type, whose message() must carry the reader's text unchanged.
    auto through_interface = (*reader)->read_covered_result({}, {8, 135, 63}, 4, 0, 1.0f, 1.0f);
    ASSERT_FALSE(through_interface.ok());
    EXPECT_EQ(through_interface.error().message(), "Invalid IFD: height tile output dimensions must be non-zero");
}

TEST_F(CogHeightReaderTest, NodataIsComparedAsTheFloatTheSamplesHold) {
    // The west half holds -88.8888f, the east half 1000 + column. A nodata
    // text naming no float (-88.8888) marks the float nearest it, as its
    // exact float text does; one past the floats' range marks nothing.
    struct Case {
        std::optional<std::string> nodata;
        bool marks;
    };
    struct Counts {
        std::size_t covered = 0, negative = 0;
    };
    // Reads one image with the given nodata text and counts the covered samples and the negative
    // ones among them. ASSERT macros need a function returning void, so failures here are noted
    // with EXPECT and end in an early return of the counts so far.
    const auto counts = [&](const std::optional<std::string>& nodata) {
        Level level{100, 100, 16, 16,
                    [](std::uint32_t x, std::uint32_t) { return x < 50 ? -88.8888f : 1000.0f + float(x); }, Georef{},
                    nodata};
        Counts out;
        auto reader = open(build_cog({level}));
        EXPECT_TRUE(reader.ok()) << reader.error().text();
        if (!reader.ok()) return out;
        auto read = (*reader)->read_height_tile_covered({8, 135, 63}, 256, 256);
        EXPECT_TRUE(read.ok()) << read.error().text();
        if (!read.ok()) return out;
        for (std::size_t i = 0; i < read->heights.size(); ++i) {
            if (read->coverage[i] == 0) continue;
            ++out.covered;
            // The east half starts at 1050, so a negative height always involves samples of the
            // west half.
            out.negative += read->heights[i] < 0.0f ? 1 : 0;
        }
        return out;
    };
    const Counts all = counts(std::nullopt);
    // Makes sure that the unmarked image does show many negative samples; otherwise the zero
    // expected below would prove nothing.
    ASSERT_GT(all.negative, all.covered / 4);
    // Compared as doubles, -88.8888 would differ from the widened float and mark nothing. 1e39
    // lies beyond the largest float, about 3.4e38, and must not be turned into a value that some
    // sample could equal.
    for (const Case& c : {Case{"-88.8888", true}, Case{"-88.88880157470703", true}, Case{"1e39", false},
                          Case{"-1e39", false}}) {
        const Counts got = counts(c.nodata);
        if (c.marks) {
            // The west half is left uncovered and never blended in.
            EXPECT_EQ(got.negative, 0u) << *c.nodata;
            // Dropping the west half should leave about half of the samples; the wide margins
            // allow for the blended ones along the border.
            EXPECT_GT(got.covered, all.covered / 4) << *c.nodata;
            EXPECT_LT(got.covered, all.covered * 3 / 4) << *c.nodata;
        } else {
            // Must match the image without a nodata value exactly, sample count for sample count.
            EXPECT_EQ(got.covered, all.covered) << *c.nodata;
            EXPECT_EQ(got.negative, all.negative) << *c.nodata;
        }
    }
}

}  // namespace
}  // namespace qv::geo::cog
