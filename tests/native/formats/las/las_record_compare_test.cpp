// Every record of a LAZ file against the raw records of its uncompressed
// copy, byte for byte: every field of every item, not only those the point
// functions return. The Python tests write both files with an independent
// writer and name them in QV_LAZ_COMPARE_LAZ / QV_LAZ_COMPARE_LAS; run alone,
// this test has nothing to compare and is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/las/las_reader.hpp"

namespace qv::formats::las {
namespace {

std::string hex_of(std::span<const std::uint8_t> bytes) {
    std::ostringstream out;
    for (std::uint8_t b : bytes) out << std::hex << (b < 16 ? "0" : "") << int{b};
    return out.str();
}

TEST(LasRecords, CompressedRecordsEqualTheRawCopy) {
    const char* laz_path = std::getenv("QV_LAZ_COMPARE_LAZ");
    const char* las_path = std::getenv("QV_LAZ_COMPARE_LAS");
    if (!laz_path || !las_path) GTEST_SKIP() << "no files named to compare";
    auto laz = LasReader::open(laz_path);
    ASSERT_TRUE(laz) << laz.error().message();
    auto las = LasReader::open(las_path);
    ASSERT_TRUE(las) << las.error().message();
    ASSERT_TRUE(laz->header().compressed);
    ASSERT_FALSE(las->header().compressed);
    ASSERT_EQ(laz->header().point_count, las->header().point_count);
    ASSERT_EQ(laz->header().record_length, las->header().record_length);
    for (std::uint64_t i = 0; i < las->header().point_count; ++i) {
        auto got = laz->read_record();
        ASSERT_TRUE(got) << "record " << i << ": " << got.error().message();
        auto expected = las->read_record();
        ASSERT_TRUE(expected) << expected.error().message();
        ASSERT_TRUE(std::equal(got->begin(), got->end(), expected->begin()))
            << "record " << i << ": " << hex_of(*got) << " != " << hex_of(*expected);
    }
}

}  // namespace
}  // namespace qv::formats::las
