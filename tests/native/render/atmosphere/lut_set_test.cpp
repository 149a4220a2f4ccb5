/*
 * Pins down how lookup tables are stored as half floats, hashed and counted against the host
 * memory budget. Table data is checked when a LutData is created, and a complete set carries a
 * SHA-256 digest over its metadata and payload that can be recomputed later to detect a change. A
 * booking is held by a handle whose lifetime decides when the bytes are returned. The booking
 * tests compare the global registry with a reading taken at their start, so they must not run
 * alongside other code that books host-visible memory.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "render/atmosphere/half.hpp"
#include "render/atmosphere/lut_set.hpp"
#include "foundation/memory/registry.hpp"
#include "support.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::render::atmosphere {
namespace {

using testing::tiny_luts;
using testing::with_half;

TEST(LutData, CreateChecksCountAndFiniteness) {
    // Negative and subnormal halves are fine; infinity and NaN are not.
    EXPECT_TRUE(LutData::create(1, 1, 1, {0xBC00, 0x0001, 0x8001, 0x7BFF}).ok());
    // 0x7C00 is positive infinity, the first bit pattern above the largest finite half, 0x7BFF.
    // The later 0xFE00 is a NaN with its sign bit set, so the check has to ignore the sign.
    auto infinite = LutData::create(1, 1, 1, {0, 0, 0x7C00, 0});
    ASSERT_FALSE(infinite.ok());
    EXPECT_EQ(infinite.error().message(), "invalid atmosphere configuration: LUT payload contains a non-finite half value");
    EXPECT_FALSE(LutData::create(1, 1, 1, {0, 0, 0, 0xFE00}).ok());
    // A texel has four components, so 2 x 1 x 1 needs 8 values and 4 are too few.
    auto short_payload = LutData::create(2, 1, 1, {0, 0, 0, 0});
    ASSERT_FALSE(short_payload.ok());
    EXPECT_EQ(short_payload.error().message(),
              "invalid atmosphere configuration: RGBA16F payload has 4 components, expected 8");
    // The product of these dimensions is near 2 to the 96th and does not fit in 64 bits. It must
    // be caught before the size is compared, since a wrapped product would be meaningless. The
    // error kind is Budget, not a configuration error.
    auto overflow = LutData::create(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, {});
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(overflow.error().message(), "atmosphere LUT dimensions overflow");
}

TEST(LutData, RgbaF32ConvertsEveryHalfExactly) {
    const LutData lut = LutData::create(1, 1, 1, {0x3C00, 0xC000, 0x0001, 0x8000}).value();
    const std::vector<float> f = lut.rgba_f32();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -2.0f);
    EXPECT_EQ(f[2], 0x1p-24f);
    // Negative zero equals 0.0f in a comparison, so the sign bit has to be tested separately.
    EXPECT_TRUE(f[3] == 0.0f && std::signbit(f[3]));
}

TEST(HalfConversion, RoundsToNearestEven) {
    EXPECT_EQ(f32_to_half(1.0f), 0x3C00);
    EXPECT_EQ(f32_to_half(65504.0f), 0x7BFF);
    EXPECT_EQ(f32_to_half(65519.0f), 0x7BFF);
    // Above 65504 the next half step would be 65536, and 65520 is exactly between them. The tie
    // goes to the even pattern, which is infinity, while 65519 still rounds down to 65504.
    EXPECT_EQ(f32_to_half(65520.0f), 0x7C00);
    // Halves just above 1 are 2^-10 apart, so adding 2^-11 lands midway between 0x3C00 and 0x3C01,
    // and the even one wins.
    EXPECT_EQ(f32_to_half(1.0f + 0x1p-11f), 0x3C00);        // tie, to even
    EXPECT_EQ(f32_to_half(1.0f + 3 * 0x1p-11f), 0x3C02);    // tie, to even (up)
    EXPECT_EQ(f32_to_half(0x1p-25f), 0x0000);               // tie between 0 and the smallest subnormal
    EXPECT_EQ(f32_to_half(0x1.8p-24f), 0x0002);             // tie, to even
    EXPECT_EQ(f32_to_half(-0.0f), 0x8000);
    EXPECT_TRUE(half_is_non_finite(f32_to_half(std::nanf(""))));
    // Runs through all 31744 nonnegative finite patterns, subnormals included: widening to float
    // and rounding back must return the same bits.
    for (std::uint32_t h = 0; h < 0x7C00; ++h) EXPECT_EQ(f32_to_half(half_to_f32(static_cast<std::uint16_t>(h))), h);
}

// The digest's byte stream written out independently for a tiny set.
TEST(AtmosphereLuts, DigestCoversTheDocumentedByteStream) {
    const AtmosphereLuts luts = tiny_luts();
    std::vector<std::uint8_t> stream;
    // Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Hashes the bit pattern and not the numeric value, so 0.0 and -0.0 would give different
    // digests.
    const auto f32 = [&](float v) { u32(std::bit_cast<std::uint32_t>(v)); };
    // The length goes in front as 64 bits, low word first. It marks where a string ends, so that
    // two neighbouring strings cannot trade characters and still hash alike.
    const auto text = [&](std::string_view t) {
        u32(static_cast<std::uint32_t>(t.size()));
        u32(0);
        stream.insert(stream.end(), t.begin(), t.end());
    };
    for (char c : std::string_view("VODUZA-LUT-v2")) stream.push_back(static_cast<std::uint8_t>(c));
    // A string_view made from a literal leaves out the terminator, so the zero byte after the tag
    // is pushed by hand.
    stream.push_back(0);
    for (int i = 0; i < 9; ++i) u32(2);
    // Width, height and depth of the four payloads, in the order in which the payloads are hashed
    // below. The two 2 x 2 x 4 tables hold 16 texels, which is four axes of 2 samples.
    for (std::uint32_t v : {2u, 2u, 1u, 2u, 2u, 4u, 2u, 2u, 4u, 2u, 2u, 2u}) u32(v);
    const AtmosphereConfig& c = luts.config;
    for (float v : {c.turbidity, c.ozone_du, c.mie_g, c.bottom_radius_m, c.top_radius_m, c.rayleigh_scale_height_m,
                    c.mie_scale_height_m, c.max_aerial_distance_m, c.ground_albedo})
        f32(v);
    u32(2);
    // Gives 380, 420 and so on up to 780.
    for (int i = 0; i < 11; ++i) f32(380.0f + 40.0f * static_cast<float>(i));
    u32(2);
    text("accumulated-single-plus-higher-orders-density-height-u-squared");
    text("rgba16float");
    stream.push_back(0);  // not precomputed
    stream.push_back(0);  // no bracket
    for (const LutData* lut : {&luts.transmittance, &luts.single_scattering, &luts.accumulated_scattering,
                               &luts.aerial_perspective})
        for (std::uint16_t h : lut->values()) {
            stream.push_back(static_cast<std::uint8_t>(h));
            stream.push_back(static_cast<std::uint8_t>(h >> 8));
        }
    f32(0.25f);
    f32(0.125f);
    EXPECT_EQ(luts.digest, foundation::crypto::sha256(stream));
    // The digest stored when the set was sealed and one computed afresh must both match the
    // hand-written stream.
    EXPECT_EQ(luts.deterministic_sha256(), luts.digest);
}

TEST(AtmosphereLuts, DigestFollowsPayloadAndProvenanceButNotTheConfigCopyOfDimensions) {
    const AtmosphereLuts base = tiny_luts();
    AtmosphereLuts other = tiny_luts();
    other.config.lut_dimensions.transmittance_mu = 7;  // not hashed: `dimensions` stands for it
    EXPECT_EQ(other.deterministic_sha256(), base.digest);

    // Each case starts from a new tiny set, so a difference in digest comes from its one change.
    AtmosphereLuts flipped = tiny_luts();
    flipped.single_scattering = with_half(flipped.single_scattering, 5, 0x3801);
    EXPECT_NE(flipped.deterministic_sha256(), base.digest);

    AtmosphereLuts marked = tiny_luts();
    marked.precomputed = true;
    EXPECT_NE(marked.deterministic_sha256(), base.digest);

    AtmosphereLuts bracketed = tiny_luts();
    // The bracket holds zeros and the set is still not marked precomputed, so the mere presence of
    // a bracket must alter the digest.
    bracketed.precomputed_turbidity_bracket = TurbidityBracket{0.0f, 0.0f};
    EXPECT_NE(bracketed.deterministic_sha256(), base.digest);
}

TEST(TrackerHandle, BooksUpToTheLimitAndRefusesAboveWithoutAskingTheLedger) {
    auto& registry = foundation::memory::ResourceRegistry::global();
    const std::uint64_t before = registry.get_metrics().host_visible_bytes;
    // One byte over 512 MiB. The message names the limit itself and lacks the ledger prefix tested
    // further down, which shows that the request was stopped before the ledger saw it.
    auto above = tracker_handle(kHostPayloadLimitBytes + 1, "voduza-bake-lut-payload");
    ASSERT_FALSE(above.ok());
    EXPECT_EQ(above.error().message(), "atmosphere LUT payload requires 536870913 bytes, over the 536870912 byte limit");
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, before);
    {
        // This handle must stay in scope until after the one-byte request, because the refusal
        // depends on the budget being full. Any other open booking would make this line fail.
        auto exact = tracker_handle(kHostPayloadLimitBytes, "voduza-bake-lut-payload");
        ASSERT_TRUE(exact.ok()) << exact.error().message();
        EXPECT_EQ(registry.get_metrics().host_visible_bytes, before + kHostPayloadLimitBytes);
        // The host-visible budget is now full: the ledger refuses the next booking.
        auto refused = tracker_handle(1, "voduza-precomputed-lut");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
        // rfind with position 0 tests for a prefix. The rest of the text is left open.
        EXPECT_EQ(refused.error().message().rfind("host-visible atmosphere LUT budget rejected: ", 0), 0u);
    }
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, before);
}

TEST(AtmosphereLuts, DroppingASetReleasesItsBooking) {
    auto& registry = foundation::memory::ResourceRegistry::global();
    const std::uint64_t before = registry.get_metrics().host_visible_bytes;
    {
        AtmosphereLuts luts = tiny_luts();
        // The set owns its booking through this member, so the end of the scope has to return the
        // 1234 bytes without an explicit call.
        luts.payload_registration = tracker_handle(1234, "voduza-precomputed-lut").value();
        EXPECT_EQ(registry.get_metrics().host_visible_bytes, before + 1234);
    }
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, before);
}

}  // namespace
}  // namespace qv::render::atmosphere
