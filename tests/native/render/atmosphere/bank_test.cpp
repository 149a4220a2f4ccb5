/*
 * Checks the precomputed atmosphere bank against fixed digests, known values and the spectral
 * model, then checks how tables are loaded from it. The bank is one block of equal-sized entries,
 * one per turbidity node, and the helpers here read raw halves and deltas straight from those
 * bytes. Tests compare that raw data with what load_precomputed_atmosphere_luts returns: a copy at
 * a node, a mix of two entries between nodes, or an error for a configuration the bank does not
 * hold. Many comparisons are exact to the bit, so a change in the order of float operations can
 * make them fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/atmosphere/bank.hpp"
#include "render/atmosphere/colour.hpp"
#include "render/atmosphere/half.hpp"
#include "render/atmosphere/spectral_model.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::render::atmosphere {
namespace {

// Everything except turbidity is at the shipped value, so the bank accepts this configuration for
// turbidities from 1 to 10.
AtmosphereConfig node(float turbidity) { return standard_config(turbidity, 300.0f, 0.8f, 0.3f, 4); }

std::span<const std::uint8_t> entry(std::size_t i) { return shipped_bank().subspan(i * kBankEntryBytes, kBankEntryBytes); }

// The table index follows kBankTableRanges: 0 transmittance, 1 single scattering, 2 accumulated
// scattering, 3 aerial perspective. Copying the bytes avoids reading halves through a pointer that
// may not be aligned for them.
std::vector<std::uint16_t> entry_halves(std::size_t i, std::size_t table) {
    const BankRange r = kBankTableRanges[table];
    std::vector<std::uint16_t> out(r.length / 2);
    std::memcpy(out.data(), entry(i).data() + r.offset, r.length);  // little-endian host
    return out;
}

// The deltas are 4-byte floats stored one after another, so order 2 starts 8 bytes into the delta
// range.
float entry_delta(std::size_t i, std::size_t order) {
    float d;
    std::memcpy(&d, entry(i).data() + kBankDeltaRange.offset + 4 * order, 4);
    return d;
}

AtmosphereLuts load(float turbidity) {
    auto luts = load_precomputed_atmosphere_luts(node(turbidity));
    EXPECT_TRUE(luts.ok()) << luts.error().message();
    return std::move(luts).value();
}

TEST(ShippedBank, EntriesAreTheCommittedBakes) {
    // Regenerate with scripts/bake_atmosphere_bank.sh after changing the model
    // or the bake, then update these digests.
    static constexpr const char* kDigests[kBankEntryCount] = {
        "5c401d667c3b9b65fe02a9d929ebc4d74b817856a89a9d18de38e1c07e3141a8",
        "3f768293d08d6489ebd5a86a18110fa77eea50589f867fc9790fc99aa5b8b58a",
        "52a855618cb29825f8b8ce1ce15e22fb42292a19f9011ef55b3d1ed90f1654ec",
        "75a9fc4962d5df6de2f115d290726da7d63a19017a0a22bce7bf8c44d8395749",
        "35a270d541dae17d27539bb413f2944a99bc59c4657fe74ab07f23ffd0902ead",
    };
    // Five entries of 598032 bytes: 598016 bytes of tables and 16 bytes for four float deltas.
    ASSERT_EQ(shipped_bank().size(), 2990160u);
    for (std::size_t i = 0; i < kBankEntryCount; ++i) EXPECT_EQ(foundation::crypto::to_hex(foundation::crypto::sha256(entry(i))), kDigests[i]) << i;
}

TEST(ShippedBank, TellingValuesOfTheClearestAndHaziestEntries) {
    const AtmosphereLuts clear = load(1.0f);
    const std::vector<float> t = clear.transmittance.rgba_f32();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t[c], 1.0f);  // height 0, mu index 0: a zero-length path
    const float* up = &t[31 * 4];                        // height 0, mu index 31: straight up
    EXPECT_NEAR(up[0], 0.919f, 0.001f);
    EXPECT_NEAR(up[1], 0.877f, 0.001f);
    EXPECT_NEAR(up[2], 0.766f, 0.001f);
    // Alpha is the mean over the spectrum, not the mean of the three colours, which would be about
    // 0.854 here.
    EXPECT_NEAR(up[3], 0.860f, 0.001f);
    const std::vector<float> single = clear.single_scattering.rgba_f32();
    const std::vector<float> accumulated = clear.accumulated_scattering.rgba_f32();
    EXPECT_NEAR(*std::max_element(single.begin(), single.end()), 1.52f, 0.01f);
    EXPECT_NEAR(*std::max_element(accumulated.begin(), accumulated.end()), 1.58f, 0.01f);
    const std::vector<float> aerial = clear.aerial_perspective.rgba_f32();
    float lowest = 1.0f;
    float highest = 0.0f;
    for (std::size_t i = 0; i < aerial.size(); i += 4) {
        // The aerial table keeps its data in alpha, and its colour channels hold zero. The minimum
        // and maximum are therefore taken from every fourth value, at offset 3.
        EXPECT_EQ(aerial[i] + aerial[i + 1] + aerial[i + 2], 0.0f);
        lowest = std::min(lowest, aerial[i + 3]);
        highest = std::max(highest, aerial[i + 3]);
    }
    EXPECT_NEAR(lowest, 0.47f, 0.005f);
    EXPECT_EQ(highest, 1.0f);
    const float clear_deltas[] = {0.0124f, 0.00252f, 0.00080f, 0.000296f};
    // The tolerance is half a percent of each value, because the deltas shrink about 42-fold from
    // first to last. A fixed tolerance that suits 0.0124 would hardly test 0.000296.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(clear.order_deltas[i], clear_deltas[i], clear_deltas[i] * 0.005f);

    const AtmosphereLuts hazy = load(10.0f);
    const float hazy_deltas[] = {0.0215f, 0.00349f, 0.00129f, 0.000519f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(hazy.order_deltas[i], hazy_deltas[i], hazy_deltas[i] * 0.005f);
    const std::vector<float> hazy_aerial = hazy.aerial_perspective.rgba_f32();
    float hazy_lowest = 1.0f;
    for (std::size_t i = 3; i < hazy_aerial.size(); i += 4) hazy_lowest = std::min(hazy_lowest, hazy_aerial[i]);
    // The haziest entry lets less light through than the clearest one, whose lowest value above is
    // 0.47.
    EXPECT_NEAR(hazy_lowest, 0.23f, 0.005f);
}

// The committed bank must be what the current model produces: the cheap
// tables are recomputed whole, single scattering at a spread of texels.
TEST(ShippedBank, AgreesWithTheSpectralModel) {
    // The first and last entries, turbidity 1 and 10, are the two ends of the bank's range.
    for (std::size_t e : {std::size_t{0}, std::size_t{4}}) {
        const AtmosphereConfig c = bank_node_config(e);
        const LutDimensions& d = c.lut_dimensions;
        const float height = c.atmosphere_height();
        const SpectralCoefficients k = spectral_coefficients(c);

        const std::vector<std::uint16_t> transmittance = entry_halves(e, 0);
        for (std::uint32_t i = 0; i < d.transmittance_height; ++i)
            for (std::uint32_t j = 0; j < d.transmittance_mu; ++j) {
                // Altitude is evenly spaced: with 8 samples, index 0 is the ground and index 7 is
                // the full 100000 m.
                const float altitude = static_cast<float>(i) * height / static_cast<float>(d.transmittance_height - 1);
                // The cosine is evenly spaced too: with 32 samples, j = 0 gives -1 (straight down)
                // and j = 31 gives 1 (straight up).
                const float mu = 2.0f * static_cast<float>(j) / static_cast<float>(d.transmittance_mu - 1) - 1.0f;
                const float dist = distance_to_boundary(c.bottom_radius_m, c.top_radius_m, altitude, mu);
                const Spectrum t = column_transmittance(k, optical_columns(c, altitude, mu, dist));
                const HalfTexel texel = rgba_from_spectral(t, spectral_mean(t));
                // Halves are compared exactly, so the positions above must come out as the same
                // floats the bake used. Rewriting a formula in an equivalent form can shift the
                // last bit.
                for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(transmittance[(i * d.transmittance_mu + j) * 4 + ch], texel[ch]);
            }

        const std::vector<std::uint16_t> single = entry_halves(e, 1);
        // Maps an index to a cosine by a signed square, which packs samples around the horizon.
        // With 17 samples, index 8 gives 0, index 9 gives 0.125 squared = 0.015625, and the ends 0
        // and 16 give -1 and 1.
        const auto cosine_at = [](std::size_t index, std::uint32_t samples) {
            const float a = std::fmin(static_cast<float>(index) / static_cast<float>(samples - 1), 1.0f) * 2.0f - 1.0f;
            return a * a * (a < 0.0f ? -1.0f : 1.0f);
        };
        // The table has 17 x 17 x 16 x 8 = 36992 texels, so a step of 211 visits 176 of them. As
        // 211 shares no factor with 17 or 16, the visits do not stay locked to one row or slice.
        for (std::size_t t = 0; t < single.size() / 4; t += 211) {
            // Undoes the storage order, fastest axis first: view cosine, sun cosine, nu, height.
            // Texel 21100 gives v = 3, s = 0, n = 9, h = 4, and 3 + 17 x (0 + 17 x (4 x 16 + 9)) =
            // 21100 again.
            const std::size_t v = t % d.scattering_mu_view;
            const std::size_t s = t / d.scattering_mu_view % d.scattering_mu_sun;
            const std::size_t n = t / (d.scattering_mu_view * d.scattering_mu_sun) % d.scattering_nu;
            const std::size_t h = t / (d.scattering_mu_view * d.scattering_mu_sun * d.scattering_nu);
            // Squared before use, so height samples crowd near the ground: index 1 of 0 to 7 lies
            // at 100000 / 49, about 2041 m, instead of 14286 m.
            const float hu = std::fmin(static_cast<float>(h) / static_cast<float>(d.scattering_height - 1), 1.0f);
            // Nu is 1 - 2 x rest^2, which is finest near 1: n = 0 gives -1, n = 9 gives 1 - 2 x
            // 0.16 = 0.68, n = 14 gives about 0.991 and n = 15 gives 1.
            const float nu_rest = 1.0f - std::fmin(static_cast<float>(n) / static_cast<float>(d.scattering_nu - 1), 1.0f);
            const Spectrum radiance =
                integrate_single_scattering(c, hu * hu * height, cosine_at(v, d.scattering_mu_view),
                                            cosine_at(s, d.scattering_mu_sun), 1.0f - 2.0f * (nu_rest * nu_rest),
                                            std::numeric_limits<float>::max())
                    .radiance;
            const HalfTexel texel = rgba_from_spectral(radiance, spectral_mean(radiance));
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(single[t * 4 + ch], texel[ch]) << "texel " << t;
        }
    }
}

TEST(ShippedBank, NodeTurbiditiesCopyTheirEntryWithTheLowerBracket) {
    struct Case {
        float turbidity;
        std::size_t entry;
        TurbidityBracket bracket;
    };
    // A node is reported as the upper end of the bracket below it: 2 gives {1, 2} and not {2, 4}.
    // Turbidity 1 has no bracket below and uses the first one.
    for (const Case& c : {Case{1.0f, 0, {1, 2}}, Case{2.0f, 1, {1, 2}}, Case{4.0f, 2, {2, 4}}, Case{10.0f, 4, {8, 10}}}) {
        const AtmosphereLuts luts = load(c.turbidity);
        EXPECT_TRUE(luts.precomputed);
        EXPECT_EQ(luts.precomputed_turbidity_bracket, c.bracket);
        EXPECT_EQ(luts.transmittance.values(), entry_halves(c.entry, 0));
        EXPECT_EQ(luts.single_scattering.values(), entry_halves(c.entry, 1));
        EXPECT_EQ(luts.accumulated_scattering.values(), entry_halves(c.entry, 2));
        EXPECT_EQ(luts.aerial_perspective.values(), entry_halves(c.entry, 3));
        for (std::size_t o = 0; o < 4; ++o) EXPECT_EQ(luts.order_deltas[o], entry_delta(c.entry, o));
        // The stored digest must match one computed afresh from the loaded tables.
        EXPECT_EQ(luts.digest, luts.deterministic_sha256());
        ASSERT_TRUE(luts.payload_registration.has_value());
        // The booking covers the four tables and leaves out the 16 bytes of deltas that an entry
        // also holds.
        EXPECT_EQ(luts.payload_registration->size(), 598016u);
    }
}

TEST(ShippedBank, TurbidityThreeMixesItsNeighboursHalfAndHalf) {
    const AtmosphereLuts luts = load(3.0f);
    EXPECT_EQ(luts.precomputed_turbidity_bracket, (TurbidityBracket{2, 4}));
    for (std::size_t table = 0; table < 4; ++table) {
        const std::vector<std::uint16_t> lo = entry_halves(1, table);
        const std::vector<std::uint16_t> hi = entry_halves(2, table);
        // The order of these pointers must match the table order of the bank ranges, or the halves
        // of different tables would be compared.
        const LutData* luts_table[] = {&luts.transmittance, &luts.single_scattering, &luts.accumulated_scattering,
                                       &luts.aerial_perspective};
        const std::vector<std::uint16_t>& mixed = luts_table[table]->values();
        ASSERT_EQ(mixed.size(), lo.size());
        for (std::size_t i = 0; i < lo.size(); ++i) {
            const float a = half_to_f32(lo[i]);
            const float b = half_to_f32(hi[i]);
            // Mixing happens on decoded floats, and the result is rounded to a half once. Mixing
            // the raw bit patterns would give other values. The weight is (3 - 2) / (4 - 2) = 0.5.
            ASSERT_EQ(mixed[i], f32_to_half(a + (b - a) * 0.5f)) << "table " << table << " half " << i;
        }
    }
    for (std::size_t o = 0; o < 4; ++o) {
        const float a = entry_delta(1, o);
        const float b = entry_delta(2, o);
        EXPECT_EQ(luts.order_deltas[o], a + (b - a) * 0.5f);
    }
}

TEST(ShippedBank, InterpolationCopiesAtTheEnds) {
    // 2048 bytes from offset 0 is the transmittance table, 32 x 8 texels of 8 bytes. Mixing entry
    // 3 with itself must return it unchanged.
    EXPECT_EQ(precomputed::interpolate_f16(0, 2048, 3, 3, 0.5f), entry_halves(3, 0));
    // Weights below 0 or above 1 give a copy of the nearer entry, with no extrapolation.
    EXPECT_EQ(precomputed::interpolate_f16(0, 2048, 1, 3, -0.5f), entry_halves(1, 0));
    EXPECT_EQ(precomputed::interpolate_f16(0, 2048, 1, 3, 1.5f), entry_halves(3, 0));
    const precomputed::InterpolatedTables at_one = precomputed::interpolate(0, 4, 1.0f);
    EXPECT_EQ(at_one.tables[3], entry_halves(4, 3));
    EXPECT_EQ(at_one.order_deltas[2], entry_delta(4, 2));
}

TEST(ShippedBank, RefusesWhatItDoesNotHold) {
    const auto refusal = [](AtmosphereConfig c) {
        auto luts = load_precomputed_atmosphere_luts(c);
        EXPECT_FALSE(luts.ok());
        return luts.ok() ? std::string() : luts.error().message();
    };
    AtmosphereConfig c = node(2.0f);
    // The nearest float to 300.0001 differs from 300, and that is enough for a refusal: shipped
    // parameters are matched without a tolerance.
    c.ozone_du = 300.0001f;
    EXPECT_EQ(refusal(c), "precomputed atmosphere bank does not support ozone_du=300.0001; shipped value is 300");
    c = node(2.0f);
    c.mie_g = 0.85f;
    EXPECT_EQ(refusal(c), "precomputed atmosphere bank does not support mie_g=0.85; shipped value is 0.8");
    c = node(2.0f);
    // Six orders form a valid configuration, so this refusal comes from the bank and not from
    // validation.
    c.scattering_orders = 6;
    EXPECT_EQ(refusal(c), "precomputed atmosphere bank does not support scattering_orders=6; shipped value is 4");
    // Dimensions come before physical parameters.
    c = node(2.0f);
    c.ground_albedo = 0.5f;
    c.lut_dimensions.aerial_height = 4;
    EXPECT_EQ(refusal(c),
              "precomputed atmosphere bank does not support dimensions=LutDimensions { transmittance_mu: 32, "
              "transmittance_height: 8, scattering_mu_view: 17, scattering_mu_sun: 17, scattering_height: 8, "
              "scattering_nu: 16, aerial_distance: 8, aerial_mu_view: 8, aerial_height: 4 }; shipped dimensions are "
              "LutDimensions { transmittance_mu: 32, transmittance_height: 8, scattering_mu_view: 17, "
              "scattering_mu_sun: 17, scattering_height: 8, scattering_nu: 16, aerial_distance: 8, "
              "aerial_mu_view: 8, aerial_height: 8 }");
    // Turbidity outside 1 to 10 fails validation, so the message is the configuration's and not
    // the bank's.
    c = node(10.5f);
    EXPECT_EQ(refusal(c), "invalid atmosphere configuration: turbidity must be in [1, 10]");
}

}  // namespace
}  // namespace qv::render::atmosphere
