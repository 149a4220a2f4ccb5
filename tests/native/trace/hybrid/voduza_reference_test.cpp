// The spectral atmosphere reference: the request's checks in order, the
// host's XYZ-to-RGB step and reduction, the budget gate, and whole renders
// on the process device whose pixels follow from the scene (a sky seen from
// the ground, empty space above the air, terrain filling the view).
#include "trace/hybrid/render_voduza_reference.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/hybrid_sources.hpp"
#include "trace/hybrid/terrain_statistics.hpp"
#include "hybrid_test_fixtures.hpp"

namespace qv::trace::hybrid {
namespace {

// A flat 9 x 9 DEM two metres above the ground, a tiny image, few samples.
struct SpectralRequest {
    std::vector<float> heights = std::vector<float>(81, 2.0f);
    VoduzaSpectralReferenceDesc desc;

    SpectralRequest() {
        // The request owns its samples and hands them to desc here, after the vector has its 81
        // values. Keep the vector's size equal to dem_width x dem_height: 9 x 9 = 81.
        desc.heights = heights;
        desc.dem_width = desc.dem_height = 9;
        desc.width = desc.height = 4;
        desc.spp = 2;
        desc.sun_elevation_deg = 45.0f;
    }
    // Copying desc alone would leave it tied to the other request's samples. Assigning heights
    // again ties the copy to its own vector, so it can be edited and can outlive its source.
    SpectralRequest(const SpectralRequest& other) : heights(other.heights), desc(other.desc) { desc.heights = heights; }
};

// One row of the table below: an edit applied to a fresh, otherwise acceptable request, and the
// exact text expected back. The name becomes the suffix of the test's name.
struct Refusal {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*edit)(VoduzaSpectralReferenceDesc&);
    const char* message;  // nullptr: accepted
};

// At namespace scope so that the captureless lambdas below can name it; a local variable would
// need a capture, and the lambda would no longer convert to Refusal::edit.
const float kQuietNan = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// Limits are tested from both sides where a row is cheap. One sample counts as eleven wavelength
// paths: 200 x 200 x 18 x 11 = 7920000 passes the limit of 8000000, and 19 samples give 8360000,
// which does not. The product must saturate at the largest 64-bit value instead of wrapping, or a
// huge request could look small.
const Refusal kRefusals[] = {
    {"Width0", [](VoduzaSpectralReferenceDesc& d) { d.width = 0; },
     "VODUZA spectral reference requires non-zero width and height"},
    {"Height0", [](VoduzaSpectralReferenceDesc& d) { d.height = 0; },
     "VODUZA spectral reference requires non-zero width and height"},
    {"Spp4096", [](VoduzaSpectralReferenceDesc& d) { d.width = d.height = 1; d.spp = 4096; }, nullptr},
    {"Spp4097", [](VoduzaSpectralReferenceDesc& d) { d.spp = 4097; },
     "VODUZA spectral reference spp must be in 1..=4096"},
    {"Spp0", [](VoduzaSpectralReferenceDesc& d) { d.spp = 0; }, "VODUZA spectral reference spp must be in 1..=4096"},
    {"Paths7920000", [](VoduzaSpectralReferenceDesc& d) { d.width = d.height = 200; d.spp = 18; }, nullptr},
    {"Paths8360000", [](VoduzaSpectralReferenceDesc& d) { d.width = d.height = 200; d.spp = 19; },
     "VODUZA spectral reference request has 8360000 wavelength paths; acceptance lane limit is 8000000"},
    {"PathsSaturate", [](VoduzaSpectralReferenceDesc& d) { d.width = d.height = 0xFFFFFFFFu; d.spp = 4096; },
     "VODUZA spectral reference request has 18446744073709551615 wavelength paths; acceptance lane limit is "
     "8000000"},
    {"SpacingZero", [](VoduzaSpectralReferenceDesc& d) { d.spacing.second = 0.0f; },
     "VODUZA spectral reference spacing must be finite and positive"},
    {"SpacingNan", [](VoduzaSpectralReferenceDesc& d) { d.spacing.first = kQuietNan; },
     "VODUZA spectral reference spacing must be finite and positive"},
    {"ExaggerationInf", [](VoduzaSpectralReferenceDesc& d) { d.exaggeration = kInfinity; },
     "VODUZA spectral reference exaggeration must be finite and positive"},
    {"UpNan", [](VoduzaSpectralReferenceDesc& d) { d.up[1] = kQuietNan; },
     "VODUZA spectral reference camera vectors must be finite"},
    {"LookAtOrigin", [](VoduzaSpectralReferenceDesc& d) { d.look_at = d.origin; },
     "VODUZA spectral reference camera basis is degenerate"},
    {"UpAlongView", [](VoduzaSpectralReferenceDesc& d) { d.up = {3.0f, 0.0f, 0.0f}; },
     "VODUZA spectral reference camera basis is degenerate"},
    {"OriginOnTheGround", [](VoduzaSpectralReferenceDesc& d) { d.origin = {0.0f, 0.0f, 0.0f}; }, nullptr},
    {"OriginAtTheTop",
     [](VoduzaSpectralReferenceDesc& d) {
         // The height range is open at the top: exactly 100000 is refused, while 0 is accepted by
         // the row above.
         d.origin = {0.0f, 100000.0f, 0.0f};
         // The target rises with the origin to keep the view horizontal. A steep view down would
         // run almost along the up vector and could trip the camera basis rule instead.
         d.look_at = {1.0f, 100000.0f, 0.0f};
     },
     "VODUZA spectral reference camera must be inside the 0..100 km atmosphere"},
    {"OriginBelowTheGround", [](VoduzaSpectralReferenceDesc& d) { d.origin = {0.0f, -1.0f, 0.0f}; },
     "VODUZA spectral reference camera must be inside the 0..100 km atmosphere"},
    {"Fov180", [](VoduzaSpectralReferenceDesc& d) { d.fov_y = 180.0f; },
     "VODUZA spectral reference fov_y_deg must be in (0, 180)"},
    {"IntensityMinusZero", [](VoduzaSpectralReferenceDesc& d) { d.sun_intensity = -0.0f; }, nullptr},
    {"IntensityNegative", [](VoduzaSpectralReferenceDesc& d) { d.sun_intensity = -0.001f; },
     "VODUZA spectral reference sun inputs must be finite and intensity non-negative"},
    {"AzimuthNan", [](VoduzaSpectralReferenceDesc& d) { d.sun_azimuth_deg = kQuietNan; },
     "VODUZA spectral reference sun inputs must be finite and intensity non-negative"},
    {"Turbidity05", [](VoduzaSpectralReferenceDesc& d) { d.turbidity = 0.5f; },
     "invalid canonical VODUZA settings for spectral reference: invalid atmosphere configuration: turbidity must "
     "be in [1, 10]"},
    {"Albedo2", [](VoduzaSpectralReferenceDesc& d) { d.ground_albedo = 2.0f; },
     "invalid canonical VODUZA settings for spectral reference: invalid atmosphere configuration: ground albedo "
     "must be in [0, 1]"},
    {"Threshold0", [](VoduzaSpectralReferenceDesc& d) { d.variance_threshold = 0.0f; },
     "VODUZA spectral reference variance_threshold must be finite and positive"},
    // Only the first failure is reported.
    {"FirstOfMany",
     [](VoduzaSpectralReferenceDesc& d) {
         // Three rules are broken at once, and the width is edited last. Its message must still
         // win, because the order of the checks decides and not the order of the edits.
         d.spp = 0;
         d.turbidity = 0.5f;
         d.width = 0;
     },
     "VODUZA spectral reference requires non-zero width and height"},
};

class VoduzaRequestChecks : public ::testing::TestWithParam<Refusal> {};

TEST_P(VoduzaRequestChecks, RefuseWithTheFirstFailingRulesText) {
    SpectralRequest request;
    // The request is built anew for every row, so an edit cannot leak into the next one.
    GetParam().edit(request.desc);
    const Result<void> checked = validate_desc(request.desc);
    if (GetParam().message == nullptr) {
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(checked.ok()) << checked.error().message();
        return;
    }
    // A fatal assertion, because the lines after it read the error, which a successful result does
    // not have.
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind(), ErrorKind::Render);
    EXPECT_EQ(checked.error().message(), GetParam().message);
}

