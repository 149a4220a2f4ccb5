#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "terrain/globe_scene/globe_metrics.hpp"

namespace qv::terrain::globe_scene {
namespace {

// Evidence that passes every check; each case spoils one part of it.
struct MetricsInputs {
    ProbeEvidence probe{0.01, 0.2, 64, 0, 128, 1e-6};
    std::uint64_t peak = 1u << 20;
    StreamingEvidence streaming{std::nullopt, 25, 25, 20, 3, 1, 64};
    MetricsAdapter adapter{"Test GPU", 0x10DE, "DiscreteGpu", "Vulkan"};
    bool software = false;

    Result<GlobeMetrics, std::string> measure() const {
        return GlobeMetrics::measured(probe, peak, streaming, adapter, software);
    }
};

struct MetricsCase {
    const char* name;
    std::function<void(MetricsInputs&)> spoil;
    const char* message;  // nullptr: passes
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GlobeMetricsMeasured, ChecksInOrder) {
    const char* kJitterEvidence = "RIDEV jitter evidence is incomplete or non-finite";
    const char* kBoundary = "RIDEV depth/coverage boundary evidence is incomplete";
    const char* kPhysical = "RIDEV metrics require a physical non-software GPU adapter";
    const std::vector<MetricsCase> cases = {
        {"passing", [](MetricsInputs&) {}, nullptr},
        {"jitter just below", [](MetricsInputs& i) { i.probe.max_vertex_jitter_px = 0.4999999999; i.probe.naive_max_vertex_jitter_px = 5.0; }, nullptr},
        {"jitter at bound", [](MetricsInputs& i) { i.probe.max_vertex_jitter_px = 0.5; i.probe.naive_max_vertex_jitter_px = 6.0; },
         "RIDEV camera-relative jitter 0.500000000 px is not below 0.5 px"},
        {"both zero", [](MetricsInputs& i) { i.probe.max_vertex_jitter_px = 0.0; i.probe.naive_max_vertex_jitter_px = 0.0; },
         "RIDEV absolute-ECEF-f32 control was not materially worse: production=0.000000000 px, naive=0.000000000 px"},
        {"naive just worse", [](MetricsInputs& i) { i.probe.naive_max_vertex_jitter_px = 0.1000001; }, nullptr},
        {"naive exactly ten times", [](MetricsInputs& i) { i.probe.naive_max_vertex_jitter_px = 0.1; },
         "RIDEV absolute-ECEF-f32 control was not materially worse: production=0.010000000 px, naive=0.100000000 px"},
        {"peak below", [](MetricsInputs& i) { i.peak = 536870911; }, nullptr},
        {"peak at limit", [](MetricsInputs& i) { i.peak = 536870912; },
         "RIDEV measured GPU-visible peak 536870912 bytes is not below 512 MiB"},
        {"peak zero", [](MetricsInputs& i) { i.peak = 0; }, "RIDEV allocation capture reported no GPU-visible bytes"},
        {"NaN jitter first", [](MetricsInputs& i) { i.probe.max_vertex_jitter_px = kNaN; i.peak = 0; }, kJitterEvidence},
        {"infinite naive", [](MetricsInputs& i) { i.probe.naive_max_vertex_jitter_px = INFINITY; }, kJitterEvidence},
        {"31 samples", [](MetricsInputs& i) { i.probe.jitter_sample_count = 31; }, kJitterEvidence},
        {"32 samples", [](MetricsInputs& i) { i.probe.jitter_sample_count = 32; }, nullptr},
        {"63 boundary samples", [](MetricsInputs& i) { i.probe.crack_boundary_samples = 63; }, kBoundary},
        {"zero variance", [](MetricsInputs& i) { i.probe.crack_depth_variance = 0.0; }, kBoundary},
        {"negative zero variance", [](MetricsInputs& i) { i.probe.crack_depth_variance = -0.0; }, kBoundary},
        {"negative variance", [](MetricsInputs& i) { i.probe.crack_depth_variance = -1.0; }, kBoundary},
        {"infinite variance", [](MetricsInputs& i) { i.probe.crack_depth_variance = INFINITY; }, kBoundary},
        {"NaN variance", [](MetricsInputs& i) { i.probe.crack_depth_variance = kNaN; }, kBoundary},
        {"subnormal variance", [](MetricsInputs& i) { i.probe.crack_depth_variance = 4.9e-324; }, nullptr},
        {"crack pixels", [](MetricsInputs& i) { i.probe.lod_crack_pixels = 3; },
         "RIDEV measured 3 uncovered projected ring-boundary pixels"},
        {"no frames", [](MetricsInputs& i) { i.streaming.rendered_frames = 0; i.streaming.bounded_poll_frames = 0; i.streaming.streaming_progress_frames = 0; },
         "RIDEV streaming did not execute one bounded poll on every waypoint frame"},
        {"a frame without a poll", [](MetricsInputs& i) { i.streaming.bounded_poll_frames = 24; },
         "RIDEV streaming did not execute one bounded poll on every waypoint frame"},
        {"progress beyond frames", [](MetricsInputs& i) { i.streaming.streaming_progress_frames = 26; },
         "RIDEV streaming progress count exceeds rendered frames"},
        {"Cpu device", [](MetricsInputs& i) { i.adapter.device_type = "Cpu"; }, kPhysical},
        {"software flag", [](MetricsInputs& i) { i.software = true; }, kPhysical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetricsInputs inputs;
        c.spoil(inputs);
        const auto result = inputs.measure();
        if (c.message == nullptr) {
            EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.message);
        }
    }
}

TEST(GlobeMetricsMeasured, RecordCopiesEvidenceStreamingAndAdapter) {
    MetricsInputs inputs;
    inputs.adapter.device_type = "IntegratedGpu";
    const auto result = inputs.measure();
    ASSERT_TRUE(result.ok());
    const GlobeMetrics& m = *result;
    EXPECT_EQ(m.max_vertex_jitter_px, 0.01);
    EXPECT_EQ(m.naive_max_vertex_jitter_px, 0.2);
    EXPECT_EQ(m.jitter_sample_count, 64u);
    EXPECT_EQ(m.peak_gpu_visible_bytes, 1u << 20);
    EXPECT_EQ(m.lod_crack_pixels, 0u);
    EXPECT_EQ(m.crack_boundary_samples, 128u);
    EXPECT_EQ(m.crack_depth_variance, 1e-6);
    EXPECT_EQ(m.rendered_frames, 25u);
    EXPECT_EQ(m.bounded_poll_frames, 25u);
    EXPECT_EQ(m.streaming_progress_frames, 20u);
    EXPECT_EQ(m.pending_streaming_frames, 3u);
    EXPECT_EQ(m.coarse_fallback_frames, 1u);
    EXPECT_EQ(m.max_stream_uploads_per_frame, 64u);
    EXPECT_EQ(m.adapter_name, "Test GPU");
    EXPECT_EQ(m.adapter_backend, "Vulkan");
    EXPECT_EQ(m.adapter_vendor, 0x10DEu);
    EXPECT_EQ(m.adapter_device_type, "IntegratedGpu");
    EXPECT_FALSE(m.software_fallback);
}

}  // namespace
}  // namespace qv::terrain::globe_scene
