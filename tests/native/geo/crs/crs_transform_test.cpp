/*
 * Checks that a created CrsTransform reports its axis order policy and repr, and that a pair the
 * gate refuses fails at creation, so a refused pair never yields a transform.
 */
#include "geo/crs/crs_transform.hpp"

#include <gtest/gtest.h>

#include "geo/crs/transform_gate.hpp"

namespace qv::geo::crs {
namespace {

TEST(CrsTransform, KeepsThePolicyAndRefusesWhatTheGateRefuses) {
    // The last argument, false, is what reads back as the policy "native".
    auto made = CrsTransform::create(CrsSpec::from_string("EPSG:4326").value(),
                                     CrsSpec::from_string("EPSG:3857").value(), false);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->axis_order_policy(), "native");
    EXPECT_EQ(made->repr().value(),
              "CrsTransform(src_crs=\"EPSG:4326\", dst_crs=\"EPSG:3857\", axis_order_policy=\"native\")");
    auto refused = CrsTransform::create(CrsSpec::from_string("EPSG:4326").value(),
                                        CrsSpec::from_string("IAU:30100").value(), true);
    ASSERT_FALSE(refused.ok());
    // Taking the expected text from the gate keeps both messages equal whatever their wording.
    const auto gate = transform_pair_supported(CrsSpec::from_string("EPSG:4326").value(),
                                               CrsSpec::from_string("IAU:30100").value());
    EXPECT_EQ(refused.error().display(), gate.error().display());
}

}  // namespace
}  // namespace qv::geo::crs
