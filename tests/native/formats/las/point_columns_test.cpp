// The columns a whole file's points are read into: a column grown far past
// its first capacity keeps every value, and the reader hands its records in
// batches that the column reader walks, across the slices an uncompressed
// file is read in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/las/las_reader.hpp"
#include "formats/las/point_column.hpp"
#include "foundation/util/le_bytes.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::formats::las {
namespace {

using foundation::util::store_le;

TEST(PointColumn, GrowsPastItsCapacityKeepingEveryValue) {
    PointColumn<std::uint32_t> column;
    column.reserve(3);
    std::uint32_t next = 0;
    // Uneven steps, so that growth meets both a step that fits and one that
    // outgrows twice the capacity.
    for (std::size_t step : {1, 2, 1, 40, 7, 1000, 3, 70000}) {
        std::uint32_t* tail = column.extend(step);
        for (std::size_t i = 0; i < step; ++i) tail[i] = next++;
    }
    ASSERT_EQ(column.size(), next);
    for (std::uint32_t i = 0; i < next; ++i) ASSERT_EQ(column[i], i);

    PointColumn<std::uint32_t> moved = std::move(column);
    EXPECT_EQ(moved.size(), next);
    EXPECT_TRUE(column.empty());
    EXPECT_EQ(moved.values().back(), next - 1);
}

class LasPointColumnsTest : public qv::testing::TempDirTest {};

// An uncompressed file of `count` format-0 records: x = i, y = -i, z = 2i
// (stored), intensity i, class i % 32 with the flag bits set above it.
std::vector<std::uint8_t> format0_file(std::uint32_t count) {
    std::vector<std::uint8_t> f(227 + std::size_t{20} * count, 0);
    std::memcpy(f.data(), "LASF", 4);
    f[24] = 1;
    f[25] = 2;
    store_le<std::uint16_t>(&f[94], 227);
    store_le<std::uint32_t>(&f[96], 227);
    store_le<std::uint16_t>(&f[105], 20);
    store_le<std::uint32_t>(&f[107], count);
    const double scale[3] = {0.5, 0.25, 0.01}, offset[3] = {1000.0, -20.0, 3.0};
    for (int axis = 0; axis < 3; ++axis) {
        std::memcpy(&f[131 + 8 * axis], &scale[axis], 8);
        std::memcpy(&f[155 + 8 * axis], &offset[axis], 8);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* r = &f[227 + std::size_t{20} * i];
        store_le<std::uint32_t>(r, i);
        store_le<std::uint32_t>(r + 4, static_cast<std::uint32_t>(-static_cast<std::int32_t>(i)));
        store_le<std::uint32_t>(r + 8, 2 * i);
        store_le<std::uint16_t>(r + 12, static_cast<std::uint16_t>(i));
        r[15] = static_cast<std::uint8_t>(0xE0 | (i % 32));
    }
    return f;
}

TEST_F(LasPointColumnsTest, ColumnsOfAFileReadInManySlicesHoldEveryPoint) {
    // 1 MiB slices of 20-byte records: three slices and a part.
    constexpr std::uint32_t kCount = 180'000;
    qv::testing::write_file(path("f.las"), format0_file(kCount));
    auto reader = LasReader::open(path("f.las"));
    ASSERT_TRUE(reader) << reader.error().message();
    // A few records first, as the sample readers take them; the columns
    // carry on from there.
    for (std::size_t max : {1, 3}) {
        auto records = reader->read_records(max);
        ASSERT_TRUE(records) << records.error().message();
        EXPECT_EQ(records->size(), 20 * max);
    }
    constexpr std::uint32_t kFirst = 4;
    auto columns = read_point_columns(*reader, kCount);
    ASSERT_TRUE(columns) << columns.error().message();
    ASSERT_EQ(columns->intensities.size(), kCount - kFirst);
    ASSERT_EQ(columns->coords.size(), 3 * (kCount - kFirst));
    for (std::uint32_t p = 0; p < kCount - kFirst; ++p) {
        const std::uint32_t i = p + kFirst;
        ASSERT_EQ(columns->coordinate(p, 0), i * 0.5 + 1000.0);
        ASSERT_EQ(columns->coordinate(p, 1), -static_cast<double>(i) * 0.25 - 20.0);
        ASSERT_EQ(columns->coordinate(p, 2), 2.0 * i * 0.01 + 3.0);
        ASSERT_EQ(columns->intensities[p], static_cast<std::uint16_t>(i));
        ASSERT_EQ(columns->classifications[p], i % 32);
    }
    EXPECT_FALSE(columns->has_rgb);
    EXPECT_FALSE(reader->read_records(1));
}

}  // namespace
}  // namespace qv::formats::las
