// The known name nearest to a misspelt one: distances counting each edit
// once (a swap of neighbours included), the first of tied names, and
// nothing to suggest from an empty list.
#include "foundation/util/nearest_name.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qv::foundation::util {
namespace {

TEST(NearestName, CountsEachEditOnce) {
    struct Case {
        std::string_view a, b;
        std::size_t distance;
    };
    const Case cases[] = {
        {"look_at", "look_at", 0},
        {"lookat", "look_at", 1},   // an insertion
        {"fov", "fov_y", 2},        // two insertions
        {"exposre", "exposure", 1},
        {"orgiin", "origin", 1},    // a swap of neighbours is one edit
        {"", "up", 2},
        {"abc", "xyz", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(NearestName, SuggestsTheClosestAndTheFirstOfTies) {
    constexpr std::string_view known[] = {"origin", "look_at", "up", "fov_y", "exposure"};
    EXPECT_EQ(nearest_name("lookat", known), "look_at");
    EXPECT_EQ(nearest_name("fov", known), "fov_y");
    EXPECT_EQ(nearest_name("exposure_ev", known), "exposure");
    constexpr std::string_view tied[] = {"ax", "ay"};
    EXPECT_EQ(nearest_name("a", tied), "ax");
    EXPECT_TRUE(nearest_name("x", std::span<const std::string_view>{}).empty());
}

// A caller's key may be any length; the names it is measured against are short.
TEST(NearestName, AKeyOfAMebibyteIsMeasured) {
    const std::string long_name(1 << 20, 'q');
    constexpr std::string_view known[] = {"origin", "qq"};
    EXPECT_EQ(nearest_name(long_name, known), "qq");
    EXPECT_EQ(edit_distance(long_name, "origin"), long_name.size());
}

}  // namespace
}  // namespace qv::foundation::util
