// Whole images and windows decoded with their chunks spread over threads:
// the samples, and the error of a broken file, are those of one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/chunk_batch_decode.hpp"
#include "formats/tiff/strip_compression.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "geo/raster_read/image_decode.hpp"
#include "striped_tiff.hpp"

namespace qv::geo::raster_read {
namespace {

using namespace raster_read::testing;

constexpr std::uint32_t kWidth = 37, kHeight = 203, kRows = 3, kBands = 2;
constexpr std::uint32_t kStrips = (kHeight + kRows - 1) / kRows;

std::uint16_t sample(std::uint32_t band, std::uint32_t y, std::uint32_t x) {
    return static_cast<std::uint16_t>((band * 1000 + y * 37 + x * 7) * 13);
}

// Two interleaved uint16 bands in strips of three rows (the last of two),
// each strip horizontally differenced (predictor 2) and deflated; the
// strips listed in `broken` hold bytes no zlib stream starts with, and the
// strip `oversized` claims more stored bytes than a strip can need (its
// fetch fails).
Bytes predicted_file(const std::vector<std::uint32_t>& broken = {},
                     std::optional<std::uint32_t> oversized = std::nullopt) {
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
        auto stored = formats::tiff::compress_strip(formats::tiff::StripCompression::Deflate, encode(differences, false));
        EXPECT_TRUE(stored.ok());
        t.strips.push_back(std::move(stored).value());
    }
    for (const std::uint32_t strip : broken) t.strips[strip] = Bytes(t.strips[strip].size(), 0xff);
    if (oversized) {
        std::vector<std::uint32_t> counts;
        for (const Bytes& strip : t.strips) counts.push_back(static_cast<std::uint32_t>(strip.size()));
        counts[*oversized] = 1u << 20;
        t.byte_counts = counts;
    }
    return t.build();
}

// The samples of the window, band by band within each pixel.
std::vector<std::uint16_t> expected_samples(const gis::PixelWindow& window) {
    std::vector<std::uint16_t> expected;
    for (std::int64_t y = window.row_off; y < window.row_off + window.height; ++y) {
        for (std::int64_t x = window.col_off; x < window.col_off + window.width; ++x) {
            for (std::uint32_t band = 0; band < kBands; ++band) {
                expected.push_back(sample(band, static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x)));
            }
        }
    }
    return expected;
}

// A chunk batch budget for one test, the default again after it.
struct BatchBudget {
    explicit BatchBudget(const formats::tiff::ChunkBatchBudget& budget) { formats::tiff::set_chunk_batch_budget_for_test(budget); }
    ~BatchBudget() { formats::tiff::set_chunk_batch_budget_for_test(std::nullopt); }
};

// What one strip decodes to: three rows of both bands.
constexpr std::uint64_t kStripDecodedBytes = std::uint64_t{kWidth} * kRows * kBands * 2;

gis::GisResult<gis::RasterData> decode(const Bytes& file, const gis::PixelWindow& window, unsigned threads) {
    formats::tiff::MemoryByteSource source(file);
    auto decoder = formats::tiff::TiffDecoder::open(source);
    EXPECT_TRUE(decoder.ok());
    return decode_image_window(*decoder, window, threads);
}

