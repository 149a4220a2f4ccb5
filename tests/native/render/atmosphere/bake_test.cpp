/*
 * Bakes atmosphere tables at small sizes and checks the results, the refusals and the memory
 * bookings. A configuration goes through bake_atmosphere_luts, which returns the tables, one delta
 * per scattering order, a digest and a registration for the payload. The resolve test adds the
 * step in front of it, where the precomputed bank is used if it holds the configuration and a bake
 * runs otherwise. Several tests compare readings of one global resource registry, so they take a
 * reading before the bake and compare against that.
 */
#include <gtest/gtest.h>

#include "render/atmosphere/bake.hpp"
#include "render/atmosphere/half.hpp"
#include "render/atmosphere/resolve.hpp"
#include "render/atmosphere/runtime_handle.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::render::atmosphere {
namespace {

// Small tables: a bake takes a fraction of a second.
AtmosphereConfig small_config(std::uint32_t orders, float turbidity = 2.0f) {
    AtmosphereConfig config = standard_config(turbidity, 300.0f, 0.8f, 0.3f, orders);
    // The axes follow the field order of LutDimensions. The payload is 8 x (8x4 + 2 x 5x5x4x4 +
    // 4x4x4) = 8 x 896 = 7168 bytes.
    config.lut_dimensions = {8, 4, 5, 5, 4, 4, 4, 4, 4};
    return config;
}

AtmosphereLuts bake(const AtmosphereConfig& config, unsigned threads = 2) {
    auto luts = bake_atmosphere_luts(config, {threads});
    // EXPECT is used because gtest's ASSERT macros need a function returning void, and this one
    // returns the tables.
    EXPECT_TRUE(luts.ok()) << luts.error().message();
    return std::move(luts).value();
}

TEST(Bake, ResultDoesNotDependOnTheThreadCount) {
    const AtmosphereConfig config = small_config(3);
    // Equal digests mean that splitting the work between one or three threads must not change the
    // result, so any summing has to happen in an order that does not depend on the threads.
    EXPECT_EQ(bake(config, 1).digest, bake(config, 3).digest);
}

TEST(Bake, DeltasOnePerOrderDecreasing) {
    const AtmosphereLuts luts = bake(small_config(4, 1.0f));
    ASSERT_EQ(luts.order_deltas.size(), 4u);
    for (std::size_t i = 1; i < luts.order_deltas.size(); ++i)
        EXPECT_LT(luts.order_deltas[i], luts.order_deltas[i - 1]);
    EXPECT_GT(luts.order_deltas.back(), 0.0f);
}

TEST(Bake, TwoOrdersAccumulateSingleScatteringAndOneGatheredOrder) {
    const AtmosphereLuts two = bake(small_config(2));
    ASSERT_EQ(two.order_deltas.size(), 2u);
    const std::vector<float> single = two.single_scattering.rgba_f32();
    const std::vector<float> accumulated = two.accumulated_scattering.rgba_f32();
    ASSERT_EQ(single.size(), accumulated.size());
    std::size_t brighter = 0;
    for (std::size_t i = 0; i < single.size(); ++i)
        if (accumulated[i] > single[i]) ++brighter;
    // More than half of the components must gain light, not all of them: texels whose ray has zero
    // length are zero in both tables.
    EXPECT_GT(brighter, single.size() / 2);
    // The first orders of a longer bake are the same computation.
    const AtmosphereLuts three = bake(small_config(3));
    EXPECT_EQ(three.order_deltas[0], two.order_deltas[0]);
    EXPECT_EQ(three.order_deltas[1], two.order_deltas[1]);
    EXPECT_EQ(three.single_scattering.values(), two.single_scattering.values());
}

TEST(Bake, ProducesAValidBakedSet) {
    AtmosphereLuts luts = bake(small_config(2));
    EXPECT_FALSE(luts.precomputed);
    EXPECT_FALSE(luts.precomputed_turbidity_bracket.has_value());
    EXPECT_EQ(luts.transmittance.width(), 8u);
    // Scattering is a four-dimensional table stored as a 3D one: height and nu share the depth
    // axis, giving 4 x 4 = 16 slices.
    EXPECT_EQ(luts.single_scattering.depth(), 16u);
    EXPECT_EQ(luts.aerial_perspective.depth(), 4u);
    ASSERT_TRUE(luts.payload_registration.has_value());
    EXPECT_EQ(luts.payload_registration->size(), *luts.dimensions.payload_bytes());
    // The tables are moved into the handle, so whatever the test reads from luts has to be read
    // before this line.
    auto handle = AtmosphereLutHandle::from_luts(std::move(luts));
    EXPECT_TRUE(handle.ok()) << handle.error().message();
}

TEST(Bake, TexelAtTheTopLookingUpIsZero) {
    const AtmosphereConfig config = small_config(2);
    const AtmosphereLuts luts = bake(config);
    const LutDimensions& d = config.lut_dimensions;
    // Highest height index, mu_view = 1: the ray has zero length.
    for (const LutData* lut : {&luts.single_scattering, &luts.accumulated_scattering}) {
        for (std::uint32_t n = 0; n < d.scattering_nu; ++n) {
            for (std::uint32_t s = 0; s < d.scattering_mu_sun; ++s) {
                // Nu varies fastest within the depth axis. The top height index 3 covers slices 12
                // to 15, so n = 0 gives 3 x 4 + 0 = 12.
                const std::size_t depth = std::size_t{d.scattering_height - 1} * d.scattering_nu + n;
                // The view cosine varies fastest, then the sun cosine, then depth. For s = 0 and
                // depth 12 this is 4 + 5 x (0 + 5 x 12) = texel 304, whose halves start at 1216.
                const std::size_t texel = d.scattering_mu_view - 1 + d.scattering_mu_view * (s + d.scattering_mu_sun * depth);
                for (int c = 0; c < 4; ++c) EXPECT_EQ(lut->values()[texel * 4 + c], 0u);
            }
        }
    }
    // The aerial table stores only the mean transmittance; at distance 0 it is 1.
    for (std::size_t t = 0; t < luts.aerial_perspective.values().size(); t += 4) {
        EXPECT_EQ(luts.aerial_perspective.values()[t], 0u);
        // Distance is the fastest axis of the aerial table, so with 4 distances the texels 0, 4, 8
        // and so on lie at distance 0. 0x3C00 is 1.0 as a half float.
        if ((t / 4) % d.aerial_distance == 0) {
            EXPECT_EQ(luts.aerial_perspective.values()[t + 3], 0x3C00);
        }
    }
}

TEST(Bake, ScratchAndPayloadTogetherMustFitBeforeAnythingIsBooked) {
    AtmosphereConfig config = small_config(2);
    // A payload under the limit (520093792 bytes) whose spectral scratch is far above it.
    config.lut_dimensions = {2, 2, 256, 256, 16, 31, 2, 2, 2};
    // Validation counts the payload alone, so this configuration passes here and is refused later
    // by the bake, once scratch is added.
    ASSERT_TRUE(config.validate().ok());
    const std::uint64_t before = foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes;
    auto luts = bake_atmosphere_luts(config, {1});
    ASSERT_FALSE(luts.ok());
    EXPECT_EQ(luts.error().kind(), ErrorKind::Budget);
    // The scattering grid has 256 x 256 x 16 x 31 = 32505856 texels. At 176 bytes each, plus the
    // payload, the reported sum is 6241124448 bytes, which needs 64-bit arithmetic.
    EXPECT_EQ(luts.error().message(),
              "atmosphere LUT payload requires " +
                  std::to_string(std::uint64_t{520093792} + std::uint64_t{176} * 256 * 256 * 16 * 31) +
                  " bytes, over the 536870912 byte limit");
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes, before);
}

