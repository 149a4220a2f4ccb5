// The light an audit says reached its receiver, checked against the host's
// f32 model: albedo taps (including the last column), the sun spectrum of a
// reused or unsampled reservoir, the environment lookup and its refusals,
// and a blocked IBL ray's zero radiance.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "trace/geometry_cert/source_radiance.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

// The rounding of this exact form matters, because the albedo lanes are built from it in f32. For
// finite inputs, t = 0 returns a and t = 1 returns b.
float radiance_mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// A 4 x 4 field at the origin with unit spacing and distinct albedo per
// texel, a sun along (0.6, 0.8, 0), and an audit written the way the kernel
// computes each lane in f32.
struct RadianceScene {
    std::vector<float> heights = std::vector<float>(16, 0.0f);
    // Three floats per texel, row by row: texel 0 holds 0.05, 0.06, 0.07 and texel 15 ends at
    // 0.52, so a tap of a wrong texel changes the albedo.
    std::vector<float> albedo;
    // Empty means no environment map; rebuild() then derives env_radiance itself.
    std::vector<float> environment;
    gc::AuditContext ctx;
    gc::ProjectedEvent event;
    gc::GpuAuditRecord audit;
    gc::Iv3 omega{};
    // Kept from the latest rebuild() so that radiance_with_map() can scale map texels by it.
    float haze = 1.0f;
    // An output of rebuild() without a map, but an input to it once environment is filled.
    std::array<float, 3> env_radiance{};

    // The context must be filled before rebuild(), which reads the origin, spacing, light and
    // turbidity from it.
    RadianceScene() {
        for (int i = 0; i < 16 * 3; ++i) albedo.push_back(0.05f + 0.01f * static_cast<float>(i));
        ctx.heights = heights;
        ctx.width = 4;
        ctx.height = 4;
        ctx.spacing_x = 1.0f;
        ctx.spacing_z = 1.0f;
        ctx.albedo = albedo;
        // Removing the 2 makes the audit refused, as the "no albedo map flag" case checks.
        ctx.terrain_flags = 2u | 4u;
        // Already of unit length (0.36 + 0.64 = 1). Its cosine with the normal (0, 1, 0) is 0.8,
        // the number rebuild() writes as a literal.
        ctx.light_dir = {0.6f, 0.8f, 0.0f};
        ctx.light_color = {1.0f, 0.9f, 0.7f};
        ctx.turbidity_excess = 1.0f;
        ctx.env_intensity = 0.5f;
        auto o = gc::wgsl_normalize3({gc::Iv::point(0.6), gc::Iv::point(0.8), gc::Iv::point(0.0)});
        omega = o.value();
        set_normal(0.0f, 1.0f, 0.0f);
        // The default receiver lies inside cell column 1, row 2 with fractions 0.25 and 0.5,
        // giving texels 9, 10, 13, 14 and weights 0.375, 0.125, 0.375, 0.125.
        rebuild(1.25f, 2.5f, 3.0f, 1.0f);
    }

    // Only the event's normal lanes change here. rebuild() does not read them back, so another
    // normal also needs another cosine there.
    void set_normal(float x, float y, float z) {
        // The record holds raw 32-bit words, so the float's bits are stored rather than its
        // converted value.
        event.gpu_record[8] = std::bit_cast<std::uint32_t>(x);
        event.gpu_record[9] = std::bit_cast<std::uint32_t>(y);
        event.gpu_record[10] = std::bit_cast<std::uint32_t>(z);
    }

    // There is no bounds check: id must be below 16 and c below 3.
    float texel(std::uint32_t id, int c) const { return albedo[id * 3 + c]; }

