#include "geo/projection/epsg_projections.hpp"

#include <gtest/gtest.h>

namespace qv::geo::projection {
namespace {

TEST(EpsgProjections, UtmZonesSpanTheGlobeFromTheAntimeridian) {
    const struct {
        std::uint32_t code;
        double central_meridian;
        double false_northing;
    } zones[] = {{32601, -177.0, 0.0}, {32631, 3.0, 0.0}, {32660, 177.0, 0.0}, {32701, -177.0, 10000000.0},
                 {32760, 177.0, 10000000.0}};
    for (const auto& zone : zones) {
        const auto definition = epsg_projection_definition(zone.code);
        ASSERT_TRUE(definition) << zone.code;
        const auto* tm = definition->params<TransverseMercator>();
        ASSERT_NE(tm, nullptr) << zone.code;
        EXPECT_EQ(tm->lon0_deg, zone.central_meridian) << zone.code;
        EXPECT_EQ(tm->false_northing, zone.false_northing) << zone.code;
    }
}

TEST(EpsgProjections, CodesWithoutADefinitionYieldNothing) {
    // Zone numbers 0 and 61, geographic and geocentric codes, a neighbour
    // of a curated code.
    for (std::uint32_t code : {32600u, 32661u, 32700u, 32761u, 4326u, 4978u, 3858u, 0u, 4294967295u}) {
        EXPECT_FALSE(epsg_projection_definition(code)) << code;
    }
    for (std::uint32_t code : {2154u, 3395u, 3857u, 5041u, 5042u, 5070u}) {
        EXPECT_TRUE(epsg_projection_definition(code)) << code;
    }
}

}  // namespace
}  // namespace qv::geo::projection
