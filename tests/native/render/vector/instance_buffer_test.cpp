// How far a vector instance buffer grows: twice the request, at least 1024
// records, never past the device's largest buffer.
#include "render/vector/instance_buffer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace qv::render::vector::instance_buffer_test {
namespace {

TEST(GrownInstanceCapacity, TwiceTheRequestWithinTheDevicesLargestBuffer) {
    constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max() / 64;
    struct Case {
        std::uint64_t count, max_records;
        std::optional<std::uint64_t> capacity;
    };
    const Case cases[] = {
        {10, kUnbounded, 1024},  {100, kUnbounded, 1024}, {600, kUnbounded, 1200},
        {1500, kUnbounded, 3000}, {700, 1000, 1000},       // twice would not fit: as many as fit
        {1000, 1000, 1000},      {1001, 1000, std::nullopt}, {10, 512, 512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grown_instance_capacity(c.count, c.max_records), c.capacity) << c.count << " of " << c.max_records;
}

}  // namespace
}  // namespace qv::render::vector::instance_buffer_test
