#include "terrain/globe_scene/globe_metrics.hpp"

#include <cmath>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::globe_scene {

namespace {

constexpr std::uint64_t kMetricsMinJitterSamples = 32;
constexpr double kMetricsMaxJitterPx = 0.5;
constexpr double kMetricsControlFactor = 10.0;
constexpr std::uint64_t kMetricsPeakBytesLimit = 512ull << 20;
constexpr std::uint64_t kMetricsMinBoundarySamples = 64;

}  // namespace

Result<GlobeMetrics, std::string> GlobeMetrics::measured(const ProbeEvidence& probe,
                                                         std::uint64_t peak_gpu_visible_bytes,
                                                         const StreamingEvidence& streaming,
                                                         const MetricsAdapter& adapter, bool software_adapter) {
    const double jitter = probe.max_vertex_jitter_px;
    const double naive = probe.naive_max_vertex_jitter_px;
    if (!std::isfinite(jitter) || !std::isfinite(naive) || probe.jitter_sample_count < kMetricsMinJitterSamples)
        return unexpected(std::string("RIDEV jitter evidence is incomplete or non-finite"));
    if (peak_gpu_visible_bytes == 0)
        return unexpected(std::string("RIDEV allocation capture reported no GPU-visible bytes"));
    if (!(jitter < kMetricsMaxJitterPx))
        return unexpected("RIDEV camera-relative jitter " + foundation::util::fixed_number(jitter, 9) + " px is not below 0.5 px");
    if (!(naive > kMetricsControlFactor * jitter))
        return unexpected("RIDEV absolute-ECEF-f32 control was not materially worse: production=" +
                          foundation::util::fixed_number(jitter, 9) + " px, naive=" + foundation::util::fixed_number(naive, 9) + " px");
    if (peak_gpu_visible_bytes >= kMetricsPeakBytesLimit)
        return unexpected("RIDEV measured GPU-visible peak " + std::to_string(peak_gpu_visible_bytes) +
                          " bytes is not below 512 MiB");
    // Positive subnormal variances are real evidence; zero of either sign is not.
    const double variance = probe.crack_depth_variance;
    if (probe.crack_boundary_samples < kMetricsMinBoundarySamples || !std::isfinite(variance) || !(variance > 0.0))
        return unexpected(std::string("RIDEV depth/coverage boundary evidence is incomplete"));
    if (probe.lod_crack_pixels != 0)
        return unexpected("RIDEV measured " + std::to_string(probe.lod_crack_pixels) +
                          " uncovered projected ring-boundary pixels");
    if (streaming.rendered_frames == 0 || streaming.bounded_poll_frames != streaming.rendered_frames)
        return unexpected(std::string("RIDEV streaming did not execute one bounded poll on every waypoint frame"));
    if (streaming.streaming_progress_frames > streaming.rendered_frames)
        return unexpected(std::string("RIDEV streaming progress count exceeds rendered frames"));
    if (software_adapter || adapter.device_type == "Cpu")
        return unexpected(std::string("RIDEV metrics require a physical non-software GPU adapter"));

    GlobeMetrics m;
    m.max_vertex_jitter_px = jitter;
    m.naive_max_vertex_jitter_px = naive;
    m.jitter_sample_count = probe.jitter_sample_count;
    m.peak_gpu_visible_bytes = peak_gpu_visible_bytes;
    m.lod_crack_pixels = 0;
    m.crack_boundary_samples = probe.crack_boundary_samples;
    m.crack_depth_variance = variance;
    m.rendered_frames = streaming.rendered_frames;
    m.bounded_poll_frames = streaming.rendered_frames;
    m.streaming_progress_frames = streaming.streaming_progress_frames;
    m.pending_streaming_frames = streaming.pending_streaming_frames;
    m.coarse_fallback_frames = streaming.coarse_fallback_frames;
    m.max_stream_uploads_per_frame = streaming.max_stream_uploads_per_frame;
    m.adapter_name = adapter.name;
    m.adapter_backend = adapter.backend;
    m.adapter_vendor = adapter.vendor;
    m.adapter_device_type = adapter.device_type;
    m.software_fallback = false;
    return m;
}

}  // namespace qv::terrain::globe_scene