TEST(ParallelDecode, EveryThreadCountGivesTheSamples) {
    const Bytes file = predicted_file();
    const gis::PixelWindow windows[] = {{0, 0, kWidth, kHeight}, {5, 31, 19, 101}, {36, 202, 1, 1}};
    for (const gis::PixelWindow& window : windows) {
        SCOPED_TRACE(std::to_string(window.col_off) + "," + std::to_string(window.row_off));
        const std::vector<std::uint16_t> expected = expected_samples(window);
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

TEST(ParallelDecode, ManyBatchesGiveTheSamplesOfOne) {
    // Budgets far below the default (which holds this file in one batch):
    // one strip a batch, five strips a batch, a few hundred stored bytes a
    // batch, one or three strips decoded at once.
    const formats::tiff::ChunkBatchBudget budgets[] = {
        {.stored_bytes = 1, .chunks = 4096, .decoded_in_flight_bytes = 512ull << 20},
        {.stored_bytes = 16ull << 20, .chunks = 5, .decoded_in_flight_bytes = 512ull << 20},
        {.stored_bytes = 700, .chunks = 4096, .decoded_in_flight_bytes = 3 * kStripDecodedBytes},
        {.stored_bytes = 16ull << 20, .chunks = 7, .decoded_in_flight_bytes = 1},
    };
    const Bytes file = predicted_file();
    const gis::PixelWindow windows[] = {{0, 0, kWidth, kHeight}, {5, 31, 19, 101}};
    for (const formats::tiff::ChunkBatchBudget& budget : budgets) {
        const BatchBudget small(budget);
        for (const gis::PixelWindow& window : windows) {
            const std::vector<std::uint16_t> expected = expected_samples(window);
            for (const unsigned threads : {1u, 2u, 3u, 16u}) {
                SCOPED_TRACE(std::to_string(budget.stored_bytes) + " stored bytes, " + std::to_string(budget.chunks) +
                             " chunks, window row " + std::to_string(window.row_off) + ", " +
                             std::to_string(threads) + " threads");
                auto samples = decode(file, window, threads);
                ASSERT_TRUE(samples) << samples.error().display();
                EXPECT_EQ(*samples->get<std::uint16_t>(), expected);
            }
        }
    }
}

TEST(ParallelDecode, TheFirstBrokenChunkIsReportedWhicheverBatchItIsIn) {
    // Batches of five strips: 0-4, 5-9, ... A broken strip in an earlier
    // batch comes before one in a later batch, and before a fetch that
    // fails later in its own batch; a fetch that fails comes before broken
    // strips after it.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> broken;
        std::optional<std::uint32_t> oversized;
        const char* error_start;
    };
    const Case cases[] = {
        {"the first strip of a later batch", {55, 40, 65}, std::nullopt, "TIFF chunk 40: "},
        {"the last strip of a batch", {19, 60}, std::nullopt, "TIFF chunk 19: "},
        {"the last strip", {kStrips - 1}, std::nullopt, "TIFF chunk 67: "},
        {"before a failed fetch in its batch", {26, 50}, 28, "TIFF chunk 26: "},
        {"a failed fetch before broken strips", {29, 31}, 28, "TIFF chunk 28 stores"},
        {"a failed fetch in an earlier batch", {33}, 28, "TIFF chunk 28 stores"},
        {"a broken strip in the batch before a failed fetch", {24}, 28, "TIFF chunk 24: "},
    };
    const BatchBudget small({.stored_bytes = 16ull << 20, .chunks = 5, .decoded_in_flight_bytes = 512ull << 20});
    for (const Case& c : cases) {
        const Bytes file = predicted_file(c.broken, c.oversized);
        for (const unsigned threads : {1u, 2u, 5u, 16u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            auto samples = decode(file, {0, 0, kWidth, kHeight}, threads);
            ASSERT_FALSE(samples);
            EXPECT_EQ(samples.error().message().rfind(c.error_start, 0), 0u) << samples.error().message();
        }
    }
}

TEST(ParallelDecode, ChunksDecodedAtOnceStayWithinTheDecodedBytesBudget) {
    // Room for two strips' samples at a time: at most two threads of the
    // sixteen asked for hand chunks over at once. With room for all, more
    // do where the machine has the cores.
    const Bytes file = predicted_file();
    const auto most_at_once = [&](std::uint64_t decoded_in_flight_bytes) {
        const BatchBudget budget({.stored_bytes = 16ull << 20, .chunks = 4096,
                                  .decoded_in_flight_bytes = decoded_in_flight_bytes});
        formats::tiff::MemoryByteSource source(file);
        auto decoder = formats::tiff::TiffDecoder::open(source);
        EXPECT_TRUE(decoder.ok());
        std::atomic<unsigned> running{0};
        std::atomic<unsigned> most{0};
        std::vector<std::atomic<int>> handed(kStrips);
        const auto decoded = formats::tiff::decode_chunks(
            *decoder, kStrips, [](std::uint64_t i) { return i; }, 16,
            [&](std::uint64_t index, const formats::tiff::DecodedChunk&) {
                const unsigned now = running.fetch_add(1) + 1;
                for (unsigned seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                handed[index].fetch_add(1);
                running.fetch_sub(1);
            });
        EXPECT_TRUE(decoded.ok());
        for (std::uint32_t i = 0; i < kStrips; ++i) EXPECT_EQ(handed[i].load(), 1) << i;
        return most.load();
    };
    EXPECT_LE(most_at_once(2 * kStripDecodedBytes), 2u);
    EXPECT_LE(most_at_once(2 * kStripDecodedBytes + 1), 2u);
    EXPECT_EQ(most_at_once(1), 1u);
    if (foundation::util::usable_thread_count() >= 4) {
        EXPECT_GT(most_at_once(512ull << 20), 2u);
    }
}

}  // namespace
}  // namespace qv::geo::raster_read