    // Writes every radiance lane for a receiver at (x, 0, z), a reservoir
    // channel (3: none) and weight.
    void rebuild(float x, float z, float channel, float weight) {
        event.gpu_record[4] = std::bit_cast<std::uint32_t>(x);
        event.gpu_record[6] = std::bit_cast<std::uint32_t>(z);
        // The limit 3 is the last index of the 4-texel side. x = 3.5 clamps to 3, so x0 = x1 = 3
        // and fx = 0: both taps read the last column and the second has no weight.
        const float tx = std::fmin(std::fmax((x - ctx.origin_x) / ctx.spacing_x, 0.0f), 3.0f);
        const float tz = std::fmin(std::fmax((z - ctx.origin_z) / ctx.spacing_z, 0.0f), 3.0f);
        const auto x0 = static_cast<std::uint32_t>(std::floor(tx)), z0 = static_cast<std::uint32_t>(std::floor(tz));
        const std::uint32_t x1 = std::min(x0 + 1, 3u), z1 = std::min(z0 + 1, 3u);
        const float fx = tx - static_cast<float>(x0), fz = tz - static_cast<float>(z0);
        audit.surface_texels = {z0 * 4 + x0, z0 * 4 + x1, z1 * 4 + x0, z1 * 4 + x1};
        audit.surface_weights = {(1.0f - fx) * (1.0f - fz), fx * (1.0f - fz), (1.0f - fx) * fz, fx * fz};
        // A negative excess counts as zero, so turbidity is at least 1. The default excess of 1
        // gives turbidity 2 and haze 1.12.
        const float turbidity = std::fmax(ctx.turbidity_excess, 0.0f) + 1.0f;
        haze = 1.0f + 0.12f * (turbidity - 1.0f);
        // The sun's height 0.8 gives an air mass of 1.25. The floor of 0.05 would cap it at 20 for
        // a low sun.
        const float air_mass = 1.0f / std::fmax(0.8f, 0.05f);
        const float beta[3] = {0.10f, 0.16f, 0.26f};
        std::array<float, 3> spectrum{};
        // With the default light this is about 0.883, 0.737 and 0.506 for red, green and blue.
        for (int c = 0; c < 3; ++c) spectrum[c] = ctx.light_color[c] * std::exp(-beta[c] * (turbidity - 1.0f) * air_mass);
        std::array<float, 3> sampled = spectrum;
        if (channel < 3.0f) {
            // The smallest channel is the baseline and only the selected channel's excess over it
            // is scaled. Channel 0 with weight 2 gives red 0.506 + 2 * (0.883 - 0.506) = 1.26,
            // while green and blue stay at 0.506. Blue is itself the baseline here, so selecting
            // channel 2 yields 0.506 in all three, whatever the weight.
            const float baseline = std::fmin(spectrum[0], std::fmin(spectrum[1], spectrum[2]));
            for (int c = 0; c < 3; ++c) {
                const float mask = static_cast<float>(c) == channel ? 1.0f : 0.0f;
                sampled[c] = baseline + mask * std::fmax(spectrum[c] - baseline, 0.0f) * weight;
            }
        }
        audit.reservoir_provenance = {weight, channel, 0.25f, 0.75f};
        const float nd = std::fmax(0.8f, 0.0f);
        // Without a map this is 0.5 * 1.12 = 0.56 per channel. With a map the caller must have set
        // env_radiance before calling, since it is used below as it stands.
        if (environment.empty()) env_radiance = {ctx.env_intensity * haze, ctx.env_intensity * haze,
                                                 ctx.env_intensity * haze};
        for (int c = 0; c < 3; ++c) {
            // Blending along x and then along z follows a different rounding path from summing
            // four weighted texels. For red at the default receiver, top is 0.3275, bottom 0.4475
            // and the albedo 0.3875.
            const float top = radiance_mix(texel(audit.surface_texels[0], c), texel(audit.surface_texels[1], c), fx);
            const float bottom =
                radiance_mix(texel(audit.surface_texels[2], c), texel(audit.surface_texels[3], c), fx);
            const float a = radiance_mix(top, bottom, fz);
            audit.surface_albedo[c] = a;
            audit.sampled_spectrum[c] = sampled[c];
            audit.environment_effective[c] = env_radiance[c];
            // Red at the default receiver: 0.3875 * 0.883 * 0.8 is about 0.274 for the sun, and
            // 0.3875 * 0.56 = 0.217 for the IBL lane.
            audit.radiance_sun[c] = a * sampled[c] * nd;
            audit.radiance_ibl[c] = a * env_radiance[c];
        }
        // The fourth albedo lane carries the cosine; the fourth lanes set below are reserved and
        // must be positive zero, as -0.0f is refused.
        audit.surface_albedo[3] = nd;
        audit.sampled_spectrum[3] = 0.0f;
        audit.radiance_sun[3] = 0.0f;
        audit.environment_effective[3] = 0.0f;
    }

    // The audit is passed as it stands, so a test can alter a lane after rebuild() and see the
    // effect of that change alone.
    gc::CertResult<gc::SourceRadiances> validate(bool blocked = false) const {
        return gc::validate_source_radiances(ctx, event, audit, omega, blocked);
    }
};

