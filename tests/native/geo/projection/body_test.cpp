#include "geo/projection/body.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::geo::projection {
namespace {

TEST(BodyLookup, NamesMatchTrimmedAndWithoutAsciiCase) {
    const struct {
        const char* name;
        const Body* body;
    } cases[] = {
        {"MOON", &moon()},       {"Earth", &earth()},        {" Mars\n", &mars()},
        {"\u00a0moon\u3000", &moon()},  // Unicode white space is trimmed too
        {"mArS", &mars()},
    };
    for (const auto& c : cases) {
        const auto found = body(c.name);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(&found->get(), c.body) << c.name;
    }
}

TEST(BodyLookup, UnknownNamesComeBackUnchanged) {
    for (const char* name : {"luna", "earth2", "  Luna ", "", "ea rth", "MARS\u0130"}) {
        const auto found = body(name);
        ASSERT_FALSE(found) << name;
        EXPECT_EQ(found.error(), name);
    }
}

TEST(BodyTest, RegisteredBodiesCarryTheirFigures) {
    EXPECT_EQ(earth().semi_major_m, 6378137.0);
    EXPECT_EQ(earth().flattening, 1.0 / 298.257223563);
    EXPECT_EQ(mars().semi_major_m * (1.0 - mars().flattening), 3376200.0);
    EXPECT_EQ(moon().flattening, 0.0);
    EXPECT_EQ(mars().kind, BodyKind::Mars);
    EXPECT_EQ(moon().name, "Moon");
}

TEST(BodyTest, EqualityComparesEveryFieldAsNumbers) {
    Body copy = moon();
    EXPECT_EQ(copy, moon());
    copy.flattening = -0.0;  // equal as a number
    EXPECT_EQ(copy, moon());

    Body nan_flattening = moon();
    nan_flattening.flattening = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(nan_flattening, moon());
    EXPECT_NE(nan_flattening, nan_flattening);

    Body renamed = moon();
    renamed.name = "moon";
    EXPECT_NE(renamed, moon());
    Body rekinded = moon();
    rekinded.kind = BodyKind::Mars;
    EXPECT_NE(rekinded, moon());
    EXPECT_NE(mars(), moon());
}

}  // namespace
}  // namespace qv::geo::projection
