// Whole images and windows decoded with their chunks spread over threads:
// the samples, and the error of a broken file, are those of one thread.
#include <gtest/gtest.h>

#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/strip_compression.hpp"
#include "geo/raster_read/image_decode.hpp"
#include "striped_tiff.hpp"

namespace qv::geotiff::raster_read {
namespace {

using namespace geotiff::testing;

constexpr std::uint32_t kWidth = 37, kHeight = 203, kRows = 3, kBands = 2;
constexpr std::uint32_t kStrips = (kHeight + kRows - 1) / kRows;

std::uint16_t sample(std::uint32_t band, std::uint32_t y, std::uint32_t x) {
    return static_cast<std::uint16_t>((band * 1000 + y * 37 + x * 7) * 13);
}

// Two interleaved uint16 bands in strips of three rows (the last of two),
// each strip horizontally differenced (predictor 2) and deflated; the
// strips listed in `broken` hold bytes no zlib stream starts with.
Bytes predicted_file(const std::vector<std::uint32_t>& broken = {}) {
    StripedTiff t;
    t.width = kWidth;
    t.height = kHeight;
    t.bands = kBands;
    t.bits = 16;
    t.compression = 8;
    t.rows_per_strip = kRows;
    t.extra = [](TiffBuilder& b) { b.shorts(tags::kPredictor, {2}); };
    for (std::uint32_t strip = 0; strip < kStrips; ++strip) {
        std::vector<std::uint16_t> differences;
        for (std::uint32_t y = strip * kRows; y < std::min(kHeight, (strip + 1) * kRows); ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                for (std::uint32_t band = 0; band < kBands; ++band) {
                    const std::uint16_t left = x == 0 ? 0 : sample(band, y, x - 1);
                    differences.push_back(static_cast<std::uint16_t>(sample(band, y, x) - left));
                }
            }
        }
        auto stored = tiff::compress_strip(tiff::StripCompression::Deflate, encode(differences, false));
        EXPECT_TRUE(stored.ok());
        t.strips.push_back(std::move(stored).value());
    }
    for (const std::uint32_t strip : broken) t.strips[strip] = Bytes(t.strips[strip].size(), 0xff);
    return t.build();
}

gis::GisResult<gis::RasterData> decode(const Bytes& file, const gis::PixelWindow& window, unsigned threads) {
    tiff::MemoryByteSource source(file);
    auto decoder = tiff::TiffDecoder::open(source);
    EXPECT_TRUE(decoder.ok());
    return decode_image_window(*decoder, window, threads);
}

TEST(ParallelDecode, EveryThreadCountGivesTheSamples) {
    const Bytes file = predicted_file();
    const gis::PixelWindow windows[] = {{0, 0, kWidth, kHeight}, {5, 31, 19, 101}, {36, 202, 1, 1}};
    for (const gis::PixelWindow& window : windows) {
        SCOPED_TRACE(std::to_string(window.col_off) + "," + std::to_string(window.row_off));
        std::vector<std::uint16_t> expected;
        for (std::int64_t y = window.row_off; y < window.row_off + window.height; ++y) {
            for (std::int64_t x = window.col_off; x < window.col_off + window.width; ++x) {
                for (std::uint32_t band = 0; band < kBands; ++band) {
                    expected.push_back(sample(band, static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x)));
                }
            }
        }
        for (const unsigned threads : {1u, 2u, 3u, 16u}) {
            auto samples = decode(file, window, threads);
            ASSERT_TRUE(samples) << samples.error().display();
            EXPECT_EQ(*samples->get<std::uint16_t>(), expected) << threads << " threads";
        }
    }
}

TEST(ParallelDecode, TheFirstBrokenChunkIsReportedWhateverTheThreads) {
    // Chunks decode out of order on threads; the error is still the first
    // broken chunk's, as one thread decoding in order meets it.
    const Bytes file = predicted_file({40, 17, 55});
    for (const unsigned threads : {1u, 2u, 5u, 16u}) {
        auto samples = decode(file, {0, 0, kWidth, kHeight}, threads);
        ASSERT_FALSE(samples);
        EXPECT_EQ(samples.error().message().rfind("TIFF chunk 17: ", 0), 0u) << samples.error().message();
    }
}

}  // namespace
}  // namespace qv::geotiff::raster_read