// Both ends count as inside, and a NaN on either side fails the comparison.
bool contains(gc::Iv iv, float v) { return iv.lo <= v && v <= iv.hi; }

}  // namespace

TEST(SourceRadiance, AKernelWrittenAuditIsAcceptedAndItsRadiancesLieInTheReturnedIntervals) {
    RadianceScene s;
    auto r = s.validate();
    ASSERT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(contains(r.value().sun[c], s.audit.radiance_sun[c])) << c;
        EXPECT_TRUE(contains(r.value().ibl[c], s.audit.radiance_ibl[c])) << c;
        // Containment alone would also pass for a uselessly wide interval, so the width is bounded
        // too.
        EXPECT_LT(r.value().sun[c].hi - r.value().sun[c].lo, 1e-5) << c;
    }
}

TEST(SourceRadiance, TheLastTexelColumnIsAcceptedOnlyWhenItsCoordinateIsExactlyTheLastIndex) {
    struct Case {
        const char* name;
        float x;
        bool claim_last_column;
        bool ok;
    };
    // 2.9999998f is the largest f32 below 3: rebuild() puts it in column 2 with a fraction just
    // under 1, and the claim then replaces those taps with column 3.
    const Case cases[] = {
        // x / spacing is a rounded division: the kernel may land just below
        // W - 1 and read the column before, so the model cannot decide.
        {"W - 1 through a rounded division", 3.0f, false, false},
        {"clamped from beyond the field", 3.5f, false, true},
        {"just below W - 1 read as the last column", 2.9999998f, true, false},
        {"inside the column before", 2.75f, false, true},
    };
    for (const Case& c : cases) {
        RadianceScene s;
        s.rebuild(c.x, 2.5f, 3.0f, 1.0f);
        // Only ids and weights are replaced. With z = 2.5 the rows are 2 and 3 at half weight
        // each, so the texels become 11, 11, 15, 15.
        if (c.claim_last_column) {
            // The taps of x0 = 3: both columns are the last one, fx = 0.
            s.audit.surface_texels = {2 * 4 + 3, 2 * 4 + 3, 3 * 4 + 3, 3 * 4 + 3};
            s.audit.surface_weights = {0.5f, 0.0f, 0.5f, 0.0f};
        }
        // Checks the setup itself: the clamped case must really have produced doubled taps with a
        // zero second weight.
        if (c.ok && c.x >= 3.0f) {
            EXPECT_EQ(s.audit.surface_texels[0], s.audit.surface_texels[1]) << c.name;
            EXPECT_EQ(s.audit.surface_weights[1], 0.0f) << c.name;
        }
        auto r = s.validate();
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        // error() is read only on a refusal; an unexpected acceptance is already reported by the
        // comparison above.
        if (!c.ok && !r.ok()) {
            EXPECT_EQ(r.error(), gc::Uncertifiable::UnresolvedRoot) << c.name;
        }
    }
}

TEST(SourceRadiance, EveryAuditLaneOutsideItsModelIsRefused) {
    struct Case {
        const char* name;
        std::function<void(RadianceScene&)> change;
    };
    // Each edit hits a scene that passes untouched, so the refusal comes from that edit. The -0.0f
    // cases compare equal to zero and differ only in the sign bit. Texel 16 is one past the last
    // id, 15, and the cosine 0.6 is the sun's x component instead of its y.
    const Case cases[] = {
        {"weights zeroed for an unmapped texel", [](RadianceScene& s) { s.audit.surface_weights[3] = 0.0f; }},
        {"a foreign texel id", [](RadianceScene& s) { s.audit.surface_texels[1] += 1; }},
        {"albedo one step high",
         [](RadianceScene& s) { s.audit.surface_albedo[1] = std::nextafter(s.audit.surface_albedo[1], 1.0f) * 1.001f; }},
        {"no-map lookup column 1", [](RadianceScene& s) { s.audit.environment_lookup[0] = 1; }},
        {"no-map lookup row 1", [](RadianceScene& s) { s.audit.environment_lookup[1] = 1; }},
        {"environment without haze", [](RadianceScene& s) { s.audit.environment_effective[2] = s.ctx.env_intensity; }},
        {"environment reserved lane", [](RadianceScene& s) { s.audit.environment_effective[3] = -0.0f; }},
        {"spectrum reserved lane", [](RadianceScene& s) { s.audit.sampled_spectrum[3] = 1.0f; }},
        {"sun reserved lane", [](RadianceScene& s) { s.audit.radiance_sun[3] = -0.0f; }},
        {"negative cosine", [](RadianceScene& s) { s.audit.surface_albedo[3] = -0.5f; }},
        {"cosine of another sun", [](RadianceScene& s) { s.audit.surface_albedo[3] = 0.6f; }},
        {"sun radiance doubled", [](RadianceScene& s) { s.audit.radiance_sun[0] *= 2.0f; }},
        {"ibl radiance zero while visible", [](RadianceScene& s) { s.audit.radiance_ibl[2] = 0.0f; }},
        {"no albedo map flag", [](RadianceScene& s) { s.ctx.terrain_flags = 4u; }},
        {"texel past the field", [](RadianceScene& s) { s.audit.surface_texels[0] = 16; }},
    };
    for (const Case& c : cases) {
        RadianceScene s;
        c.change(s);
        auto r = s.validate();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), gc::Uncertifiable::UnresolvedRoot) << c.name;
    }
}

