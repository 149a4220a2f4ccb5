/*
 * Checks that a raw byte buffer is read as terrain statistics records without copying, and that
 * the first bad record turns the whole parse into a render error. Records are flattened into
 * words, viewed as bytes and parsed; the result points into those words, so they must stay alive
 * while the records are read. The refusal table also fixes which fault is reported when a record
 * has several.
 */
#include "trace/hybrid/terrain_statistics.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qv::trace::hybrid {
namespace {

// Little-endian bytes of the records, in a buffer of whole words.
std::vector<std::uint32_t> words_of(const std::vector<TerrainStatistics>& records) {
    // Twelve words a record: two floats, two flags and two groups of four counters. The copy below
    // uses sizeof(TerrainStatistics), so the struct has to stay at 48 bytes for both to agree.
    std::vector<std::uint32_t> words(records.size() * 12);
    std::memcpy(words.data(), records.data(), records.size() * sizeof(TerrainStatistics));
    return words;
}

// A view, not a copy: words must outlive the span. Starting from 32-bit words keeps the bytes
// aligned for the records.
std::span<const std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words) {
    return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4};
}

TEST(TerrainStatisticsParse, ReadsEveryRecordInPlace) {
    // An empty buffer is a valid result with no records, not an error.
    EXPECT_TRUE(parse_terrain_statistics({})->empty());
    TerrainStatistics first;
    first.x = 0.25f;
    first.y = 2.0f;
    first.primary = {10, 20, 30, 1};
    first.shadow = {4, 5, 6, 1};
    TerrainStatistics second;
    second.x = -0.0f;  // a negative zero is a valid mean
    const auto words = words_of({first, second});
    auto records = parse_terrain_statistics(bytes_of(words));
    ASSERT_TRUE(records.ok()) << records.error().message();
    ASSERT_EQ(records->size(), 2u);
    // The same address proves that the records are read in place.
    EXPECT_EQ(static_cast<const void*>(records->data()), static_cast<const void*>(words.data()));
    EXPECT_EQ((*records)[0].primary[2], 30u);
    EXPECT_EQ((*records)[0].shadow[0], 4u);
    // Negative zero compares equal to zero, so this checks acceptance, not the sign.
    EXPECT_EQ((*records)[1].x, 0.0f);
}

struct BadRecordCase {
    const char* name;
    // Initialised in field order: mean, second moment, overflow flag, trace error flag, then the
    // primary and shadow counters.
    TerrainStatistics record;
    const char* message;
};

class TerrainStatisticsRefusal : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(TerrainStatisticsRefusal, TheFirstBadRecordNamesItsFault) {
    // A good record first: the bad one is found wherever it is.
    const auto words = words_of({TerrainStatistics{}, GetParam().record});
    auto records = parse_terrain_statistics(bytes_of(words));
    ASSERT_FALSE(records.ok());
    EXPECT_EQ(records.error().kind(), ErrorKind::Render);
    EXPECT_EQ(records.error().message(), GetParam().message);
}

constexpr const char* kOverflow = "terrain PT traversal counters overflowed u32";
constexpr const char* kTraceError = "terrain PT SDF traversal did not converge or produced invalid geometry";
constexpr const char* kMoments = "terrain PT produced invalid frame-radiance moments";

// Overflow wins when both flags are set. The value 7 shows that a flag need not be exactly 1, and
// -1e-30 shows that the mean has no tolerance below zero.
INSTANTIATE_TEST_SUITE_P(
    Records, TerrainStatisticsRefusal,
    ::testing::Values(BadRecordCase{"OverflowBeforeTraceError", {0.0f, 0.0f, 1, 1, {}, {}}, kOverflow},
                      BadRecordCase{"TraceError", {0.0f, 0.0f, 0, 7, {}, {}}, kTraceError},
                      BadRecordCase{"TinyNegativeMean", {-1e-30f, 0.0f, 0, 0, {}, {}}, kMoments},
                      BadRecordCase{"NanM2", {0.5f, std::numeric_limits<float>::quiet_NaN(), 0, 0, {}, {}}, kMoments},
                      BadRecordCase{"InfiniteMean", {std::numeric_limits<float>::infinity(), 0.0f, 0, 0, {}, {}},
                                    kMoments}),
    [](const ::testing::TestParamInfo<BadRecordCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::trace::hybrid
