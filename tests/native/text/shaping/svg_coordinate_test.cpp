#include "text/shaping/svg_coordinate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::text::shaping {
namespace svg_coordinate_test {

TEST(SvgCoordinate, Texts) {
    struct Case {
        float value;
        unsigned precision;
        const char* text;
    };
    const Case cases[] = {
        {1.5f, 4, "1.5"},
        {2.0f, 4, "2"},
        {-0.00001f, 4, "0"},  // not "-0"
        {-0.0f, 2, "0"},
        {100.0f, 0, "100"},  // zeros before the point stay
        {0.12345f, 2, "0.12"},
        {std::nanf(""), 3, "NaN"},
        {-std::numeric_limits<float>::infinity(), 3, "-inf"},
        {std::numeric_limits<float>::infinity(), 3, "inf"},
        // the exact binary value decides: 0.125 is a tie (to even), 0.375 too
        {0.125f, 2, "0.12"},
        {0.375f, 2, "0.38"},
        // 2.675 is stored a little below: it rounds down
        {2.675f, 2, "2.67"},
        {-12.5f, 0, "-12"},
        {3.0e38f, 0, "300000000549775575777803994281145270272"},  // the float's exact value
        // more digits than any float has: its exact expansion
        {0.1f, 1000, "0.100000001490116119384765625"},
    };
    for (const Case& c : cases) EXPECT_EQ(coordinate(c.value, c.precision), c.text) << c.value;
}

}  // namespace svg_coordinate_test
}  // namespace qv::text::shaping