// GoogleTest needs unique names made of letters, digits and underscores here, so a new row in the
// table must keep to that.
INSTANTIATE_TEST_SUITE_P(Rules, VoduzaRequestChecks, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Within one unit in the last place of single precision.
bool within_one_ulp(float value, float expected) {
    // nextafter moves value by one representable step towards expected; landing on it means that
    // the two are neighbours. A NaN on either side fails both comparisons.
    return value == expected || std::nextafter(value, expected) == expected;
}

TEST(VoduzaFinalize, TheFlatSpectrumsSumIsWhiteAndNegativeChannelsAreClipped) {
    // The sum is printed to seven digits and every step rounds: white to
    // within a few units of single precision.
    const std::array<float, 3> white = voduza_finalize_xyz_sum({2.668884f, 2.657378f, 2.612165f}, 1);
    for (const float c : white) EXPECT_NEAR(c, 1.0f, 2.5e-7f);
    // Four samples of the same sum: the mean is a quarter of it.
    const std::array<float, 3> quarter = voduza_finalize_xyz_sum({2.668884f, 2.657378f, 2.612165f}, 4);
    // The tolerance shrinks with the value, 2.5e-7 / 4 = 6.25e-8, so the relative precision asked
    // for is the same as for white.
    for (const float c : quarter) EXPECT_NEAR(c, 0.25f, 6.25e-8f);
    // Pure X drives red up and green and blue below zero.
    const std::array<float, 3> x_only = voduza_finalize_xyz_sum({1.0f, 0.0f, 0.0f}, 1);
    // With Y and Z at zero one matrix entry is left per channel, divided by the value that brings
    // the flat spectrum to 1 in that channel: 3.2404542 / 3.261392 is about 0.9936 for red.
    EXPECT_FLOAT_EQ(x_only[0], 3.2404542f / 3.261392f);
    EXPECT_EQ(x_only[1], 0.0f);
    EXPECT_FLOAT_EQ(x_only[2], 0.0556434f / 2.3679786f);
}

// Packs host values into the byte layout of a device readback: 16 bytes, or four floats, per pixel
// in accum and 48 bytes per statistics record. The copies take their length from the destination,
// so the caller must pass at least 4 x pixels floats and one record per pixel, or they read past
// the end.
VoduzaReadback synthetic_readback(std::uint32_t pixels, const std::vector<float>& accum,
                                  const std::vector<TerrainStatistics>& records) {
    VoduzaReadback r;
    r.accum.resize(std::size_t{pixels} * 16);
    std::memcpy(r.accum.data(), accum.data(), r.accum.size());
    r.statistics.resize(std::size_t{pixels} * 48);
    std::memcpy(r.statistics.data(), records.data(), r.statistics.size());
    // An arbitrary marker; the reduction test checks that it comes through unchanged.
    r.gpu_resource_bytes = 1234;
    return r;
}

TEST(VoduzaReduction, MeansHitsVarianceAndConvergenceFollowTheSumsAndMoments) {
    SpectralRequest request;
    request.desc.width = 2;
    request.desc.height = 1;
    request.desc.spp = 4;
    request.desc.variance_threshold = 0.5f;
    TerrainStatistics a, b;
    a.y = 12.0f;  // 12 / (4 x 3) = 1
    // This pixel's variance of the mean is 3 / (4 x 3) = 0.25, below the threshold of 0.5, so the
    // first pixel alone keeps the image from converging.
    b.y = 3.0f;
    // Per pixel the sums of X, Y and Z, then the count of primary hits. Divided by 4 samples, the
    // first pixel's (4, -8, 2) becomes (1, -2, 0.5) and the second's (1, 2, 3) becomes (0.25, 0.5,
    // 0.75).
    const std::vector<float> accum{4.0f, -8.0f, 2.0f, 2.5f, 1.0f, 2.0f, 3.0f, -1.0f};
    auto out = reduce_voduza_readback(request.desc, synthetic_readback(2, accum, {a, b}));
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(out->mean_xyz, (std::vector<float>{1.0f, -2.0f, 0.5f, 0.25f, 0.5f, 0.75f}));
    // The negative Y of the first pixel stays in the mean, not in its colour.
    EXPECT_GE(out->linear_rgb[0], 0.0f);
    EXPECT_EQ(out->linear_rgb[1], 0.0f);
    EXPECT_EQ(out->terrain_primary_hits, 3u);  // 2.5 rounds away from zero, -1 counts nothing
    // The image reports its worst pixel: the larger of 1 and 0.25, not their average of 0.625. As
    // 1 is above the threshold of 0.5, the result is not converged.
    EXPECT_EQ(out->variance, 1.0f);
    EXPECT_FALSE(out->converged);
    EXPECT_EQ(out->gpu_resource_bytes, 1234u);
    EXPECT_EQ(out->spp, 4u);

    for (const float bad : {kQuietNan, kInfinity}) {
        std::vector<float> broken = accum;
        // Index 6 is the Z sum of the second pixel (4 + 2), so the check has to look past the
        // first pixel and past Y.
        broken[6] = bad;
        auto refused = reduce_voduza_readback(request.desc, synthetic_readback(2, broken, {a, b}));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), "VODUZA spectral reference produced non-finite transport output");
        TerrainStatistics c = b;
        c.x = bad;
        // The sums are intact this time, so the refusal must come from the statistics record
        // alone.
        refused = reduce_voduza_readback(request.desc, synthetic_readback(2, accum, {a, c}));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), "VODUZA spectral reference produced non-finite transport output");
    }
    // A pixel the device cut short is named as such, before the NaN its
    // cut-off flight leaves.
    TerrainStatistics cut = b;
    cut.trace_error = 1;
    std::vector<float> broken = accum;
    // The NaN sits in the first pixel and the error flag in the second. The flags of the whole
    // image must therefore be looked at before any sum is tested for being finite; one loop doing
    // both per pixel would report the NaN.
    broken[0] = kQuietNan;
    auto refused = reduce_voduza_readback(request.desc, synthetic_readback(2, broken, {a, cut}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    EXPECT_EQ(refused.error().message(),
              "VODUZA spectral reference was cut short by the device's loop limit per invocation; use fewer samples "
              "per pixel");
}

TEST(VoduzaBudgetGate, NamesTheTotalTheHostVisibleBytesAndTheLimit) {
    foundation::memory::MemoryMetrics metrics;
    metrics.limit_bytes = 1000;
    // Exactly at the limit is still accepted; one byte more, 1001, is refused.
    metrics.total_bytes = 1000;
    metrics.host_visible_bytes = 1000;
    EXPECT_TRUE(check_voduza_budget(metrics).ok());
    metrics.total_bytes = 1001;
    auto refused = check_voduza_budget(metrics);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "VODUZA spectral reference exceeds memory budget: total=1001 host_visible=1000 limit=1000");
    // The total is now far below the limit, so this refusal rests on the host-visible bytes, which
    // are held against the same limit on their own.
    metrics.total_bytes = 5;
    metrics.host_visible_bytes = 1001;
    EXPECT_FALSE(check_voduza_budget(metrics).ok());
}