TEST(Bake, InvalidConfigurationsAreRefused) {
    AtmosphereConfig config = small_config(1);
    EXPECT_EQ(bake_atmosphere_luts(config, {1}).error().message(),
              "invalid atmosphere configuration: scattering_orders must be in [2, 8]");
    config = small_config(2);
    config.lut_dimensions = {256, 256, 256, 256, 256, 256, 256, 256, 256};
    EXPECT_EQ(bake_atmosphere_luts(config, {1}).error().message(),
              "atmosphere LUT payload requires 68854218752 bytes, over the 536870912 byte limit");
}

TEST(Bake, BookingsLastOnlyAsLongAsTheSet) {
    const std::uint64_t before = foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes;
    {
        // The inner scope ends the life of the tables, which releases their booking. While they
        // live, the registry grows by exactly the payload, so no scratch is still booked once the
        // bake has returned.
        const AtmosphereLuts luts = bake(small_config(2));
        EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes,
                  before + *luts.dimensions.payload_bytes());
    }
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes, before);
}

TEST(Resolve, BankWhereItServesBakeWhereItRefuses) {
    auto shipped = resolve_atmosphere_luts(standard_config(6.0f, 300.0f, 0.8f, 0.3f, 4), {1});
    ASSERT_TRUE(shipped.ok()) << shipped.error().message();
    EXPECT_TRUE(shipped->luts().precomputed);
    // The bank holds only the standard sizes: these are baked.
    auto baked = resolve_atmosphere_luts(small_config(2), {2});
    ASSERT_TRUE(baked.ok()) << baked.error().message();
    EXPECT_FALSE(baked->luts().precomputed);
    EXPECT_FALSE(baked->luts().precomputed_turbidity_bracket.has_value());
    // A resolved bake must equal a direct bake of the same configuration, digest included.
    EXPECT_EQ(baked->digest(), bake(small_config(2)).digest);
    // Nine orders are invalid, not merely absent from the bank, so the caller gets the validation
    // message.
    EXPECT_EQ(resolve_atmosphere_luts(small_config(9), {1}).error().message(),
              "invalid atmosphere configuration: scattering_orders must be in [2, 8]");
}

}  // namespace
}  // namespace qv::render::atmosphere