TEST(SourceRadiance, WithoutAMapTheEnvironmentIsTheIntensityTimesTheHazeGainInEveryChannel) {
    RadianceScene s;
    auto env = gc::validate_environment_source(s.ctx, s.audit, s.omega[1]);
    ASSERT_TRUE(env.ok());
    // 0.5 * 1.12 = 0.56.
    const double expected = 0.5 * (1.0 + 0.12 * 1.0);
    for (int c = 0; c < 3; ++c) {
        // The 1e-6 slack on both ends allows for f32 constants such as 0.12f differing from the
        // double used here.
        EXPECT_LE(env.value()[c].lo, expected + 1e-6);
        EXPECT_GE(env.value()[c].hi, expected - 1e-6);
        EXPECT_LT(env.value()[c].hi - env.value()[c].lo, 1e-6);
        EXPECT_EQ(env.value()[c].lo, env.value()[0].lo);
    }
}

TEST(SourceRadiance, TheChannelLaneSelectsTheReusedResidualAndThreeUsesTheUnsampledSpectrum) {
    for (float channel : {0.0f, 1.0f, 2.0f, 3.0f}) {
        RadianceScene s;
        // Weight 2 rather than 1 matters: with weight 1 the selected channel would just get its
        // plain spectrum value back.
        s.rebuild(1.25f, 2.5f, channel, 2.0f);
        auto r = s.validate();
        ASSERT_TRUE(r.ok()) << channel << " " << gc::uncertifiable_name(r.error());
        // The lanes of another channel's reuse do not pass.
        RadianceScene other;
        // Picks the next channel in the cycle 0, 1, 2, or 0 when the claim is 3. The lanes are
        // thus consistent among themselves but belong to another channel.
        other.rebuild(1.25f, 2.5f, channel == 3.0f ? 0.0f : std::fmod(channel + 1.0f, 3.0f), 2.0f);
        // rebuild() has written the channel it used, so the false claim must be set afterwards.
        other.audit.reservoir_provenance[1] = channel;
        auto wrong = other.validate();
        EXPECT_FALSE(wrong.ok()) << channel;
    }
    // The sampled spectrum of channel 0 with weight 2: red carries the
    // baseline plus twice its residual, green and blue only the baseline.
    RadianceScene red;
    red.rebuild(1.25f, 2.5f, 0.0f, 2.0f);
    EXPECT_GT(red.audit.sampled_spectrum[0], red.audit.sampled_spectrum[1]);
    // Exact equality holds because a zero mask adds exactly nothing to the shared baseline.
    EXPECT_EQ(red.audit.sampled_spectrum[1], red.audit.sampled_spectrum[2]);
}

TEST(SourceRadiance, ABlockedIblRayNeedsExactlyZeroIblRadiance) {
    RadianceScene s;
    // The lanes still hold the light of a visible ray, which contradicts the blocked flag.
    auto visible_lanes = s.validate(true);
    ASSERT_FALSE(visible_lanes.ok());
    EXPECT_EQ(visible_lanes.error(), gc::Uncertifiable::UnresolvedRoot);
    s.audit.radiance_ibl = {0.0f, 0.0f, 0.0f, 0.0f};
    auto blocked = s.validate(true);
    ASSERT_TRUE(blocked.ok());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(blocked.value().ibl[c].lo, 0.0);
        EXPECT_EQ(blocked.value().ibl[c].hi, 0.0);
    }
    // 1e-30 is a normal f32, not a subnormal, so this shows that the zero has no tolerance.
    s.audit.radiance_ibl[1] = 1e-30f;
    EXPECT_FALSE(s.validate(true).ok());
}