TEST(VoduzaUniforms, TheRequestBecomesTheKernelsBlocks) {
    SpectralRequest request;
    VoduzaSpectralReferenceDesc& d = request.desc;
    d.width = 6;
    d.height = 3;
    // The seed's 16-bit halves are swapped before the XOR: 0x12345678 becomes 0x56781234. With
    // seed 0 nothing but the XOR constant is left, as checked further down.
    d.seed = 0x12345678u;
    d.enabled = false;
    d.turbidity = 3.5f;
    d.mie_g = 0.7f;
    d.ozone_du = 450.0f;
    d.ground_albedo = 0.25f;
    d.spp = 5;
    const FrameUniforms u = voduza_frame_uniforms(d);
    EXPECT_EQ(u.aov_flags, 0u);
    EXPECT_EQ(u.seed_lo, 0x56781234u ^ 0x85EBCA6Bu);
    // The aspect is width over height, 6 / 3.
    EXPECT_EQ(u.cam_aspect, 2.0f);
    EXPECT_EQ(u.cam_forward, (Float3{1.0f, 0.0f, 0.0f}));
    // Right is forward x up, (1, 0, 0) x (0, 1, 0) = (0, 0, 1). Swapping the factors would mirror
    // the image.
    EXPECT_EQ(u.cam_right, (Float3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(u.cam_up, (Float3{0.0f, 1.0f, 0.0f}));
    // The expected value is computed in single precision, as the comparison is exact; a product in
    // double could round to another float.
    EXPECT_EQ(u.cam_fov_y, 20.0f * 0.017453292f);
    EXPECT_EQ(voduza_seed_lo(0), 0x85EBCA6Bu);
    d.sun_azimuth_deg = 0.0f;
    d.sun_elevation_deg = 90.0f;
    const LightingUniforms l = voduza_lighting_uniforms(d);
    // In single precision the cosine of 90 degrees comes out as a tiny number instead of 0, hence
    // a tolerance here and an exact test for the sine in the next line.
    EXPECT_NEAR(l.light_dir[0], 0.0f, 1e-7f);
    EXPECT_EQ(l.light_dir[1], 1.0f);
    EXPECT_EQ(l.light_color, (Float3{20.0f, 20.0f, 20.0f}));
    EXPECT_EQ(l.shadows_enabled, 1u);
    EXPECT_EQ(l.specular_power, 0.0f);
    // The base block is value-initialised, so it brings no terrain settings of its own into the
    // lanes checked below.
    const TerrainPtUniforms t = voduza_terrain_uniforms(TerrainPtUniforms{}, d);
    EXPECT_EQ(t.h_params[3], 1.5f);
    EXPECT_EQ(t.albedo_pad[3], 0.25f);
    EXPECT_EQ(t.mips[1], 1u);
    // The block holds unsigned integers, so turbidity and mie_g travel as the bit patterns of
    // their floats. Converting them by value instead would truncate 3.5 to 3.
    EXPECT_EQ(t.extra, (std::array<std::uint32_t, 4>{5, 2, std::bit_cast<std::uint32_t>(3.5f),
                                                     std::bit_cast<std::uint32_t>(0.7f)}));
}

// Tests on this fixture share its tracer_. Those that change the kernel's source are plain tests
// that compile a tracer of their own.
class VoduzaRender : public fixtures::SharedTracerTest {};

// The bytes are copied into real records instead of being cast in place, which avoids alignment
// and aliasing trouble. The integer division drops an incomplete record at the end.
std::vector<TerrainStatistics> records_of(const VoduzaReadback& readback) {
    std::vector<TerrainStatistics> records(readback.statistics.size() / sizeof(TerrainStatistics));
    std::memcpy(records.data(), readback.statistics.data(), records.size() * sizeof(TerrainStatistics));
    return records;
}

TEST_F(VoduzaRender, ADisabledRenderWritesZerosAndCountsAsConverged) {
    SpectralRequest request;
    request.desc.enabled = false;
    // Dispatch and reduction are called separately, so the raw bytes can be checked before the
    // host turns them into an image.
    auto readback = dispatch_voduza_spectral_reference(*tracer_, request.desc);
    ASSERT_TRUE(readback.ok()) << readback.error().full_text();
    // The fatal form stops at the first non-zero byte instead of printing a failure for each one.
    for (const std::uint8_t byte : readback->accum) ASSERT_EQ(byte, 0u);
    for (const std::uint8_t byte : readback->statistics) ASSERT_EQ(byte, 0u);
    auto out = reduce_voduza_readback(request.desc, *readback);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->mean_xyz, std::vector<float>(48, 0.0f));
    EXPECT_EQ(out->linear_rgb, std::vector<float>(48, 0.0f));
    EXPECT_EQ(out->terrain_primary_hits, 0u);
    EXPECT_EQ(out->variance, 0.0f);
    // With two samples the variance is defined, 0 / (2 x 1) = 0, and lies below the threshold. A
    // single sample also reports 0 but does not converge, as the next test shows.
    EXPECT_TRUE(out->converged);
    // The ten buffers, a one-texel environment and the pyramid's textures.
    EXPECT_GT(out->gpu_resource_bytes, voduza_buffer_bytes(4, 4) + 16u);
}

TEST_F(VoduzaRender, TerrainFillingTheViewIsLitAndEverySampleCountsAsAPrimaryHit) {
    SpectralRequest request;
    VoduzaSpectralReferenceDesc& d = request.desc;
    d.origin = {0.0f, 8.0f, 0.0f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    // The view runs straight down, so an up vector along y would be parallel to it and the camera
    // basis degenerate.
    d.up = {0.0f, 0.0f, -1.0f};
    d.spp = 1;
    auto readback = dispatch_voduza_spectral_reference(*tracer_, d);
    ASSERT_TRUE(readback.ok()) << readback.error().full_text();
    // One sample: every record's M2 is exactly 0.
    for (const TerrainStatistics& record : records_of(*readback)) {
        EXPECT_EQ(record.y, 0.0f);
        EXPECT_GT(record.x, 0.0f);
        EXPECT_EQ(record.overflow, 0u);
    }
    auto out = reduce_voduza_readback(d, *readback);
    ASSERT_TRUE(out.ok()) << out.error().message();
    // One hit for each of the 4 x 4 pixels at one sample; a ray passing the edge of the DEM would
    // lower the count.
    EXPECT_EQ(out->terrain_primary_hits, 16u);
    EXPECT_EQ(out->variance, 0.0f);
    // One sample says nothing about the spread, since n x (n - 1) is 0. The variance is reported
    // as 0, yet the image must not count as converged.
    EXPECT_FALSE(out->converged);
    for (std::size_t p = 0; p < 16; ++p) EXPECT_GT(out->mean_xyz[3 * p + 1], 0.0f) << p;
}

TEST_F(VoduzaRender, TheSkySeenFromTheGroundIsBlueAndNothingShinesAboveTheAir) {
    SpectralRequest ground;
    VoduzaSpectralReferenceDesc& g = ground.desc;
    g.origin = {0.0f, 10.0f, 0.0f};
    g.look_at = {0.0f, 11.0f, 0.0f};
    // The view is vertical again, so up has to lie in the horizontal plane.
    g.up = {1.0f, 0.0f, 0.0f};
    g.spp = 8;
    g.sun_elevation_deg = 60.0f;
    auto sky = tracer_->render_voduza_spectral_reference(g);
    ASSERT_TRUE(sky.ok()) << sky.error().full_text();
    EXPECT_EQ(sky->terrain_primary_hits, 0u);
    // Every pixel sees the same zenith sky: lit everywhere, and, over the
    // image, blue (Rayleigh scattering grows as the wavelength shrinks).
    std::array<double, 3> xyz{}, rgb{};
    for (std::size_t p = 0; p < 16; ++p) {
        EXPECT_GT(sky->mean_xyz[3 * p + 1], 0.0f) << p;
        for (std::size_t c = 0; c < 3; ++c) {
            xyz[c] += sky->mean_xyz[3 * p + c];
            rgb[c] += sky->linear_rgb[3 * p + c];
        }
    }
    // The margin rules out a neutral sky: the flat spectrum's sums give Z / X = 2.612165 /
    // 2.668884, about 0.98, and equal red and blue. Summing over the image evens out the noise of
    // eight samples per pixel.
    EXPECT_GT(xyz[2], 1.2 * xyz[0]);
    EXPECT_GT(rgb[2], 1.2 * rgb[0]);
    // A metre below the top, looking up with a black ground: the air left
    // above holds too little to scatter, so every path escapes unlit.
    SpectralRequest top = ground;
    top.desc.origin = {0.0f, 99999.0f, 0.0f};
    // The target may lie above the top of the atmosphere; the height rule is about the camera's
    // origin.
    top.desc.look_at = {0.0f, 100001.0f, 0.0f};
    top.desc.ground_albedo = 0.0f;
    auto space = tracer_->render_voduza_spectral_reference(top.desc);
    ASSERT_TRUE(space.ok()) << space.error().full_text();
    // Exact zeros are expected, so one path picking up light in any pixel would fail the test.
    EXPECT_EQ(space->mean_xyz, std::vector<float>(48, 0.0f));
    EXPECT_EQ(space->variance, 0.0f);
    EXPECT_TRUE(space->converged);
}

TEST_F(VoduzaRender, TheSameSeedRepeatsTheImageAndAnotherChangesIt) {
    SpectralRequest request;
    request.desc.origin = {0.0f, 1.0f, 0.0f};
    request.desc.look_at = {1.0f, 1.2f, 0.0f};
    auto first = tracer_->render_voduza_spectral_reference(request.desc);
    auto again = tracer_->render_voduza_spectral_reference(request.desc);
    // The seed changes only after both equal renders are done; nothing else in the request differs
    // between the three.
    request.desc.seed = 8;
    auto other = tracer_->render_voduza_spectral_reference(request.desc);
    // Checked before the comparison, because the lines below dereference all three results.
    ASSERT_TRUE(first.ok() && again.ok() && other.ok());
    // The images are compared by their bytes, four per float, which is stricter than float
    // equality: 0 and -0 would count as different.
    EXPECT_EQ(std::memcmp(first->mean_xyz.data(), again->mean_xyz.data(), first->mean_xyz.size() * 4), 0);
    EXPECT_NE(std::memcmp(first->mean_xyz.data(), other->mean_xyz.data(), first->mean_xyz.size() * 4), 0);
    EXPECT_EQ(other->seed, 8u);
}

TEST_F(VoduzaRender, WithoutATimingEveryRenderRecordsTheTimingDegradation) {
    SpectralRequest request;
    request.desc.width = request.desc.height = 1;
    request.desc.spp = 1;
    // Looks through the recorded degradations for the entry with this kind and name and returns
    // its consequence, or an empty optional if there is none. A missing entry thus shows up as a
    // failed comparison.
    const auto timing_unavailable = [] {
        for (const Degradation& d : degradations_snapshot())
            if (d.kind == "timing_unavailable" && d.name == "hybrid_pt.voduza_spectral_reference")
                return std::optional<std::string>(d.consequence);
        return std::optional<std::string>();
    };
    ASSERT_TRUE(tracer_->render_voduza_spectral_reference(request.desc).ok());
    EXPECT_EQ(timing_unavailable(),
              std::optional<std::string>("timestamp collection disabled for the repeated stochastic acceptance sweep"));
}

// The kernel's medium at sea level through a probe entry point compiled in
// place of the spectral one: Rayleigh scattering, Mie extinction and their
// split into scattering and absorption at 550 nm.
TEST(VoduzaMedium, AtSeaLevelAnd550NanometresTheCoefficientsAreThePrintedOnes) {
    std::string kernel = shaders::hybrid_kernel();
    const std::string entry = "fn main_voduza_spectral_reference(";
    const std::size_t at = kernel.find(entry);
    // replace() with npos as its position would throw, so a renamed entry point has to stop the
    // test here.
    ASSERT_NE(at, std::string::npos);
    // The original function is renamed, not removed: a WGSL module cannot declare two functions of
    // one name, and the probe must take over the name of the entry point.
    kernel.replace(at, entry.size(), "fn voduza_reference_entry_unused(");
    // The request is a single pixel but a workgroup has 64 invocations, so all except the first
    // return at once. That one stores the two coefficient functions' values, the first coefficient
    // and the sum of the other two, then the scattering share of that sum in the record's first
    // field.
    kernel +=
        "\n@compute @workgroup_size(8, 8, 1)\n"
        "fn main_voduza_spectral_reference(@builtin(global_invocation_id) gid: vec3<u32>) {\n"
        "    if (gid.x != 0u || gid.y != 0u) { return; }\n"
        "    let k = voduza_ref_coefficients(vec3<f32>(0.0), 550.0);\n"
        "    accum_hdr[0] = vec4<f32>(voduza_ref_rayleigh(550.0), voduza_ref_mie_extinction(550.0), k.x, k.y + k.z);\n"
        "    terrain_welford[0] = TerrainStatistics(k.y / (k.y + k.z), 0.0, 0u, 0u, vec4<u32>(0u), vec4<u32>(0u));\n"
        "}\n";
    auto probe = HybridPathTracer::create_with_source(kernel);
    ASSERT_TRUE(probe.ok()) << probe.error().display();
    // The product, about 1.2989e-5, is formed in double and rounded to float once, so the expected
    // value adds no error beyond that rounding.
    const float rayleigh = static_cast<float>(5.10e-31 * 2.546899e25);
    // Both ends of the accepted turbidity range, 1 and 10, and a value between them.
    for (const float turbidity : {1.0f, 3.5f, 10.0f}) {
        SpectralRequest request;
        request.desc.width = request.desc.height = 1;
        request.desc.spp = 1;
        request.desc.turbidity = turbidity;
        // The reduction is left out on purpose: the buffers hold coefficients here, not sums over
        // samples.
        auto readback = dispatch_voduza_spectral_reference(*probe, request.desc);
        ASSERT_TRUE(readback.ok()) << readback.error().full_text();
        float values[4];
        std::memcpy(values, readback->accum.data(), 16);
        EXPECT_TRUE(within_one_ulp(values[0], rayleigh)) << values[0];
        // Mie extinction grows linearly with turbidity, so 3.5 must give 3.5e-5. The Rayleigh
        // value above is expected to stay the same for each turbidity.
        EXPECT_TRUE(within_one_ulp(values[1], 1.0e-5f * turbidity)) << turbidity << ": " << values[1];
        EXPECT_EQ(values[2], values[0]);
        EXPECT_TRUE(within_one_ulp(values[3], values[1])) << values[3];
        const float albedo = records_of(*readback)[0].x;
        // Nine tenths of the Mie extinction scatter and the rest is absorbed: at turbidity 1 that
        // is 0.9e-5 against 0.1e-5.
        EXPECT_NEAR(albedo, 0.9f, 1e-6f);
    }
}

// The kernel with its flight cap lowered to 4: a view along the horizon
// needs dozens of flights through the air, so paths run out of them and
// carry the quiet NaN, and the host refuses the whole render.
TEST(VoduzaFlightCap, APathOutOfFreeFlightsMakesTheRenderNonFinite) {
    std::string kernel = shaders::hybrid_kernel();
    // This text must match the kernel's declaration letter for letter; a change there has to be
    // repeated here.
    const std::string cap = "const VODUZA_REF_MAX_NULL_COLLISIONS: u32 = 2048u;";
    const std::size_t at = kernel.find(cap);
    ASSERT_NE(at, std::string::npos);
    // The unchanged kernel is compiled before the string is edited. It serves as the control: the
    // same request has to succeed with it, so the refusal further down can be put down to the cap.
    auto regular = HybridPathTracer::create_with_source(kernel);
    kernel.replace(at, cap.size(), "const VODUZA_REF_MAX_NULL_COLLISIONS: u32 = 4u;");
    auto capped = HybridPathTracer::create_with_source(kernel);
    ASSERT_TRUE(regular.ok() && capped.ok());
    SpectralRequest request;
    request.desc.origin = {0.0f, 5.0f, 0.0f};
    request.desc.look_at = {1.0f, 5.0f, 0.0f};
    EXPECT_TRUE(regular->render_voduza_spectral_reference(request.desc).ok());
    auto refused = capped->render_voduza_spectral_reference(request.desc);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "VODUZA spectral reference produced non-finite transport output");
}

// A plateau beside low ground seen from above with the sun up: each sample
// traces many sun rays. On a device that ends an invocation's loops after a
// fixed number of turns in all (llvmpipe: 65535), sixteen samples run past
// it; the render must then be refused, never returned short of samples.
TEST_F(VoduzaRender, APixelTheDeviceCutShortIsRefusedNeverReturnedShortOfSamples) {
    // 33 x 33 texels two metres apart span x from -32 to 32. The plateau starts where -32 + 2i
    // reaches 10, at column 21, and is 12 metres high.
    std::vector<float> heights(33 * 33);
    for (std::size_t j = 0; j < 33; ++j)
        for (std::size_t i = 0; i < 33; ++i) heights[j * 33 + i] = -32.0f + 2.0f * i >= 10.0f ? 12.0f : 0.0f;
    SpectralRequest request;
    VoduzaSpectralReferenceDesc& d = request.desc;
    // desc now takes this local vector in place of the request's own 81 samples, so the vector
    // must outlive the render. Copying the request would tie desc to the 9 x 9 samples again while
    // its dimensions say 33.
    d.heights = heights;
    d.dem_width = d.dem_height = 33;
    d.spacing = {2.0f, 2.0f};
    d.origin = {0.0f, 60.0f, 0.0f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    d.up = {0.0f, 0.0f, -1.0f};
    // Seen from 60 metres up, the half-angle of 20 degrees covers 60 x tan(20) = 21.8 metres to
    // each side, inside the DEM's 32. This is why a complete render must count a hit for each
    // sample.
    d.fov_y = 40.0f;
    d.width = d.height = 8;
    d.sun_azimuth_deg = 0.0f;
    d.sun_elevation_deg = 45.0f;
    d.spp = 16;
    d.seed = 5;
    auto out = tracer_->render_voduza_spectral_reference(d);
    // Which branch runs depends on the device. A refusal is fine, but with this message alone; a
    // successful render must have its full count of hits.
    if (!out.ok()) {
        EXPECT_EQ(out.error().message(),
                  "VODUZA spectral reference was cut short by the device's loop limit per invocation; use fewer "
                  "samples per pixel");
        return;
    }
    // Every sample of every pixel looks at the terrain.
    EXPECT_EQ(out->terrain_primary_hits, 8u * 8u * 16u);
}

TEST_F(VoduzaRender, ALedgerWithoutRoomRefusesTheRenderBeforeItsDispatch) {
    SpectralRequest request;
    foundation::memory::ResourceRegistry& ledger = foundation::memory::ResourceRegistry::global();
    const foundation::memory::MemoryMetrics before = ledger.get_metrics();
    auto measured = dispatch_voduza_spectral_reference(*tracer_, request.desc);
    ASSERT_TRUE(measured.ok()) << measured.error().full_text();
    // A finished dispatch must have given its bytes back, or the sum in the next line would count
    // them twice.
    ASSERT_EQ(ledger.get_metrics().total_bytes, before.total_bytes);
    // Leaves the render exactly one byte short. With a limit of 1000, 100 bytes in use and a
    // render of 300, 601 bytes are held, and the total reaches 100 + 601 + 300 = 1001.
    const std::uint64_t held = ledger.limit_bytes() - before.total_bytes - measured->gpu_resource_bytes + 1;
    ledger.track_texture_allocation(held);
    // The capture is opened just before the render and taken right after it, so the kernel's label
    // can be in it only if this render got as far as using the kernel.
    gpu::resources::shader_registry::open_shader_capture();
    auto refused = tracer_->render_voduza_spectral_reference(request.desc);
    const bool dispatched = gpu::resources::shader_registry::take_shader_capture()->contains("hybrid-pt-kernel");
    // The ledger is global, so the held bytes are released before the first assertion that could
    // end the test; otherwise later tests would run against a nearly full ledger.
    ledger.free_texture_allocation(held);
    EXPECT_FALSE(dispatched);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(), "VODUZA spectral reference exceeds memory budget: total=" +
                                             std::to_string(ledger.limit_bytes() + 1) + " host_visible=" +
                                             std::to_string(before.host_visible_bytes) +
                                             " limit=" + std::to_string(ledger.limit_bytes()));
    // The refused render must hand back what it had allocated by then.
    EXPECT_EQ(ledger.get_metrics().total_bytes, before.total_bytes);
}

}  // namespace
}  // namespace qv::trace::hybrid
