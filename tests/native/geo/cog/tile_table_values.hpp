// Every value of a tile location table, read through the range reader the
// way tile reads take them, one at a time, for tests that compare whole
// tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geo/cog/tile_table.hpp"

namespace qv::geo::cog::testing {

inline std::vector<std::uint64_t> table_values(RangeReader& reader, const TileTable& table, bool big_endian) {
    std::vector<std::uint64_t> values;
    for (std::uint64_t i = 0; i < table.entries; ++i) {
        auto value = read_tile_table_value(reader, table, i, big_endian);
        EXPECT_TRUE(value) << value.error().text();
        values.push_back(value ? *value : 0);
    }
    return values;
}

}  // namespace qv::geo::cog::testing