namespace {

// An 8 x 4 environment map; lanes written for the IBL direction d.
void radiance_with_map(RadianceScene& s, std::array<float, 3> d) {
    // The values run from 0.1 to 2.0 and are appended, so call this once per scene.
    for (int i = 0; i < 8 * 4 * 3; ++i) s.environment.push_back(0.1f + 0.02f * static_cast<float>(i));
    s.ctx.environment = s.environment;
    s.ctx.environment_map_w = 8;
    s.ctx.environment_map_h = 4;
    s.ctx.env_w = 8;
    s.ctx.env_h = 4;
    s.audit.ibl_ray = {d[0], d[1], d[2], 0.0f};
    // This is the f32 nearest to pi, widened to double.
    const double pi = 3.1415927410125732;
    // Maps the angle from -pi..pi to 0..1. For d = (0.48, 0.6, 0.64), u is about 0.648 and v about
    // 0.295, so u * 8 = 5.18 and v * 4 = 1.18 select column 5, row 1.
    const float u = static_cast<float>(std::atan2(d[2], d[0]) / (2.0 * pi) + 0.5);
    const float v = static_cast<float>(std::acos(d[1]) / pi);
    // The limit keeps u = 1, whose product is 8, in the last column; the row is limited likewise.
    const auto col = std::min(static_cast<std::uint32_t>(u * 8.0f), 7u);
    const auto row = std::min(static_cast<std::uint32_t>(v * 4.0f), 3u);
    s.audit.environment_lookup = {col, row, 8, 4};
    // Uses the haze left by the constructor's rebuild(). Column 5, row 1 starts at float 39, so
    // red is 0.88 * 0.5 * 1.12, about 0.493.
    for (int c = 0; c < 3; ++c) s.env_radiance[c] = s.environment[(col + 8 * row) * 3 + c] * s.ctx.env_intensity * s.haze;
    // Must come last: it copies env_radiance into the audit and multiplies it by the albedo.
    s.rebuild(1.25f, 2.5f, 3.0f, 1.0f);
}

}  // namespace

TEST(SourceRadiance, TheEnvironmentTexelMustBeUnambiguousAndItsDirectionNormal) {
    struct Case {
        const char* name;
        std::array<float, 3> d;
        bool ok;
    };
    // 1e-39 lies below the smallest normal f32, about 1.18e-38; WGSL lets an implementation flush
    // such values to zero.
    const Case cases[] = {
        {"an interior texel", {0.48f, 0.6f, 0.64f}, true},
        {"x in the subnormal range", {1e-39f, 0.6f, 0.8f}, false},
        {"z in the subnormal range", {0.8f, 0.6f, -1e-39f}, false},
        // atan2(z, x) = pi/4 exactly: u * 8 = 5, a texel edge.
        {"u exactly on a texel edge", {0.56568542f, 0.6f, 0.56568542f}, false},
        // acos(d.y) within a few ulp of pi/4: v * 4 straddles 1.
        {"v straddling a texel edge", {0.5f, 0.70710677f, 0.5f}, false},
    };
    for (const Case& c : cases) {
        RadianceScene s;
        radiance_with_map(s, c.d);
        auto r = gc::validate_environment_source(s.ctx, s.audit, s.omega[1]);
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : std::string(" ") + std::string(gc::uncertifiable_name(r.error())));
        if (c.ok && r.ok()) {
            auto full = s.validate();
            EXPECT_TRUE(full.ok()) << c.name;
            // Flipping the lowest bit moves column 5 to its neighbour 4, which is still inside the
            // map, so the refusal is about the wrong texel and not the range.
            s.audit.environment_lookup[0] ^= 1u;
            EXPECT_FALSE(gc::validate_environment_source(s.ctx, s.audit, s.omega[1]).ok()) << c.name;
        }
    }
}

