/*
 * Checks the gate that a table set passes before it is used at run time, and the handle that
 * results. A set is moved into from_luts, which either wraps it in a shared handle or returns the
 * first failed check as a message. Most cases take a small sealed set, change one thing and seal
 * it again, so that the digest agrees and a later check has to object. The remaining tests cover
 * the texel scan, the upload copy with its memory booking, and the payload check called directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "render/atmosphere/bank.hpp"
#include "render/atmosphere/runtime_handle.hpp"
#include "foundation/memory/registry.hpp"
#include "support.hpp"

namespace qv::render::atmosphere {
namespace {

using testing::tiny_luts;
using testing::with_half;

// Takes the set by value because from_luts consumes it. A passing set gives "(accepted)", so
// expected successes and failures are compared in the same way.
std::string refusal(AtmosphereLuts luts) {
    auto handle = AtmosphereLutHandle::from_luts(std::move(luts));
    return handle.ok() ? std::string("(accepted)") : handle.error().message();
}

// Changes a sealed set and seals it again, so that only the change is tested.
AtmosphereLuts resealed(const std::function<void(AtmosphereLuts&)>& change) {
    AtmosphereLuts luts = tiny_luts();
    change(luts);
    return std::move(luts).seal();
}

constexpr const char* kPrefix = "invalid atmosphere configuration: ";

TEST(RuntimeHandle, BankAndTinySetsPass) {
    // Depends on the shipped bank being available to the test process, unlike the tiny set at the
    // end.
    auto shipped = AtmosphereLutHandle::load_shipped(standard_config(3.0f, 300.0f, 0.8f, 0.3f, 4));
    ASSERT_TRUE(shipped.ok()) << shipped.error().message();
    EXPECT_TRUE(shipped->luts().precomputed);
    EXPECT_EQ(shipped->byte_size(), 598016u);
    EXPECT_EQ(shipped->digest(), shipped->luts().digest);
    EXPECT_EQ(refusal(tiny_luts()), "(accepted)");
}

TEST(RuntimeHandle, ChangedPayloadUnderTheOldDigestFailsOnlyTheDigestCheck) {
    for (int table = 0; table < 4; ++table) {
        AtmosphereLuts luts = tiny_luts();
        // The pointers refer to this round's set, so the array has to be rebuilt along with it.
        LutData* payloads[] = {&luts.transmittance, &luts.single_scattering, &luts.accumulated_scattering,
                               &luts.aerial_perspective};
        *payloads[table] = with_half(*payloads[table], 3, 0x3400);  // an alpha of 0.25, valid everywhere
        std::string expected(kPrefix);  // appended, not chained: GCC 12 warns falsely on the chain
        expected += "LUT payload or physical metadata changed after bake/load; refusing relabeled provenance";
        EXPECT_EQ(refusal(std::move(luts)), expected);
    }
    AtmosphereLuts relabeled = tiny_luts();
    // 0.5 is an acceptable value in itself. The set is refused because it was not sealed again, so
    // its digest still describes the old value.
    relabeled.config.mie_g = 0.5f;
    EXPECT_EQ(refusal(std::move(relabeled)), std::string(kPrefix) +
                                                 "LUT payload or physical metadata changed after bake/load; refusing "
                                                 "relabeled provenance");
}

// The rows follow the order of the checks, from configuration and metadata to payload contents and
// order deltas. Some rows pick values that pass earlier checks: the 2 x 4 x 1 aerial table has the
// same 8 texels as the expected 2 x 2 x 2, so it fails on shape and not on size. In the payload
// rows 0x3C01 is 1 + 2^-10, printed as 1.0009766, and component 4 is the red value of the second
// texel.
TEST(RuntimeHandle, ChecksInOrder) {
    struct Case {
        // Applied to a fresh tiny set before it is sealed again, so rows cannot affect one
        // another.
        std::function<void(AtmosphereLuts&)> change;
        // Text after kPrefix, which the loop puts in front.
        std::string message;
    };
    const Case cases[] = {
        {[](AtmosphereLuts& l) { l.config.turbidity = 0.0f; }, "turbidity must be in [1, 10]"},
        {[](AtmosphereLuts& l) { l.dimensions.aerial_height = 3; },
         "LUT metadata dimensions do not match its physical configuration"},
        {[](AtmosphereLuts& l) { l.scattering_orders = 3; },
         "LUT scattering order metadata does not match its physical configuration"},
        {[](AtmosphereLuts& l) { l.wavelengths_nm[10] = 781.0f; },
         "runtime LUT wavelength basis does not match VODUZA's canonical 11 wavelengths"},
        {[](AtmosphereLuts& l) { l.precomputed_turbidity_bracket = TurbidityBracket{1, 2}; },
         "runtime LUT precomputed provenance and turbidity bracket are inconsistent"},
        {[](AtmosphereLuts& l) { l.precomputed = true; },
         "runtime LUT precomputed provenance and turbidity bracket are inconsistent"},
        {[](AtmosphereLuts& l) {
             // Flag and bracket are both present here, so what fails is that turbidity 5 lies
             // outside 2 to 4. The two rows above cover a bracket without the flag and a flag
             // without the bracket.
             l.precomputed = true;
             l.config.turbidity = 5.0f;
             l.precomputed_turbidity_bracket = TurbidityBracket{2, 4};
         },
         "runtime LUT precomputed provenance and turbidity bracket are inconsistent"},
        {[](AtmosphereLuts& l) { l.storage_format = "rgba32float"; },
         "runtime LUT storage must be rgba16float, got rgba32float"},
        {[](AtmosphereLuts& l) { l.scattering_semantics = "single"; },
         "runtime scattering semantics must be accumulated-single-plus-higher-orders-density-height-u-squared, got "
         "single"},
        {[](AtmosphereLuts& l) { l.aerial_perspective = testing::filled_lut(2, 4, 1, 0, 0x3800); },
         "runtime LUT payload dimensions [[2, 2, 1], [2, 2, 4], [2, 2, 4], [2, 4, 1]] do not match metadata "
         "[[2, 2, 1], [2, 2, 4], [2, 2, 4], [2, 2, 2]]"},
        {[](AtmosphereLuts& l) { l.transmittance = with_half(l.transmittance, 6, 0x3C01); },
         "runtime transmittance payload component 6 must be finite and in [0, 1], got 1.0009766"},
        {[](AtmosphereLuts& l) { l.accumulated_scattering = with_half(l.accumulated_scattering, 9, 0xB800); },
         "runtime accumulated-scattering payload component 9 must be finite and in [0, 65504], got -0.5"},
        {[](AtmosphereLuts& l) { l.aerial_perspective = with_half(l.aerial_perspective, 4, 0x0001); },
         "runtime aerial-perspective payload must store zero RGB and unit-bounded transmittance alpha"},
        {[](AtmosphereLuts& l) { l.order_deltas.pop_back(); },
         "runtime scattering-order deltas must contain one finite nonnegative value per order"},
        {[](AtmosphereLuts& l) { l.order_deltas[0] = -1e-9f; },
         "runtime scattering-order deltas must contain one finite nonnegative value per order"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(resealed(c.change)), kPrefix + c.message);
}

TEST(RuntimeHandle, AcceptsTheEdgesOfTheRanges) {
    // -0.0 is not less than zero, so it counts as nonnegative, whereas the -1e-9 above is refused.
    EXPECT_EQ(refusal(resealed([](AtmosphereLuts& l) { l.order_deltas[1] = -0.0f; })), "(accepted)");
    EXPECT_EQ(refusal(resealed([](AtmosphereLuts& l) {
                  l.aerial_perspective = with_half(l.aerial_perspective, 3, 0x3C00);  // alpha exactly 1
                  l.aerial_perspective = with_half(l.aerial_perspective, 0, 0x8000);  // red -0
              })),
              "(accepted)");
    // The bracket includes its upper end: turbidity 4 is allowed in 2 to 4.
    EXPECT_EQ(refusal(resealed([](AtmosphereLuts& l) {
                  l.precomputed = true;
                  l.config.turbidity = 4.0f;
                  l.precomputed_turbidity_bracket = TurbidityBracket{2, 4};
              })),
              "(accepted)");
}

TEST(RuntimeHandle, FailedHandleReleasesTheBooking) {
    const std::uint64_t before = foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes;
    AtmosphereLuts luts = load_precomputed_atmosphere_luts(standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4)).value();
    // One value per order is required, so an empty list is certain to be refused.
    luts.order_deltas.clear();
    // Shows that loading did book memory. Without this the final comparison could pass with
    // nothing to release.
    EXPECT_GT(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes, before);
    // The set is moved into the call and the failed result is a temporary, so both are gone at the
    // end of this statement and the booking must be gone with them.
    EXPECT_FALSE(AtmosphereLutHandle::from_luts(std::move(luts)).ok());
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes, before);
}

TEST(RuntimeHandle, CopiesShareTheSetAndHexIsTheDigest) {
    auto handle = AtmosphereLutHandle::from_luts(tiny_luts()).value();
    const AtmosphereLutHandle copy = handle;
    // Equal addresses prove that a copy refers to the same tables and does not duplicate the
    // payload.
    EXPECT_EQ(&copy.luts(), &handle.luts());
    const std::string hex = handle.deterministic_sha256_hex();
    ASSERT_EQ(hex.size(), 64u);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 32; ++i) {
        // The high four bits come first and letters are lower case: a byte of 0xA7 is written as
        // "a7".
        EXPECT_EQ(hex[2 * i], kDigits[handle.digest()[i] >> 4]);
        EXPECT_EQ(hex[2 * i + 1], kDigits[handle.digest()[i] & 15]);
    }
}

TEST(AerialTexelTest, FirstBreakingGroup) {
    // Four halves form one texel, and the result is the index of a texel, not of a component. A
    // bad value among components 4 to 7 therefore gives 1.
    EXPECT_EQ(first_invalid_aerial_texel(std::vector<std::uint16_t>{0, 0, 0, 0x3C00, 0, 0, 0, 0x3C00}), std::nullopt);
    EXPECT_EQ(first_invalid_aerial_texel(std::vector<std::uint16_t>{0, 0, 0, 0x3C00, 0, 0, 0, 0x3E00}), 1u);  // 1.5
    // (-0, 0, 0, 0.5) passes, (0.001, 0, 0, 0.5) does not.
    EXPECT_EQ(first_invalid_aerial_texel(std::vector<std::uint16_t>{0x8000, 0, 0, 0x3800, 0x1419, 0, 0, 0x3800}), 1u);
    // A trailing partial group is not examined.
    EXPECT_EQ(first_invalid_aerial_texel(std::vector<std::uint16_t>{0, 0, 0, 0x3C00, 0x7E00, 0x7E00}), std::nullopt);
    EXPECT_EQ(first_invalid_aerial_texel(std::vector<std::uint16_t>{0, 0, 0, 0x7E00}), 0u);  // NaN alpha
}

TEST(TrackedUploadBytes, LittleEndianCopyBookedWhileItLives) {
    auto& registry = foundation::memory::ResourceRegistry::global();
    const std::uint64_t before = registry.get_metrics().host_visible_bytes;
    {
        // Two halves make 4 bytes, low byte first: 0x3C00 is stored as 00 3C. The registration
        // travels with the bytes and books the same 4.
        auto upload = tracked_lut_upload_bytes(std::vector<std::uint16_t>{0x3C00, 0x1234}, "terrain.voduza.lut-upload-staging");
        ASSERT_TRUE(upload.ok());
        EXPECT_EQ(upload->bytes, (std::vector<std::uint8_t>{0x00, 0x3C, 0x34, 0x12}));
        EXPECT_EQ(upload->registration.size(), 4u);
        EXPECT_EQ(registry.get_metrics().host_visible_bytes, before + 4);
        // An empty payload is not an error. It yields no bytes and a registration of size 0.
        auto empty = tracked_lut_upload_bytes({}, "hybrid-pt-voduza.lut-upload-staging");
        ASSERT_TRUE(empty.ok());
        EXPECT_TRUE(empty->bytes.empty());
        EXPECT_EQ(empty->registration.size(), 0u);
    }
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, before);
}

TEST(ValidateLutPayload, CountMismatchNamesTheKind) {
    // 2 x 2 x 1 texels of four components need 16 values. The 12 given are all zero and so in
    // range, which leaves the count as the sole reason to fail.
    const std::vector<std::uint16_t> halves(12, 0);
    auto result = validate_lut_payload("transmittance", halves, 2, 2, 1, 1.0f);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "invalid atmosphere configuration: runtime transmittance payload has 12 components, expected 16");
    // NaN is neither below 0 nor above the maximum, so a plain comparison with the two limits
    // would let it through. It has to be refused explicitly, and it is printed as "NaN".
    const std::vector<std::uint16_t> nan(4, 0x7E00);
    EXPECT_EQ(validate_lut_payload("single-scattering", nan, 1, 1, 1, 65504.0f).error().message(),
              "invalid atmosphere configuration: runtime single-scattering payload component 0 must be finite and in "
              "[0, 65504], got NaN");
}

}  // namespace
}  // namespace qv::render::atmosphere
