// The host half of the jitter measurement on synthetic measurements: the
// scene's records, the references, the reduction and the acceptance rule
// with its exact messages, and the evidence.
#include "repro/precision/jitter_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::repro::precision {
namespace {

// Near the summit of Mount Everest, where binary32 steps are half a metre.
constexpr foundation::math::DVec3 kTarget{302769.9342694975, 5636026.225470084, 2979493.4909365736};

// Widens both halves before adding. A binary32 sum would round lo away, as the last check in the
// test below shows.
double exact(qv::gpu::double_float::DD v) { return static_cast<double>(v.hi) + static_cast<double>(v.lo); }

TEST(SplitDouble, KeepsAboutFortyEightBitsAndIsNormalised) {
    // The negated z covers the sign. For 0.0 the tolerance below is itself 0, so zero has to split
    // exactly.
    for (const double v : {kTarget[0], kTarget[1], -kTarget[2], 0.1, 1.0 / 3.0, 0.0}) {
        const qv::gpu::double_float::DD d = split_double(v);
        // The bound is relative: at 5.6e6 m it allows about 8e-8 m, where a single binary32 value
        // has steps of 0.5 m.
        EXPECT_NEAR(exact(d), v, std::abs(v) * 0x1p-46) << v;
        EXPECT_EQ(d.hi, static_cast<float>(v)) << v;
        EXPECT_EQ(d.hi + d.lo, d.hi) << v;  // lo below half an ulp of hi
    }
}

// The expected values repeat the model's arithmetic in binary64 and are compared exactly, so even
// a harmless-looking regrouping of a sum in the model can fail here.
TEST(JitterModel, HoldsTheTriangleTheCamerasAndTheGlobals) {
    const JitterModel model = JitterModel::build(kTarget, 3);
    const auto [x, y, z] = kTarget;
    EXPECT_EQ(model.triangle[0], (foundation::math::DVec3{x, y - 0.1, z}));
    EXPECT_EQ(model.triangle[1], (foundation::math::DVec3{x + 0.2, y + 0.1, z}));
    EXPECT_EQ(model.triangle[2], (foundation::math::DVec3{x - 0.2, y + 0.1, z}));
    ASSERT_EQ(model.camera_positions.size(), 3u);
    ASSERT_EQ(model.camera_pairs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The offset is summed before y is added. Adding -0.25 to y first could round differently
        // at this magnitude. Frame 2 sits at y - 0.248.
        EXPECT_EQ(model.camera_positions[i], (foundation::math::DVec3{x, y + (-0.25 + 0.001 * static_cast<double>(i)), z}));
        const qv::gpu::double_float::CameraPair& pair = model.camera_pairs[i];
        // The pair must be split from the same binary64 position that the references are measured
        // against, or the errors would include a shift of the camera.
        EXPECT_TRUE(qv::gpu::double_float::same_bits(pair.camera_dd.y, split_double(model.camera_positions[i][1])));
        // The raw camera is the three hi halves, that is the position rounded to binary32, so the
        // raw and double-float paths start from one position and differ in precision alone.
        EXPECT_EQ(pair.raw_f32, (std::array<float, 4>{pair.camera_dd.x.hi, pair.camera_dd.y.hi, pair.camera_dd.z.hi, 0.0f}));
        EXPECT_EQ(pair.padding, (std::array<float, 2>{0.0f, 0.0f}));
    }
    EXPECT_TRUE(qv::gpu::double_float::same_bits(model.positions[1].x, split_double(x + 0.2)));
    // Scales x and y by 2. Over a height of 64 that makes 64 pixels per metre, the factor in the
    // reference formula.
    EXPECT_EQ(model.globals.view_proj,
              (std::array<float, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(model.globals.frame_count, 3u);
    EXPECT_EQ(model.globals.width, 64u);
    EXPECT_EQ(model.globals.height, 64u);
    EXPECT_EQ(model.globals.render_frame, 0u);
}

// The reference follows the first vertex. In frame 0 it is 0.25 - 0.1 = 0.15 m above the camera,
// giving 32 - 64 x 0.15 = 22.4; a step of 0.001 m then moves it by 0.064 px.
TEST(JitterModel, ReferenceStartsAt22Point4AndMoves0Point064AFrame) {
    const JitterModel model = JitterModel::build(kTarget, 1000);
    // Up to binary64 rounding at 5.6e6 m (a spacing of 9.3e-10 m, 6e-8 px).
    constexpr double kRounding = 1e-7;
    EXPECT_NEAR(reference_screen_y(model, 0), 22.4, kRounding);
    // The list starts at 1 because i - 1 would wrap for an unsigned 0. Frame 999 lies at about
    // 86.3, past the height of 64, so the reference must not be clamped to the image.
    for (const std::size_t i : {1u, 10u, 500u, 999u}) {
        EXPECT_NEAR(reference_screen_y(model, i), 32.0 - 64.0 * (0.15 - 0.001 * static_cast<double>(i)), kRounding) << i;
        EXPECT_NEAR(reference_screen_y(model, i) - reference_screen_y(model, i - 1), 0.064, kRounding) << i;
    }
}

// Measurements off the references by the given errors (positive: below).
std::vector<qv::gpu::double_float::MeasurementPair> measured(const JitterModel& model, const std::vector<double>& dd_errors,
                                      const std::vector<double>& raw_errors) {
    std::vector<qv::gpu::double_float::MeasurementPair> pairs;
    // The length comes from dd_errors, so raw_errors must hold at least as many entries.
    for (std::size_t i = 0; i < dd_errors.size(); ++i) {
        const double reference = reference_screen_y(model, i);
        // The double-float error is added and the raw one subtracted, so positive errors land on
        // opposite sides of the reference and a reduction that forgets the absolute value is
        // caught. With a raw error of 8, frame 0 measures 14.4 instead of 22.4.
        pairs.push_back({static_cast<float>(reference + dd_errors[i]), static_cast<float>(reference - raw_errors[i])});
    }
    return pairs;
}

TEST(ReduceMeasurements, GivesPerFrameErrorsTheirMaximaAndTheFramesAboveOnePixel) {
    const JitterModel model = JitterModel::build(kTarget, 4);
    // The raw errors 8 and 16 are clearly above one pixel, 0.5 is clearly below, and 1.0 sits on
    // the limit.
    const auto pairs = measured(model, {0.0, 0.001, 0.002, 0.0}, {0.5, 8.0, 1.0, 16.0});
    auto metrics = reduce_measurements(pairs, model);
    ASSERT_TRUE(metrics.ok()) << metrics.error().display();
    ASSERT_EQ(metrics->dd_errors_px.size(), 4u);
    ASSERT_EQ(metrics->raw_errors_px.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const double reference = reference_screen_y(model, i);
        // Exact equality holds because the test widens the stored float and subtracts the same
        // reference. The maxima below need a tolerance: the requested errors were rounded to
        // binary32, whose step near 22 is about 2e-6.
        EXPECT_EQ(metrics->dd_errors_px[i], std::abs(static_cast<double>(pairs[i].dd_y) - reference));
        EXPECT_EQ(metrics->raw_errors_px[i], std::abs(static_cast<double>(pairs[i].raw_y) - reference));
    }
    EXPECT_NEAR(metrics->dd_max_error_px, 0.002, 1e-5);
    EXPECT_NEAR(metrics->raw_max_error_px, 16.0, 1e-5);
    // Frame 2's error is 1 px up to binary32 rounding of the measurement;
    // only errors strictly above one pixel count.
    const std::uint32_t expected = 2u + (metrics->raw_errors_px[2] > 1.0 ? 1u : 0u);
    EXPECT_EQ(metrics->raw_over_one_px, expected);
}

TEST(ReduceMeasurements, NoFramesGiveZeroMaxima) {
    const JitterModel model = JitterModel::build(kTarget, 1);
    // The model has one frame and the input none, which is accepted: the number of measurements
    // decides how many errors come out.
    auto metrics = reduce_measurements({}, model);
    ASSERT_TRUE(metrics.ok());
    EXPECT_TRUE(metrics->dd_errors_px.empty());
    EXPECT_EQ(metrics->dd_max_error_px, 0.0);
    EXPECT_EQ(metrics->raw_max_error_px, 0.0);
    EXPECT_EQ(metrics->raw_over_one_px, 0u);
}

TEST(ReduceMeasurements, RefusesANonFiniteMeasurementNamingItsFrame) {
    const JitterModel model = JitterModel::build(kTarget, 10);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A bad value in either half has to be noticed, and an infinity as well as a NaN.
    for (const auto& [dd, raw] : std::vector<std::pair<float, float>>{{nan, 20.0f}, {20.0f, nan}, {-inf, 20.0f}}) {
        // Built anew for each case, with finite values everywhere but frame 7, so the reported
        // index can only come from the replaced pair.
        auto pairs = measured(model, std::vector<double>(10, 0.0), std::vector<double>(10, 4.0));
        pairs[7] = {dd, raw};
        auto metrics = reduce_measurements(pairs, model);
        ASSERT_FALSE(metrics.ok());
        EXPECT_EQ(metrics.error().display(), "Render error: non-finite jitter measurement at frame 7");
    }
}

// Sets the two members that the acceptance cases vary; the others keep their defaults.
JitterMetrics metrics_of(double dd_max, std::uint32_t raw_over_one) {
    JitterMetrics metrics;
    metrics.dd_max_error_px = dd_max;
    metrics.raw_over_one_px = raw_over_one;
    return metrics;
}

// Three conditions must hold: dd_max strictly below 0.01, ten times raw_over_one at least the
// frame count, and equal digests.
TEST(ValidateAcceptance, AcceptsOnlyBelowTheThresholdsWithEqualDigests) {
    struct Case {
        double dd_max;
        std::uint32_t raw_over_one;
        std::uint32_t frames;
        const char* hash_b;
        const char* error;  // nullptr: accepted
    };
    // The largest double below 0.01 is accepted and 0.01 itself is refused, which fixes the
    // comparison as strict.
    const double just_below = std::nextafter(0.01, 0.0);
    // The cases sit on both sides of one frame in ten: 100 of 1000 passes since 1000 >= 1000,
    // while 99 gives 990 and fails, as does 1 of 11 with 10 < 11.
    const Case cases[] = {
        {0.004, 10, 10, "aa", nullptr},
        {just_below, 100, 1000, "aa", nullptr},
        {0.0, 1, 10, "aa", nullptr},  // one frame in ten is enough
        {0.01, 10, 10, "aa", "DD jitter thresholds failed: dd=0.01px raw_over_one=10/10"},
        {0.0, 0, 1, "aa", "DD jitter thresholds failed: dd=0px raw_over_one=0/1"},
        {0.0, 1, 11, "aa", "DD jitter thresholds failed: dd=0px raw_over_one=1/11"},
        {0.0125, 99, 1000, "aa", "DD jitter thresholds failed: dd=0.0125px raw_over_one=99/1000"},
        {0.001, 10, 10, "bb", "DD jitter render hashes differ: aa != bb"},
        // Failed thresholds are what is reported when the digests differ too.
        {0.02, 10, 10, "bb", "DD jitter thresholds failed: dd=0.02px raw_over_one=10/10"},
    };
    for (const Case& c : cases) {
        auto verdict = validate_acceptance(metrics_of(c.dd_max, c.raw_over_one), c.frames, "aa", c.hash_b);
        if (!c.error) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on an accepted verdict.
            EXPECT_TRUE(verdict.ok()) << c.dd_max << " " << verdict.error().display();
        } else {
            ASSERT_FALSE(verdict.ok()) << c.error;
            EXPECT_EQ(verdict.error().display(), std::string("Render error: ") + c.error);
        }
    }
}

TEST(ValidateAcceptance, CountsInUnsigned32BitArithmetic) {
    // 429496730 x 10 wraps to 4: below one frame in ten of 1000 frames.
    auto verdict = validate_acceptance(metrics_of(0.0, 429496730u), 1000, "aa", "aa");
    ASSERT_FALSE(verdict.ok());
    // The message prints the count as given, not the wrapped product.
    EXPECT_EQ(verdict.error().display(),
              "Render error: DD jitter thresholds failed: dd=0px raw_over_one=429496730/1000");
}

TEST(JitterEvidence, CarriesTheReportTheMetricsAndTheConstants) {
    qv::gpu::double_float::DdSelftestReport report;
    report.backend = "vulkan";
    report.adapter = "llvmpipe";
    report.two_prod_variant = qv::gpu::double_float::TwoProdVariant::Split;
    // metrics_of leaves raw_max_error_px alone, so it is set separately to show that it reaches
    // the evidence.
    JitterMetrics metrics = metrics_of(0.003, 7);
    metrics.raw_max_error_px = 15.5;
    const JitterEvidence e = jitter_evidence(report, 10, metrics, "cafe", "a1", "a1");
    // The unit, shader label, camera step and threshold are not passed in; they come from the
    // model's own constants. The variant enum is written as the text "split".
    EXPECT_EQ(e.evidence_json(),
              "{\"unit\":\"px\",\"backend\":\"vulkan\",\"adapter\":\"llvmpipe\",\"two_prod_variant\":\"split\","
              "\"shader_label\":\"dirar.dd_jitter\",\"shader_hash\":\"cafe\",\"frame_count\":10,"
              "\"camera_step_metres\":0.001,\"dd_max_error_px\":0.003,\"threshold_px\":0.01,"
              "\"raw_max_error_px\":15.5,\"raw_over_one_px\":7,\"dd_hash_a\":\"a1\",\"dd_hash_b\":\"a1\"}");
}

}  // namespace
}  // namespace qv::repro::precision