TEST(SourceRadiance, StableTexelAndFractionHelpersRefuseEdgesAndForeignIndices) {
    // The interval scales to 2.4..2.56, so both ends floor to 2.
    EXPECT_EQ(gc::stable_environment_texel(8, {0.30, 0.32}).value(), 2u);
    EXPECT_FALSE(gc::stable_environment_texel(8, {0.24, 0.26}).ok());  // straddles 2/8
    EXPECT_FALSE(gc::stable_environment_texel(8, {0.20, 0.25}).ok());  // touches 2/8
    EXPECT_EQ(gc::stable_environment_texel(8, {0.9, 0.95}).value(), 7u);
    // The upper end scales to 8, one past the last index.
    EXPECT_FALSE(gc::stable_environment_texel(8, {0.99, 1.0}).ok());  // the product may round past n
    EXPECT_FALSE(gc::stable_environment_texel(0, {0.3, 0.3}).ok());
    EXPECT_FALSE(gc::stable_environment_texel(8, {-0.01, 0.1}).ok());
    // The arguments are the claimed index, the count and the coordinate. 0.25 is exact in binary,
    // so the fraction comes back as a single point.
    auto f = gc::stable_floor_fraction(2, 4, {2.25, 2.25});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.value().lo, 0.25);
    EXPECT_EQ(f.value().hi, 0.25);
    EXPECT_FALSE(gc::stable_floor_fraction(2, 4, {1.99, 2.25}).ok());
    // The upper end would floor to 3, not to the claimed 2.
    EXPECT_FALSE(gc::stable_floor_fraction(2, 4, {2.5, 3.0}).ok());
    EXPECT_FALSE(gc::stable_floor_fraction(4, 4, {4.0, 4.0}).ok());
    // The last index is accepted at exactly its own coordinate, with fraction 0. This is the case
    // a receiver clamped from beyond the field produces.
    auto last = gc::stable_floor_fraction(3, 4, {3.0, 3.0});
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.value().lo, 0.0);
    EXPECT_EQ(last.value().hi, 0.0);
    EXPECT_FALSE(gc::stable_floor_fraction(3, 4, {2.9999, 3.0}).ok());
}

TEST(SourceRadiance, AtmosphereTermsEncloseTheKernelsTransmittanceAndHaze) {
    for (float excess : {0.0f, 1.0f, 4.0f}) {
        // 0.8 is above the 0.05 floor and 0.01 below it, so both sides of the clamp are covered;
        // the second uses an air mass of 20.
        for (double y : {0.8, 0.01}) {
            auto t = gc::atmosphere_terms(excess, gc::Iv::point(y));
            ASSERT_TRUE(t.ok()) << excess;
            const float turbidity = excess + 1.0f;
            const float air = 1.0f / std::fmax(static_cast<float>(y), 0.05f);
            const float beta[3] = {0.10f, 0.16f, 0.26f};
            for (int c = 0; c < 3; ++c) {
                // Evaluated in f32 to stand for the kernel, whereas the exact value below is in
                // double and bounds how far the interval may drift.
                const float kernel = std::exp(-beta[c] * (turbidity - 1.0f) * air);
                EXPECT_TRUE(contains(t.value().transmittance[c], kernel)) << excess << " " << y << " " << c;
                const double exact = std::exp(-static_cast<double>(beta[c]) * excess / std::fmax(y, 0.05));
                EXPECT_NEAR(t.value().transmittance[c].lo, exact, 1e-5);
            }
            EXPECT_TRUE(contains(t.value().haze, 1.0f + 0.12f * (turbidity - 1.0f)));
        }
    }
}

TEST(SourceRadiance, TheReferenceLossMatchesTheKernelsFormula) {
    // With the last argument 0 the loss against a black target is still positive, so that argument
    // does not scale the whole loss.
    auto zero = gc::pixel_loss_f64({0.2f, 0.3f, 0.4f}, {0.0f, 0.0f, 0.0f}, 1.0, 0.0);
    ASSERT_TRUE(zero.ok());
    EXPECT_GT(zero.value(), 0.0);
    // A target equal to the encoded tone-mapped value gives zero loss.
    const auto encode = [](double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; };
    // 0.5 tone-maps to 0.5 / 1.5 = 1/3. Rounding that to f32 moves it by about 1e-8, so the
    // expected loss is around 2e-16 rather than exactly 0.
    const float t = static_cast<float>(0.5 / 1.5);
    auto loss = gc::pixel_loss_f64({0.5f, 0.5f, 0.5f}, {t, t, t}, 1.0, 2.0);
    ASSERT_TRUE(loss.ok());
    const double d = encode(0.5 / 1.5) - encode(static_cast<double>(t));
    EXPECT_NEAR(loss.value(), d * d + 2.0 * d * d, 1e-15);
    // 1e308 * 10.0 overflows to infinity, and the call must refuse instead of returning a
    // non-finite loss.
    auto overflow = gc::pixel_loss_f64({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 1.0, 1e308 * 10.0);
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error(), gc::Uncertifiable::UnresolvedRoot);
}
